#pragma once

#include "support/TestUtil.h"
#include "recording/AudioRecorder.h"

#include <memory>
#include <optional>

// The recorder's calls answer on the main queue; these ask and run the event loop until the
// answer is there. A call that never answers fails the test that asked (ASSERT on answered()).
struct RecorderWait {
    template <typename T> struct Answer {
        std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
        bool answered() const { return value->has_value(); }
        const T &operator*() const { return **value; }
    };

    static Answer<std::optional<ServiceError>> start(AudioRecorder &r)
    {
        Answer<std::optional<ServiceError>> a;
        r.startRecording([v = a.value](const std::optional<ServiceError> &e) { *v = e; });
        return a;
    }
    static Answer<AudioRecorder::StopResult> stop(AudioRecorder &r)
    {
        Answer<AudioRecorder::StopResult> a;
        r.stopRecordingWithPCM([v = a.value](const AudioRecorder::StopResult &s) { *v = s; });
        return a;
    }
    static Answer<std::optional<QString>> stopFile(AudioRecorder &r)
    {
        Answer<std::optional<QString>> a;
        r.stopRecording([v = a.value](const std::optional<QString> &url) { *v = url; });
        return a;
    }
    template <typename T> static bool wait(const Answer<T> &a, int timeoutMs = 20000)
    {
        return waitUntil([&] { return a.answered(); }, timeoutMs);
    }
};

// Starts and waits: the start's error, or nullopt when it started. A start that never answers
// counts as an error the test sees.
inline std::optional<ServiceError> startAndWait(AudioRecorder &r)
{
    const auto a = RecorderWait::start(r);
    if (!RecorderWait::wait(a))
        return ServiceError{QStringLiteral("test"), -1, QStringLiteral("the start never answered")};
    return *a;
}

// Stops and waits for what was recorded; an empty result when the stop never answers.
inline AudioRecorder::StopResult stopAndWait(AudioRecorder &r)
{
    const auto a = RecorderWait::stop(r);
    if (!RecorderWait::wait(a))
        return {};
    return *a;
}

inline std::optional<QString> stopFileAndWait(AudioRecorder &r)
{
    const auto a = RecorderWait::stopFile(r);
    if (!RecorderWait::wait(a))
        return std::nullopt;
    return *a;
}
