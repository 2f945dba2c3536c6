#pragma once

#include "platform/AudioInput.h"

#include <QList>

#include <condition_variable>

#include <memory>
#include <mutex>
#include <vector>

class FakeAudioInput;
class FakeAudioInputs;

// What the engines hold of their sound card: the card while it lives. An engine takes a lease for
// each call that uses it; the card's end lets no new lease out and waits for those still out, so a
// recorder stopping its engine late on its own thread never reaches a card that has gone.
class FakeAudioInputsLink {
public:
    explicit FakeAudioInputsLink(FakeAudioInputs *card) : m_card(card) {}

    class Lease {
    public:
        explicit Lease(FakeAudioInputsLink &link);
        ~Lease();
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        explicit operator bool() const { return m_card != nullptr; }
        FakeAudioInputs *operator->() const { return m_card; }

    private:
        FakeAudioInputsLink &m_link;
        FakeAudioInputs *m_card;
    };

    // No lease from now on; until those out have ended (bounded).
    void cut();

private:
    std::mutex m_mutex;
    std::condition_variable m_returned;
    FakeAudioInputs *m_card;
    int m_out = 0;
};

// The sound card of a test: makes AudioInput::create() return FakeAudioInput engines for its
// lifetime and lets the test choose the format, make starts fail and feed samples.
class FakeAudioInputs {
public:
    FakeAudioInputs();
    ~FakeAudioInputs();

    void setFormat(AudioInputFormat format);
    AudioInputFormat format() const;
    // The next n format reads of any engine report an invalid format.
    void failFormatReads(int n);
    // Why a failed format read failed, as the engine's lastError() tells it.
    void setFormatError(const QString &reason);
    QString formatError() const;
    void setStartError(const QString &error); // empty: starts work
    // While held, every engine's format read and start waits, as on a sound server that does not
    // answer, until releaseServer(). callsWaiting() tells how many wait now.
    void holdServer();
    void releaseServer();
    // While held, only the stops of running engines wait (the server is slow to let a device go),
    // until releaseStops(); they count in callsWaiting().
    void holdStops();
    void releaseStops();
    int callsWaiting() const;
    // Samples the device has ready when a start succeeds: the engine hands them to its tap (in
    // buffers of the tap's size) on the starting thread before start() returns.
    void setSamplesAtStart(std::vector<float> samples);
    // Samples the server still holds when a running engine is stopped (they were slow to come):
    // stop() waits while the server is held, as the real one waits for them, then hands them to
    // the tap on the stopping thread before it returns.
    void setSamplesAtStop(std::vector<float> samples);
    // Stops that ran on the main thread.
    int stopsOnMainThread() const;

    int enginesCreated() const;
    // Engines made and not yet destroyed.
    int liveEngines() const;
    int formatReads() const;
    // Starts that succeeded, over all engines.
    int starts() const;
    // The engine that currently runs, or null.
    FakeAudioInput *runningEngine() const;

    // Feeds interleaved float samples in buffers of the tap's size (a shorter last buffer too)
    // to the running engine, on the calling thread. Returns the number of buffers delivered.
    int feed(const std::vector<float> &interleaved, int channels = 1);
    // A buffer without float samples, or with no frames.
    bool feedBufferWithoutData();
    // Feeds one buffer of exactly `frames` frames, every sample `value`.
    bool feedConstant(float value, int frames, int channels = 1);
    // The default input changed: every live engine's configuration-change handler runs on the
    // calling thread. Returns how many ran.
    int fireConfigurationChange();

    // Used by the engines; a stop also waits while stops are held.
    void waitWhileHeld(bool stopping = false);
    std::vector<float> samplesAtStart() const;
    std::vector<float> samplesAtStop() const;
    void stoppedOnMainThread();
    AudioInputFormat readFormat();
    QString startError() const;
    void engineStarted(FakeAudioInput *e);
    void engineStopped(FakeAudioInput *e);
    void engineCreated(FakeAudioInput *e);
    void engineDestroyed(FakeAudioInput *e);

private:
    void setHeld(bool &flag, bool held);

    std::shared_ptr<FakeAudioInputsLink> m_self;
    mutable std::recursive_mutex m_mutex;
    AudioInputFormat m_format{48000, 1};
    int m_failFormatReads = 0;
    QString m_formatError;
    int m_formatReads = 0;
    QString m_startError;
    int m_created = 0;
    int m_starts = 0;
    FakeAudioInput *m_running = nullptr;
    std::vector<FakeAudioInput *> m_live;
    std::vector<float> m_samplesAtStart;
    std::vector<float> m_samplesAtStop;
    int m_stopsOnMainThread = 0;
    mutable std::mutex m_holdMutex;
    std::condition_variable m_holdChanged;
    bool m_holding = false;
    bool m_holdingStops = false;
    int m_callsWaiting = 0;
};
