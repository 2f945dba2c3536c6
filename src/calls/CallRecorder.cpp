/*
 * Records the microphone into an audio file and keeps a small JSON note beside it for as long as
 * the recording still has to be dealt with. start() builds the chain from input tap through
 * converter to writer and keeps it only if every step worked; stop() takes it apart in the
 * opposite direction and finishes the file. The tap and the owner share one Sink, guarded by its
 * mutex. The notes go through a serial queue apart from the audio, and leftRecordings finds the
 * ones that were never taken away.
 */
#include "calls/CallRecorder.h"

#include "incall/RLMicConverter.h"
#include "platform/AacWriter.h"
#include "platform/AudioInput.h"

#include "core/ConsoleLine.h"
#include "core/Dispatch.h"
#include "core/PrivateStorage.h"
#include "core/StoredFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {
constexpr int kMaxRoomCharacters = 100;
constexpr qint64 kMaxNoteBytes = 64 * 1024;

// One serial queue for writing and removing keeps a forget from overtaking the note it should
// remove, which would leave that note behind. The queue is never deleted, so it outlives every
// static object that might still use it at exit.
SerialQueue &noteQueue()
{
    static auto *queue = new SerialQueue(QStringLiteral("com.quovell.callrecordingnotes"));
    return *queue;
}
} // namespace

QString CallRecorder::notePath(const QString &recording)
{
    return recording + QStringLiteral(".call.json");
}

void CallRecorder::noteRecording(const QString &recording, const QString &roomName, const QString &callerName,
    const QDateTime &startedAt)
{
    const QByteArray bytes = QJsonDocument(QJsonObject{{"roomName", roomName}, {"callerName", callerName},
                                               {"startedAt", startedAt.toUTC().toString(Qt::ISODateWithMs)}})
                                 .toJson(QJsonDocument::Compact);
    noteQueue().async([path = notePath(recording), bytes] {
        QString error;
        if (!StoredFile::write(path, bytes, &error))
            printLine("⚠️ Failed to note the call recording: " + error);
    });
}

void CallRecorder::forgetRecording(const QString &recording)
{
    noteQueue().async([path = notePath(recording)] {
        if (QFileInfo::exists(path))
            QFile::remove(path);
    });
}

// The scan takes every note in the folder, including one made by this run, so it belongs before
// the first call is noted.
QList<CallRecorder::LeftRecording> CallRecorder::leftRecordings(const QString &folder)
{
    QList<LeftRecording> left;
    // An earlier release left its recordings (the user's voice) and their folders open to others:
    // the scan closes them, the folder above included, whatever it finds.
    PrivateStorage::keepFolderPrivate(folder);
    const QFileInfoList notes
        = QDir(folder).entryInfoList({QStringLiteral("*.m4a.call.json")}, QDir::Files, QDir::Name);
    for (const QFileInfo &note : notes) {
        // Cutting the suffix undoes notePath: "a.m4a.call.json" gives "a.m4a".
        const QString audio = note.filePath().chopped(QStringLiteral(".call.json").size());
        const QFileInfo recording(audio);
        if (!recording.isFile()) {
            QFile::remove(note.filePath());
            continue;
        }
        QJsonObject o;
        StoredFile::read(note.filePath(), kMaxNoteBytes, [&o](const QByteArray &bytes) {
            const QJsonDocument doc = QJsonDocument::fromJson(bytes);
            // A note that is no JSON object leaves o empty. The recording is still listed then,
            // with empty names and a duration of 0.
            o = doc.object();
            return doc.isObject();
        });
        LeftRecording r;
        r.audioPath = audio;
        r.roomName = o.value("roomName").toString();
        r.callerName = o.value("callerName").toString();
        const QDateTime started = QDateTime::fromString(o.value("startedAt").toString(), Qt::ISODateWithMs);
        // The file's last change stands in for the end of the call: started at 10:00:00.000 and
        // last written at 10:01:30.500 gives 90.5 seconds. A clock set back in between would make
        // it negative, hence the 0.
        if (started.isValid())
            r.duration = std::max<qint64>(0, started.msecsTo(recording.lastModified())) / 1000.0;
        left << r;
    }
    return left;
}

void CallRecorder::waitForNotes()
{
    noteQueue().waitIdle();
}

QString CallRecorder::recordingFileName(const QString &roomName, qint64 epochSeconds)
{
    QString room;
    // Room "Team 1/a" at 1700000000 becomes "call_Team_1_a_1700000000.m4a". The limit and the loop
    // count UTF-16 units, so a character outside the basic plane turns into two underscores.
    for (const QChar c : roomName.left(kMaxRoomCharacters)) {
        const bool safe = (c.unicode() < 128 && c.isLetterOrNumber()) || c == u'-' || c == u'_';
        room += safe ? c : QChar(u'_');
    }
    return QStringLiteral("call_") + room + QStringLiteral("_") + QString::number(epochSeconds) + QStringLiteral(".m4a");
}

QString CallRecorder::recordingsFolder(bool *usedFallback)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const bool fallback = base.isEmpty();
    if (fallback)
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (usedFallback)
        *usedFallback = fallback;
    return QDir(base).filePath(QStringLiteral("Quovell/CallRecordings"));
}

CallRecorder::CallRecorder() = default;

CallRecorder::~CallRecorder()
{
    stop();
}

bool CallRecorder::start(const QString &path, QString *error)
{
    // Finishes a recording still running, so its file is complete before the members are replaced.
    // They are set again only at the very end, so isRecording() stays false after a failed start.
    stop();
    // A recording of the user's voice is the user's alone, and so is its folder. The writer makes
    // its file with the umask's mode.
    const QString folder = QFileInfo(path).absolutePath();
    if (!PrivateStorage::makeFolder(folder)) {
        if (error)
            *error = QStringLiteral("Cannot create the folder ") + folder;
        return false;
    }
    auto sink = std::make_shared<Sink>();
    sink->writer = AacWriter::create();
    if (!sink->writer->open(path, error))
        return false;
    PrivateStorage::keepPrivate(AacWriter::temporaryPath(path));

    std::unique_ptr<AudioInput> input = AudioInput::create();
    const AudioInputFormat format = input->inputFormat();
    if (!format.isValid()) {
        if (error)
            *error = QStringLiteral("No microphone is available");
        return false; // the writer's temporary file goes with it
    }
    sink->converter = RLMicConverter::create(format.sampleRate, format.channelCount);
    if (!sink->converter) {
        if (error)
            *error = QStringLiteral("Cannot convert the microphone's %1 Hz sound").arg(format.sampleRate);
        return false;
    }
    // The tap holds the sink weakly: once the recorder lets go of it, a late buffer finds nothing
    // to write to.
    std::weak_ptr<Sink> weak = sink;
    input->installTap(tapFrames, format, [weak](const AudioInputBuffer &buffer) {
        std::shared_ptr<Sink> s = weak.lock();
        if (!s || !buffer.data || buffer.frameLength <= 0)
            return;
        std::lock_guard lock(s->mutex);
        // stop() empties both pointers under this same mutex, so a buffer that had already locked
        // the sink but waited here is dropped.
        if (!s->writer || !s->converter)
            return;
        const QByteArray pcm = s->converter->convert(buffer.data, buffer.frameLength);
        // The converter's output is 16-bit mono, two bytes a sample: 3200 bytes are 1600 samples.
        s->writer->write(reinterpret_cast<const qint16 *>(pcm.constData()), int(pcm.size() / 2));
    });
    input->prepare();
    QString reason;
    if (!input->start(&reason)) {
        input->removeTap();
        if (error)
            *error = reason.isEmpty() ? QStringLiteral("The microphone did not start") : reason;
        return false;
    }
    m_input = std::move(input);
    m_sink = std::move(sink);
    return true;
}

bool CallRecorder::stop(QString *error)
{
    if (!m_input)
        return false;
    // The tap goes first so that no new buffers are asked for; the lock below then waits for one
    // still being written before the writer finishes the file.
    m_input->removeTap();
    m_input->stop();
    m_input.reset();
    // Declared before the lock so that it is destroyed after it: the mutex lives inside the sink
    // and must still exist when the lock is released.
    std::shared_ptr<Sink> sink = std::move(m_sink);
    std::lock_guard lock(sink->mutex);
    const bool ok = sink->writer->finish(error);
    sink->writer.reset();
    sink->converter.reset();
    return ok;
}
