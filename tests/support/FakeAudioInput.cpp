#include "support/FakeAudioInput.h"

#include "support/FakeAudioInputs.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

FakeAudioInput::FakeAudioInput(std::shared_ptr<FakeAudioInputs *> rig, int serial)
    : m_rig(std::move(rig))
    , m_serial(serial)
{
    if (*m_rig)
        (*m_rig)->engineCreated(this);
}

FakeAudioInput::~FakeAudioInput()
{
    if (*m_rig) {
        (*m_rig)->engineStopped(this);
        (*m_rig)->engineDestroyed(this);
    }
}

AudioInputFormat FakeAudioInput::inputFormat()
{
    if (*m_rig)
        (*m_rig)->waitWhileHeld();
    const AudioInputFormat format = *m_rig ? (*m_rig)->readFormat() : AudioInputFormat{};
    const QString reason = !format.isValid() && *m_rig ? (*m_rig)->formatError() : QString();
    std::lock_guard lock(m_mutex);
    m_calls << QStringLiteral("inputFormat");
    m_lastError = reason;
    return format;
}

void FakeAudioInput::installTap(int bufferFrames, const AudioInputFormat &format, Tap tap)
{
    std::lock_guard lock(m_mutex);
    m_calls << QStringLiteral("installTap");
    m_bufferFrames = bufferFrames;
    m_tapFormat = format;
    m_tap = std::move(tap);
}

void FakeAudioInput::removeTap()
{
    std::lock_guard lock(m_mutex);
    m_calls << QStringLiteral("removeTap");
    m_tap = nullptr;
}

void FakeAudioInput::prepare()
{
    std::lock_guard lock(m_mutex);
    m_calls << QStringLiteral("prepare");
}

bool FakeAudioInput::start(QString *error)
{
    if (*m_rig)
        (*m_rig)->waitWhileHeld();
    const QString failure = *m_rig ? (*m_rig)->startError() : QString();
    {
        std::lock_guard lock(m_mutex);
        m_calls << QStringLiteral("start");
        m_lastError = failure;
        if (!failure.isEmpty()) {
            if (error)
                *error = failure;
            return false;
        }
        m_running = true;
    }
    if (!*m_rig)
        return true;
    (*m_rig)->engineStarted(this);
    deliverInBuffers((*m_rig)->samplesAtStart());
    return true;
}

void FakeAudioInput::deliverInBuffers(const std::vector<float> &samples)
{
    const int frames = tapBufferFrames() > 0 ? tapBufferFrames() : 4096;
    for (size_t first = 0; first < samples.size(); first += size_t(frames)) {
        const int length = int(std::min(samples.size() - first, size_t(frames)));
        deliver(AudioInputBuffer{samples.data() + first, 1, length});
    }
}

void FakeAudioInput::stop()
{
    if (*m_rig && isRunning()) {
        if (QThread::currentThread() == qApp->thread())
            (*m_rig)->stoppedOnMainThread();
        (*m_rig)->waitWhileHeld(true);
        deliverInBuffers((*m_rig)->samplesAtStop());
    }
    {
        std::lock_guard lock(m_mutex);
        m_calls << QStringLiteral("stop");
        m_running = false;
    }
    if (*m_rig)
        (*m_rig)->engineStopped(this);
}

bool FakeAudioInput::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

QStringList FakeAudioInput::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

int FakeAudioInput::tapBufferFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_bufferFrames;
}

AudioInputFormat FakeAudioInput::tapFormat() const
{
    std::lock_guard lock(m_mutex);
    return m_tapFormat;
}

bool FakeAudioInput::hasTap() const
{
    std::lock_guard lock(m_mutex);
    return bool(m_tap);
}

bool FakeAudioInput::deliver(const AudioInputBuffer &buffer)
{
    Tap tap;
    {
        std::lock_guard lock(m_mutex);
        if (!m_running || !m_tap)
            return false;
        tap = m_tap;
    }
    tap(buffer);
    return true;
}

void FakeAudioInput::setConfigurationChangeHandler(ConfigurationChange handler)
{
    std::lock_guard lock(m_mutex);
    m_calls << (handler ? QStringLiteral("setConfigurationChangeHandler") : QStringLiteral("clearConfigurationChangeHandler"));
    m_configurationChange = std::move(handler);
}

bool FakeAudioInput::fireConfigurationChange()
{
    ConfigurationChange handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_configurationChange;
    }
    if (!handler)
        return false;
    handler();
    return true;
}

bool FakeAudioInput::loseSource(const QString &reason)
{
    {
        std::lock_guard lock(m_mutex);
        m_lastError = reason;
    }
    return fireConfigurationChange();
}

QString FakeAudioInput::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}
