/*
 * Records from a QAudioSource on a private thread and cuts its byte stream into fixed-size float
 * buffers for the tap. start() and stop() enter that thread through blocking queued calls, so the
 * source, its QIODevice and the pending bytes are touched only there; the tap, format and buffer
 * size are shared under m_tapMutex. Lookups of the default device go to the main thread. A shared
 * DeviceWatch reports a changed default input or a failed source to the configuration handler.
 */
#include "platform/AudioInputQt.h"

#include "core/Dispatch.h"
#include "platform/AudioPlayer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>
#include <QMetaObject>

AudioInputQt::AudioInputQt()
{
    AudioPlayer::selectMediaBackend();
    m_thread.setObjectName(QStringLiteral("com.quovell.audioinput"));
    m_thread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
}

AudioInputQt::~AudioInputQt()
{
    stop();
    // The object is deleted on its own thread, and before quit(): once the event loop has ended, a
    // blocking call to it would never return.
    QMetaObject::invokeMethod(m_context, [this] { delete m_context; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

AudioInputFormat AudioInputQt::inputFormat()
{
    // Qt Multimedia's device registry lives on the main thread.
    AudioInputFormat format;
    Dispatch::mainSync([&format] {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return;
        const QAudioFormat preferred = device.preferredFormat();
        format.sampleRate = preferred.sampleRate();
        format.channelCount = preferred.channelCount();
    });
    return format;
}

void AudioInputQt::installTap(int bufferFrames, const AudioInputFormat &format, Tap tap)
{
    std::lock_guard lock(m_tapMutex);
    // The size must stay positive: with zero frames the loop in readAvailable() would never end.
    m_bufferFrames = bufferFrames > 0 ? bufferFrames : 4096;
    m_format = format;
    m_tap = std::move(tap);
}

void AudioInputQt::removeTap()
{
    std::lock_guard lock(m_tapMutex);
    m_tap = nullptr;
}

void AudioInputQt::prepare()
{
}

bool AudioInputQt::start(QString *error)
{
    if (m_running)
        return true;
    QAudioDevice device;
    Dispatch::mainSync([&device] { device = QMediaDevices::defaultAudioInput(); });
    if (device.isNull()) {
        if (error)
            *error = QStringLiteral("No audio input device is available.");
        return false;
    }
    AudioInputFormat wanted;
    {
        std::lock_guard lock(m_tapMutex);
        wanted = m_format;
    }
    if (!wanted.isValid()) {
        const QAudioFormat preferred = device.preferredFormat();
        wanted = {double(preferred.sampleRate()), preferred.channelCount()};
    }
    {
        std::lock_guard lock(m_tapMutex);
        // Stored back because readAvailable() takes the channel count from m_format, which may
        // have been invalid until now.
        m_format = wanted;
    }

    bool ok = false;
    QString reason;
    // Blocking until the lambda is done is what allows it to capture locals by reference.
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            QAudioFormat format;
            format.setSampleRate(int(wanted.sampleRate));
            format.setChannelCount(wanted.channelCount);
            format.setSampleFormat(QAudioFormat::Float);
            m_source = new QAudioSource(device, format);
            m_pending.clear();
            // The returned device belongs to m_source, so m_io is only ever reset, never deleted.
            m_io = m_source->start();
            if (!m_io || m_source->error() != QAudio::NoError) {
                reason = QStringLiteral("The audio input could not be started (error %1).").arg(int(m_source->error()));
                delete m_source;
                m_source = nullptr;
                m_io = nullptr;
                return;
            }
            QObject::connect(m_io, &QIODevice::readyRead, m_context, [this] { readAvailable(); });
            QObject::connect(m_source, &QAudioSource::stateChanged, m_context,
                             [this, watch = m_deviceWatch](QAudio::State state) {
                                 // An ordinary stop also reaches StoppedState, but without an
                                 // error. After a failure m_running stays true, so start() opens a
                                 // new source only once stop() has been called.
                                 if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError)
                                     watch->sourceFailed();
                             });
            ok = true;
        },
        Qt::BlockingQueuedConnection);
    if (!ok && error)
        *error = reason;
    m_running = ok;
    return ok;
}

void AudioInputQt::readAvailable(bool flushTail)
{
    if (!m_io)
        return;
    m_pending += m_io->readAll();
    Tap tap;
    int frames;
    int channels;
    {
        std::lock_guard lock(m_tapMutex);
        // The copy lets the tap run with the mutex released, so it may call removeTap() or
        // installTap() itself; a change takes effect at the next read.
        tap = m_tap;
        frames = m_bufferFrames;
        channels = m_format.channelCount > 0 ? m_format.channelCount : 1;
    }
    // For example, 4096 frames of 2 channels make 32768 bytes. With 40000 bytes pending, the loop
    // passes on one buffer and keeps 7232 bytes, or 904 frames, for the next read or the final
    // flush.
    const qsizetype bytesPerBuffer = qsizetype(frames) * channels * qsizetype(sizeof(float));
    while (m_pending.size() >= bytesPerBuffer) {
        if (tap) {
            AudioInputBuffer buffer;
            // Points into m_pending, so the samples are valid only during the call; a tap must
            // copy what it keeps.
            buffer.data = reinterpret_cast<const float *>(m_pending.constData());
            buffer.channelCount = channels;
            buffer.frameLength = frames;
            tap(buffer);
        }
        // Done without a tap too, so unread audio does not pile up.
        m_pending.remove(0, bytesPerBuffer);
    }
    // At stop the last, partial buffer goes on too (whole frames only).
    const qsizetype bytesPerFrame = qsizetype(channels) * qsizetype(sizeof(float));
    const int tailFrames = int(m_pending.size() / bytesPerFrame);
    if (flushTail && tailFrames > 0 && tap) {
        AudioInputBuffer buffer;
        buffer.data = reinterpret_cast<const float *>(m_pending.constData());
        buffer.channelCount = channels;
        buffer.frameLength = tailFrames;
        tap(buffer);
    }
    if (flushTail)
        m_pending.clear();
}

void AudioInputQt::stopOnThread()
{
    if (m_source) {
        // What the device has delivered so far, the unfinished last buffer included.
        readAvailable(true);
        m_source->stop();
        delete m_source;
        m_source = nullptr;
    }
    m_io = nullptr;
    m_pending.clear();
}

void AudioInputQt::stop()
{
    if (!m_running)
        return;
    // Returns after the tap has received the last partial buffer. It must not be reached from the
    // tap, which runs on m_thread: a blocking call to one's own thread deadlocks.
    QMetaObject::invokeMethod(m_context, [this] { stopOnThread(); }, Qt::BlockingQueuedConnection);
    m_running = false;
}

AudioInputQt::DeviceWatch::~DeviceWatch()
{
    // The last reference may go on another thread, while the watcher belongs to the main one. The
    // pointer is captured by value because this struct is gone by then.
    if (QObject *w = watcher)
        Dispatch::main([w] { delete w; });
}

void AudioInputQt::DeviceWatch::changed()
{
    const QByteArray id = QMediaDevices::defaultAudioInput().id();
    ConfigurationChange h;
    {
        std::lock_guard lock(mutex);
        // The signal reports changes to the list of inputs; those that leave the default as it was
        // are dropped here.
        if (id == defaultInputId)
            return;
        defaultInputId = id;
        h = handler;
    }
    if (h)
        h();
}

void AudioInputQt::DeviceWatch::sourceFailed()
{
    ConfigurationChange h;
    {
        std::lock_guard lock(mutex);
        h = handler;
    }
    if (h)
        Dispatch::main(h);
}

void AudioInputQt::setConfigurationChangeHandler(ConfigurationChange handler)
{
    std::shared_ptr<DeviceWatch> watch = m_deviceWatch;
    {
        std::lock_guard lock(watch->mutex);
        watch->handler = std::move(handler);
    }
    Dispatch::mainSync([watch] {
        // Later calls only swap the handler; the watcher and its connection are made once.
        if (watch->watcher)
            return;
        auto *devices = new QMediaDevices;
        watch->watcher = devices;
        watch->defaultInputId = QMediaDevices::defaultAudioInput().id();
        // A shared pointer in the connection would form a cycle, since the watcher is deleted only
        // by DeviceWatch's destructor.
        std::weak_ptr<DeviceWatch> weak = watch;
        QObject::connect(devices, &QMediaDevices::audioInputsChanged, devices, [weak] {
            if (auto w = weak.lock())
                w->changed();
        });
    });
}
