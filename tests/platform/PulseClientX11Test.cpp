// The sound server's client that the microphone, the system audio and the spoken answers share,
// against a server of the test's own: its connection, its bounded waits and its recordings.
#include "platform/PulseClient.h"
#include "support/PrivateSoundServer.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

namespace {

// What a recording handed over, read on the loop's thread.
struct Recording {
    PulseClient *client = nullptr;
    pa_stream *stream = nullptr;
    std::vector<float> samples;
    std::atomic<size_t> count{0};
    std::atomic<bool> ready{false};
};

} // namespace

// Every wait on the server ends with its reason: a server that runs is connected, one that is gone
// refuses, one that hangs is given up on after the bound; the reason names the server's answer.
TEST(PulseClient, ConnectEndsWithTheServersAnswerAndItsReason)
{
    PrivateSoundServer server({"voice"});
    ASSERT_TRUE(server.start());
    struct Case {
        const char *name;
        std::function<void()> before;
        int code;
        QString reason; // of the default source's read; empty when it named one
    } cases[] = {
        {"running", [] {}, 0, {}},
        {"gone", [&] { server.kill(); }, PA_ERR_CONNECTIONREFUSED, "The sound server is not available (Connection refused)."},
        {"back", [&] { ASSERT_TRUE(server.start()); }, 0, {}},
        {"hanging", [&] { server.freeze(); }, PA_ERR_TIMEOUT, "The sound server is not available (Timeout)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        // A client of its own per case: a hanging server is met while connecting.
        PulseClient client("pulsetest");
        ASSERT_TRUE(client.isValid());
        client.lock();
        const int code = client.connect();
        QString reason;
        const std::optional<PulseClient::Source> source = client.defaultSource(&reason);
        client.unlock();
        EXPECT_EQ(code, c.code) << pa_strerror(code);
        EXPECT_EQ(source.has_value(), c.reason.isEmpty());
        EXPECT_EQ(reason, c.reason);
    }
    server.thaw();
}

// A recording of an output's monitor hands over what plays there, and once dropped it is gone from
// the server while the context stays ready.
TEST(PulseClient, ARecordingReadsWhatTheSourceHearsAndIsGoneFromTheServerOnceDropped)
{
    PrivateSoundServer server({"voice"});
    ASSERT_TRUE(server.start());
    QTemporaryDir dir;
    server.play("voice", sineTone(dir, 1000, 30));

    PulseClient client("pulsetest");
    Recording r;
    r.client = &client;
    client.lock();
    ASSERT_EQ(client.connect(), 0);
    PulseClient::SampleFormat format{};
    format.format = PA_SAMPLE_FLOAT32NE;
    format.rate = 16000;
    format.channels = 1;
    r.stream = client.openRecording(
        "Test", format, "voice.monitor", 1024 * sizeof(float),
        [](pa_stream *s, void *userdata) {
            auto *rec = static_cast<Recording *>(userdata);
            rec->ready = pa_stream_get_state(s) == PA_STREAM_READY;
            rec->client->signal();
        },
        [](pa_stream *s, size_t, void *userdata) {
            auto *rec = static_cast<Recording *>(userdata);
            PulseClient::readRecording(s, rec->samples);
            rec->count = rec->samples.size();
        },
        &r);
    ASSERT_NE(r.stream, nullptr);
    EXPECT_TRUE(client.waitFor([&] { return r.ready.load(); }));
    client.unlock();

    ASSERT_TRUE(waitUntil([&] { return r.count.load() >= 16000; }, 10000));
    EXPECT_EQ(server.recordingStreams(), 1);
    client.lock();
    const float peak = std::abs(*std::max_element(r.samples.begin(), r.samples.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }));
    PulseClient::dropStream(r.stream);
    const bool ready = client.isReady();
    client.unlock();
    EXPECT_GT(peak, 0.3f);
    EXPECT_EQ(r.stream, nullptr);
    EXPECT_TRUE(ready);
    EXPECT_TRUE(waitUntil([&] { return server.recordingStreams() == 0; }, 5000));
    server.stopPlayer();
}
