/*
 * Plays audio held in memory through QMediaPlayer, after libavformat has recognised its format.
 * load() probes the bytes and hands the player a QBuffer over them; play() and stop() then steer
 * it. m_stoppedByCaller, set by stop() and cleared by play(), keeps the player's signals from
 * reaching the callbacks after a stop from outside.
 */
#include "platform/AudioPlayerQt.h"

#include <QAudioOutput>
#include <QLibrary>
#include <QMediaPlayer>
#include <QUrl>

#include <mutex>

// Only the declarations: libavformat is opened when the first answer is probed, so the program
// does not load it (and the hundred libraries behind it) at start.
extern "C" {
#include <libavformat/avformat.h>
}

namespace {
// Returns a value so that it can initialise m_backendChosen, which is declared before m_player:
// the backend is thus selected before the first QMediaPlayer is built.
bool backendChosen()
{
    AudioPlayer::selectMediaBackend();
    return true;
}

using ProbeInputFormat = const AVInputFormat *(*)(const AVProbeData *, int, int *);

// Loading is tried once per process; if it fails, each later call returns null too, and
// probeFormat() then recognises nothing.
ProbeInputFormat probeFunction()
{
    static ProbeInputFormat probe = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        // The library of the major version the declarations above describe.
        static QLibrary library(QStringLiteral("avformat"), LIBAVFORMAT_VERSION_MAJOR);
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (library.load())
            probe = reinterpret_cast<ProbeInputFormat>(library.resolve("av_probe_input_format3"));
    });
    return probe;
}
} // namespace

AudioPlayerQt::AudioPlayerQt()
    : m_backendChosen(backendChosen())
    , m_player(new QMediaPlayer)
    , m_output(new QAudioOutput)
{
    m_player->setAudioOutput(m_output);
    QObject::connect(m_player, &QMediaPlayer::mediaStatusChanged, m_player, [this](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::EndOfMedia && !m_stoppedByCaller && onFinished)
            onFinished(true);
    });
    QObject::connect(m_player, &QMediaPlayer::errorOccurred, m_player,
                     [this](QMediaPlayer::Error, const QString &message) {
                         if (!m_stoppedByCaller && onDecodeError)
                             onDecodeError(message);
                     });
}

AudioPlayerQt::~AudioPlayerQt()
{
    // Set before stop() so that signals raised during teardown do not reach the callbacks.
    m_stoppedByCaller = true;
    m_player->stop();
    delete m_player;
    delete m_output;
}

QString AudioPlayerQt::probeFormat(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    QByteArray padded = data;
    // libavformat may read past the end of the data while probing and needs zeroed padding there;
    // buf_size leaves the padding out.
    padded.append(QByteArray(AVPROBE_PADDING_SIZE, '\0'));
    AVProbeData pd{};
    pd.filename = "";
    pd.buf = reinterpret_cast<unsigned char *>(padded.data());
    pd.buf_size = int(data.size());
    int score = 0;
    const ProbeInputFormat probe = probeFunction();
    if (!probe)
        return {};
    const AVInputFormat *format = probe(&pd, 1, &score);
    // A weak guess counts as unrecognised: the limit is 25 of 100, so a score of 24 is refused and
    // 25 accepted.
    if (!format || score < AVPROBE_SCORE_RETRY)
        return {};
    return QString::fromLatin1(format->name);
}

bool AudioPlayerQt::load(const QByteArray &data, QString *error)
{
    if (probeFormat(data).isEmpty()) {
        if (error)
            *error = data.isEmpty() ? QStringLiteral("The audio data is empty.")
                                    : QStringLiteral("The audio data is not in a format that can be played.");
        return false;
    }
    m_data = data;
    m_buffer.setData(m_data);
    m_buffer.open(QIODevice::ReadOnly);
    m_player->setSourceDevice(&m_buffer, QUrl(QStringLiteral("answer")));
    return true;
}

void AudioPlayerQt::setVolume(float volume)
{
    m_output->setVolume(volume);
}

float AudioPlayerQt::volume() const
{
    return m_output->volume();
}

void AudioPlayerQt::prepareToPlay()
{
    // The media player loads its source as soon as it is set.
}

bool AudioPlayerQt::play()
{
    m_stoppedByCaller = false;
    m_player->play();
    return true;
}

void AudioPlayerQt::stop()
{
    m_stoppedByCaller = true;
    m_player->stop();
}

bool AudioPlayerQt::isPlaying() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}
