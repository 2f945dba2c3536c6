#include "platform/AudioPlayerPulse.h"

#include "core/Dispatch.h"
#include "platform/AudioDecoder.h"
#include "platform/PulseClient.h"

#include <QThread>

#include <algorithm>
#include <vector>

namespace {

// What the server keeps queued ahead of the speaker: short, so a stop is heard at once.
constexpr int bufferMs = 200;

enum class Ending { finished, decodeError, playbackError };

} // namespace

// The stream, the decoder and the timer are used under the loop's lock (its callbacks hold it).
// `owner` and `playing` belong to the main thread; `generation` numbers the playbacks and is
// changed only by the main thread with the lock held, so the loop's thread reads it under the lock.
struct AudioPlayerPulse::Session : std::enable_shared_from_this<Session> {
    PulseClient client{"audioplayer"};
    PulseClient::Timer watchdog{client};
    AudioPlayerPulse *owner = nullptr;
    QByteArray data;
    std::unique_ptr<AudioDecoder> decoder;
    QThread *decoderThread = nullptr; // that opened the decoder
    pa_stream *stream = nullptr;
    pa_operation *drain = nullptr;
    std::vector<float> scratch;
    float volume = 1.0f;
    bool decoded = false; // everything decoded has been written
    bool over = false;    // the current playback has ended
    bool playing = false;
    quint64 generation = 0;

    ~Session()
    {
        client.lock();
        dropStream();
        watchdog.stop();
        client.disconnect();
        client.unlock();
    }

    int frameBytes() const { return int(sizeof(float)) * decoder->channelCount(); }

    pa_cvolume streamVolume() const
    {
        pa_cvolume v;
        pa_cvolume_set(&v, uint8_t(decoder->channelCount()), pa_sw_volume_from_linear(double(volume)));
        return v;
    }

    // Ends whatever plays, silently (main thread, loop locked).
    void halt()
    {
        ++generation;
        over = false;
        dropStream();
        watchdog.stop();
        client.disconnect();
    }

    // Starts the playback numbered by the current generation with the decoder just opened (loop
    // locked).
    void begin()
    {
        const quint64 current = generation;
        decoded = false;
        if (!client.isValid()) {
            end(current, Ending::playbackError, PulseClient::serverReason(PA_ERR_INTERNAL));
            return;
        }
        watchdog.start(PulseClient::timeoutMs, [this, current] {
            end(current, Ending::playbackError, PulseClient::serverReason(PA_ERR_TIMEOUT));
        });
        client.connectAsync(
            [this, current](int error) {
                if (current != generation)
                    return;
                if (error != 0)
                    end(current, Ending::playbackError, PulseClient::serverReason(error));
                else
                    openStream(current);
            },
            [this, current](int error) { end(current, Ending::playbackError, PulseClient::serverReason(error)); });
    }

    // Loop's thread: the context is ready.
    void openStream(quint64 current)
    {
        PulseClient::SampleFormat format{};
        format.format = PA_SAMPLE_FLOAT32NE;
        format.rate = uint32_t(decoder->sampleRate());
        format.channels = uint8_t(decoder->channelCount());
        if (!pa_sample_spec_valid(&format)) {
            end(current, Ending::decodeError,
                QStringLiteral("The audio's format cannot be played (%1 Hz, %2 channels).").arg(format.rate).arg(format.channels));
            return;
        }
        stream = pa_stream_new(client.context(), "Spoken answer", &format, nullptr);
        if (!stream) {
            end(current, Ending::playbackError, PulseClient::serverReason(pa_context_errno(client.context())));
            return;
        }
        pa_stream_set_state_callback(stream, &Session::onStreamState, this);
        pa_stream_set_write_callback(stream, &Session::onWrite, this);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(bufferMs * PA_USEC_PER_MSEC, &format));
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        const pa_cvolume v = streamVolume();
        if (pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, &v, nullptr) < 0)
            end(current, Ending::playbackError, PulseClient::serverReason(pa_context_errno(client.context())));
    }

    static void onStreamState(pa_stream *s, void *userdata)
    {
        auto *self = static_cast<Session *>(userdata);
        if (s != self->stream)
            return;
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_READY)
            self->armWatchdog();
        else if (!PA_STREAM_IS_GOOD(state))
            self->end(self->generation, Ending::playbackError,
                PulseClient::serverReason(pa_context_errno(self->client.context())));
    }

    // While the stream plays the server asks for more within its buffer's length, and a drain ends
    // within it: a server that does neither for longer than the time-out has stopped answering.
    void armWatchdog()
    {
        const quint64 current = generation;
        watchdog.start(PulseClient::timeoutMs + bufferMs, [this, current] {
            end(current, Ending::playbackError, PulseClient::serverReason(PA_ERR_TIMEOUT));
        });
    }

    static void onWrite(pa_stream *s, size_t bytes, void *userdata)
    {
        auto *self = static_cast<Session *>(userdata);
        if (s == self->stream && !self->decoded)
            self->write(bytes);
    }

    void write(size_t bytes)
    {
        const quint64 current = generation;
        armWatchdog();
        const int channels = decoder->channelCount();
        const int wanted = std::max(1, int(bytes / size_t(frameBytes())));
        scratch.resize(size_t(wanted) * size_t(channels));
        QString error;
        const int frames = decoder->read(scratch.data(), wanted, &error);
        if (frames < 0) {
            end(current, Ending::decodeError, error);
            return;
        }
        if (frames > 0 && pa_stream_write(stream, scratch.data(), size_t(frames) * size_t(frameBytes()), nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            end(current, Ending::playbackError, PulseClient::serverReason(pa_context_errno(client.context())));
            return;
        }
        if (frames == wanted)
            return;
        // The end of the audio: what is queued plays out (also a file shorter than the start-up buffer).
        decoded = true;
        if (pa_operation *op = pa_stream_trigger(stream, nullptr, nullptr))
            pa_operation_unref(op);
        drain = pa_stream_drain(stream, &Session::onDrained, this);
        if (!drain)
            end(current, Ending::playbackError, PulseClient::serverReason(pa_context_errno(client.context())));
    }

    static void onDrained(pa_stream *s, int success, void *userdata)
    {
        auto *self = static_cast<Session *>(userdata);
        if (s != self->stream)
            return;
        self->end(self->generation, Ending::finished, QString(), success != 0);
    }

    // Loop locked: the playback numbered `current` ends, once; the main thread hears how, later.
    void end(quint64 current, Ending how, const QString &reason, bool successfully = true)
    {
        if (current != generation || over)
            return;
        over = true;
        // The context stays until the next play: this may run inside one of its callbacks.
        dropStream();
        watchdog.stop();
        std::weak_ptr<Session> weak = weak_from_this();
        Dispatch::main([weak, current, how, reason, successfully] {
            auto self = weak.lock();
            AudioPlayerPulse *player = self ? self->owner : nullptr;
            // A stop or a new play came first.
            if (!player || self->generation != current || !self->playing)
                return;
            self->playing = false;
            switch (how) {
            case Ending::finished:
                if (player->onFinished)
                    player->onFinished(successfully);
                break;
            case Ending::decodeError:
                if (player->onDecodeError)
                    player->onDecodeError(reason);
                break;
            case Ending::playbackError:
                if (player->onPlaybackError)
                    player->onPlaybackError(reason);
                break;
            }
        });
    }

    void dropStream()
    {
        if (drain) {
            pa_operation_cancel(drain);
            pa_operation_unref(drain);
            drain = nullptr;
        }
        PulseClient::dropStream(stream);
    }
};

AudioPlayerPulse::AudioPlayerPulse()
    : m_session(std::make_shared<Session>())
{
    m_session->owner = this;
}

AudioPlayerPulse::~AudioPlayerPulse()
{
    m_session->owner = nullptr;
}

bool AudioPlayerPulse::load(const QByteArray &data, QString *error)
{
    // The bytes are read when they play, off the calling thread: the first answer opens FFmpeg's
    // libraries, which takes a noticeable moment.
    Session &s = *m_session;
    s.client.lock();
    s.halt();
    s.data = data;
    s.decoder.reset();
    s.client.unlock();
    s.playing = false;
    if (data.isEmpty()) {
        if (error)
            *error = QStringLiteral("The audio data is empty.");
        return false;
    }
    return true;
}

QThread *AudioPlayerPulse::decoderThread() const
{
    m_session->client.lock();
    QThread *thread = m_session->decoderThread;
    m_session->client.unlock();
    return thread;
}

void AudioPlayerPulse::setVolume(float volume)
{
    Session &s = *m_session;
    s.client.lock();
    s.volume = std::clamp(volume, 0.0f, 1.0f);
    if (s.stream && pa_stream_get_state(s.stream) == PA_STREAM_READY) {
        const pa_cvolume v = s.streamVolume();
        if (pa_operation *op = pa_context_set_sink_input_volume(s.client.context(), pa_stream_get_index(s.stream), &v, nullptr, nullptr))
            pa_operation_unref(op);
    }
    s.client.unlock();
}

float AudioPlayerPulse::volume() const
{
    return m_session->volume;
}

void AudioPlayerPulse::prepareToPlay()
{
    // The connection is made by play(): one made earlier could be gone by then.
}

bool AudioPlayerPulse::play()
{
    Session &s = *m_session;
    if (s.data.isEmpty())
        return false;
    // Every playback from the beginning, with a decoder of its own made on a waiting thread; bytes
    // that are not audio end it as a playback that could not start.
    s.client.lock();
    s.halt();
    const quint64 current = s.generation;
    s.client.unlock();
    s.playing = true;
    std::weak_ptr<Session> weak = m_session;
    Dispatch::waiting([weak, current, data = s.data] {
        QString why;
        std::unique_ptr<AudioDecoder> decoder = AudioDecoder::create(&why);
        const bool opened = decoder && decoder->open(data, &why);
        const std::shared_ptr<Session> self = weak.lock();
        if (!self)
            return;
        self->client.lock();
        if (self->generation == current) {
            if (opened) {
                self->decoder = std::move(decoder);
                self->decoderThread = QThread::currentThread();
                self->begin();
            } else {
                self->end(current, Ending::playbackError, why);
            }
        }
        self->client.unlock();
    });
    return true;
}

void AudioPlayerPulse::stop()
{
    Session &s = *m_session;
    s.client.lock();
    s.halt();
    s.client.unlock();
    s.playing = false;
}

bool AudioPlayerPulse::isPlaying() const
{
    return m_session->playing;
}
