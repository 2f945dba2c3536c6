#include "calls/CallRecorder.h"

#include "incall/RLMicConverter.h"
#include "platform/AacWriter.h"
#include "platform/AudioInput.h"

#include <QDir>
#include <QStandardPaths>

namespace {
constexpr int kMaxRoomCharacters = 100;
}

QString CallRecorder::recordingFileName(const QString &roomName, qint64 epochSeconds)
{
    QString room;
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
    stop();
    auto sink = std::make_shared<Sink>();
    sink->writer = AacWriter::create();
    if (!sink->writer->open(path, error))
        return false;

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
    std::weak_ptr<Sink> weak = sink;
    input->installTap(tapFrames, format, [weak](const AudioInputBuffer &buffer) {
        std::shared_ptr<Sink> s = weak.lock();
        if (!s || !buffer.data || buffer.frameLength <= 0)
            return;
        std::lock_guard lock(s->mutex);
        if (!s->writer || !s->converter)
            return;
        const QByteArray pcm = s->converter->convert(buffer.data, buffer.frameLength);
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
    m_input->removeTap();
    m_input->stop();
    m_input.reset();
    std::shared_ptr<Sink> sink = std::move(m_sink);
    std::lock_guard lock(sink->mutex);
    const bool ok = sink->writer->finish(error);
    sink->writer.reset();
    sink->converter.reset();
    return ok;
}
