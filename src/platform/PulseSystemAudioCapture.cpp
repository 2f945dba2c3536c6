#include "platform/PulseSystemAudioCapture.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

namespace {
constexpr const char *monitorName = "@DEFAULT_MONITOR@";

pa_simple *openMonitor(SystemAudioError *error)
{
    pa_sample_spec format{};
    format.format = PA_SAMPLE_FLOAT32NE;
    format.rate = SystemAudioCapture::sampleRate;
    format.channels = 1;
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.fragsize = uint32_t(SystemAudioCapture::bufferFrames * sizeof(float));
    int code = 0;
    pa_simple *s = pa_simple_new(nullptr, "Quovell", PA_STREAM_RECORD, monitorName, "Call audio", &format, nullptr,
                                 &attr, &code);
    if (!s && error) {
        if (code == PA_ERR_NOENTITY)
            *error = {QStringLiteral("Rellumo"), 2, QStringLiteral("No default sound output found")};
        else
            *error = {QStringLiteral("PulseAudio"), code, QString::fromUtf8(pa_strerror(code))};
    }
    return s;
}
} // namespace

// Shared with the reading thread, which may outlive the capture object by one buffer.
struct PulseSystemAudioCapture::Reader {
    std::mutex handlerMutex;
    Handler handler;
    std::atomic<bool> stopped{false};
    pa_simple *stream = nullptr;

    static void run(const std::shared_ptr<Reader> &self)
    {
        pthread_setname_np(pthread_self(), "systemaudio");
        std::vector<float> buffer(bufferFrames);
        while (!self->stopped) {
            int code = 0;
            if (pa_simple_read(self->stream, buffer.data(), buffer.size() * sizeof(float), &code) < 0)
                break;
            std::lock_guard lock(self->handlerMutex);
            if (self->stopped || !self->handler)
                break;
            self->handler(buffer.data(), bufferFrames);
        }
        pa_simple_free(self->stream);
        self->stream = nullptr;
    }
};

PulseSystemAudioCapture::PulseSystemAudioCapture() = default;

PulseSystemAudioCapture::~PulseSystemAudioCapture()
{
    stop();
}

bool PulseSystemAudioCapture::start(Handler handler, SystemAudioError *error)
{
    stop();
    pa_simple *stream = openMonitor(error);
    if (!stream)
        return false;
    auto reader = std::make_shared<Reader>();
    reader->handler = std::move(handler);
    reader->stream = stream;
    m_reader = reader;
    std::thread(&Reader::run, reader).detach();
    return true;
}

void PulseSystemAudioCapture::stop()
{
    if (!m_reader)
        return;
    m_reader->stopped = true;
    {
        // Waits at most for a handler call in progress, never for the server.
        std::lock_guard lock(m_reader->handlerMutex);
        m_reader->handler = nullptr;
    }
    m_reader.reset();
}

bool PulseSystemAudioCapture::isAvailable()
{
    pa_simple *s = openMonitor(nullptr);
    if (!s)
        return false;
    pa_simple_free(s);
    return true;
}
