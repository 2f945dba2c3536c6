// The sound server's own clients against a server of the test's own: the microphone's input and
// the system audio's capture.
#include "platform/AudioInputPulse.h"
#include "platform/PulseClient.h"
#include "platform/PulseSystemAudioCapture.h"
#include "support/PrivateSoundServer.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <thread>

namespace {

float peakOf(const AudioInputBuffer &b)
{
    float best = 0;
    for (int i = 0; i < b.frameLength; ++i)
        best = std::max(best, std::abs(b.firstChannel(i)));
    return best;
}

} // namespace

// The owner stops the input from inside a tap call (its own thread): the stream goes once the call
// is over instead of recording on unread, no buffer follows, and the next start records.
TEST(AudioInputPulseX11, AStopInsideATapCallLetsGoOfTheStreamAndTheNextStartRecords)
{
    PrivateSoundServer server({"voice"});
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.pactl({"set-default-source", "mic"}));
    QTemporaryDir dir;
    server.play("voice", sineTone(dir, 1000, 30));

    AudioInputPulse input;
    const AudioInputFormat format = input.inputFormat();
    ASSERT_TRUE(format.isValid()) << input.lastError().toStdString();
    std::atomic<int> buffers{0};
    input.installTap(1024, format, [&](const AudioInputBuffer &) {
        if (++buffers == 1)
            input.stop();
    });
    QString error;
    ASSERT_TRUE(input.start(&error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return buffers.load() >= 1; }, 10000));
    EXPECT_FALSE(input.isRunning());
    EXPECT_TRUE(waitUntil([&] { return server.recordingStreams() == 0; }, 10000)) << "the stopped stream still records";
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(buffers.load(), 1) << "buffers after the stop";

    std::atomic<int> again{0};
    std::atomic<float> loudest{0};
    input.installTap(1024, format, [&](const AudioInputBuffer &b) {
        ++again;
        loudest = std::max(loudest.load(), peakOf(b));
    });
    ASSERT_TRUE(input.start(&error)) << error.toStdString();
    EXPECT_TRUE(waitUntil([&] { return again.load() >= 5 && loudest.load() > 0.3f; }, 10000))
        << again.load() << " buffers, peak " << loudest.load();
    EXPECT_EQ(server.recordingStreams(), 1);
    input.stop();
    EXPECT_TRUE(waitUntil([&] { return server.recordingStreams() == 0; }, 10000));
}

// A server that hangs (stopped, not gone) holds up neither client longer than its bound: each wait
// gives up after PulseClient::timeoutMs with the server's time-out.
TEST(AudioInputPulseX11, AServerThatHangsIsGivenUpOnWithinTheBound)
{
    PrivateSoundServer server({"voice"});
    ASSERT_TRUE(server.start());
    struct Case {
        const char *name;
        std::function<QString()> ask; // the failure's text, empty when it worked
    } cases[] = {
        {"input format", [] {
             AudioInputPulse input;
             return input.inputFormat().isValid() ? QString() : input.lastError();
         }},
        {"input start", [] {
             AudioInputPulse input;
             QString error;
             return input.start(&error) ? QString() : error;
         }},
        {"system audio start", [] {
             PulseSystemAudioCapture capture;
             SystemAudioError error;
             const bool started = capture.start([](const float *, int) {}, [](SystemAudioEvent, const QString &) {}, &error);
             return started ? QString() : error.description;
         }},
        {"system audio check", [] {
             PulseSystemAudioCapture capture;
             return capture.isAvailable() ? QString() : QStringLiteral("not available");
         }},
    };
    server.freeze();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        clock.start();
        std::packaged_task<QString()> task(c.ask);
        std::future<QString> answer = task.get_future();
        std::thread asker(std::move(task));
        const bool inTime = answer.wait_for(std::chrono::milliseconds(PulseClient::timeoutMs * 3)) == std::future_status::ready;
        if (!inTime)
            server.thaw(); // lets the hanging call end, so the thread can be joined
        asker.join();
        ASSERT_TRUE(inTime) << "still waiting after " << clock.elapsed() << " ms";
        const QString failure = answer.get();
        EXPECT_FALSE(failure.isEmpty());
        EXPECT_GE(clock.elapsed(), PulseClient::timeoutMs - 100);
        if (QString(c.name) != "system audio check") {
            EXPECT_TRUE(failure.contains("Timeout")) << failure.toStdString();
        }
    }
    server.thaw();
}
