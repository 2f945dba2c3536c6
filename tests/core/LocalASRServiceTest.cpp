/*
 * Checks the client that uploads audio to a speech service: the exact multipart bytes it builds,
 * the label it gives a file, and how replies and failures reach the caller. A fake service is
 * created before any request, since requests go to the address it provides. Each call gets a Wait
 * object whose completion stores either a result or an error. The test polls it until filled, then
 * inspects the outcome and the requests the fake captured.
 */
#include "core/NetworkRequest.h"
#include "support/FakeSpeechService.h"
#include "support/TestUtil.h"
#include "core/LocalASRService.h"
#include "core/WavFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <mutex>

namespace {

// The expected start of a raw-audio upload with the boundary fixed to B. The audio bytes and the
// closing boundary are appended by the test, so field order and line ends are compared byte for
// byte.
const QByteArray pcmHead = "--B\r\n"
                           "Content-Disposition: form-data; name=\"sample_rate\"\r\n\r\n16000\r\n"
                           "--B\r\n"
                           "Content-Disposition: form-data; name=\"channels\"\r\n\r\n1\r\n"
                           "--B\r\n"
                           "Content-Disposition: form-data; name=\"bit_depth\"\r\n\r\n16\r\n"
                           "--B\r\n"
                           "Content-Disposition: form-data; name=\"metadata_prob\"\r\n\r\ntrue\r\n"
                           "--B\r\n"
                           "Content-Disposition: form-data; name=\"top_k\"\r\n\r\n5\r\n"
                           "--B\r\n"
                           "Content-Disposition: form-data; name=\"file\"; filename=\"audio.pcm\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n";

// The expected whole body for a file upload. Unlike the raw form it has no sample rate, channel or
// bit depth fields.
QByteArray fileBody(const char *name, const char *type, const QByteArray &bytes)
{
    return QByteArray("--B\r\n"
                      "Content-Disposition: form-data; name=\"metadata_prob\"\r\n\r\ntrue\r\n"
                      "--B\r\n"
                      "Content-Disposition: form-data; name=\"top_k\"\r\n\r\n5\r\n"
                      "--B\r\n"
                      "Content-Disposition: form-data; name=\"file\"; filename=\"")
        + name + "\"\r\nContent-Type: " + type + "\r\n\r\n" + bytes + "\r\n--B--\r\n";
}

// Carries one outcome from the completion to the polling test. The completion captures this
// object's address, so it must outlive the request. Both sides take the mutex, as the callback may
// run on another thread.
struct Wait {
    std::mutex mutex;
    std::optional<LocalASRService::Outcome> outcome;
    LocalASRService::Completion completion()
    {
        return [this](const LocalASRService::Outcome &o) {
            std::lock_guard lock(mutex);
            outcome = o;
        };
    }
    bool done()
    {
        std::lock_guard lock(mutex);
        return outcome.has_value();
    }
};

} // namespace

TEST(LocalASRService, RequestBodiesAreByteExact)
{
    FakeSpeechService speech;
    // The length is given because the second byte is NUL.
    const QByteArray pcm("\x01\x00\xff\x7f", 4);
    const NetworkRequest r = LocalASRService::makePCMRequest(pcm, 16000, QStringLiteral("B"));
    EXPECT_EQ(r.body, pcmHead + pcm + "\r\n--B--\r\n");
    EXPECT_EQ(r.method, QByteArray("POST"));
    EXPECT_EQ(r.url, speech.peer().url("/transcribe/pcm"));
    EXPECT_EQ(r.header("Content-Type"), QByteArray("multipart/form-data; boundary=B"));
    EXPECT_EQ(r.timeout, 30.0);
    // The optional fourth argument replaces the default of 5 for top_k.
    EXPECT_TRUE(LocalASRService::makePCMRequest(pcm, 16000, "B", 10).body.contains("name=\"top_k\"\r\n\r\n10\r\n"));

    // The label comes from the content before the name: call.bin is labelled as m4a because its
    // bytes carry an ftyp mark at offset 4. Without a known mark the extension decides, as for
    // call.aac, and wav is the last resort. The byte literals are split after \x20 because the f
    // of ftyp would otherwise be read as another hexadecimal digit.
    struct Case {
        QString path;
        QByteArray bytes;
        const char *name;
        const char *type;
    } cases[] = {
        {"/x/rec.wav", WavFile::encode(QByteArray(4, '\0'), 16000, 1), "audio.wav", "audio/wav"},
        {"/x/call.m4a", QByteArray("\0\0\0\x20" "ftypM4A ", 12), "audio.m4a", "audio/mp4"},
        {"/x/call.bin", QByteArray("\0\0\0\x20" "ftypmp42", 12), "audio.m4a", "audio/mp4"},
        {"/x/call.aac", QByteArray("raw"), "audio.m4a", "audio/mp4"},
        {"/x/unknown", QByteArray("raw"), "audio.wav", "audio/wav"},
    };
    for (const Case &c : cases) {
        const auto label = LocalASRService::fileLabel(c.path, c.bytes);
        EXPECT_EQ(label.first, QLatin1String(c.name)) << c.path.toStdString();
        EXPECT_EQ(label.second, QLatin1String(c.type)) << c.path.toStdString();
        // The label is passed on as the file name and type, so the path on disk does not appear in
        // the request.
        const NetworkRequest f = LocalASRService::makeFileRequest(c.bytes, label.first, label.second, "B");
        EXPECT_EQ(f.body, fileBody(c.name, c.type, c.bytes)) << c.path.toStdString();
        EXPECT_EQ(f.url, speech.peer().url("/transcribe"));
    }
}

TEST(LocalASRService, SendsPCMWithAFreshUuidBoundaryAndReadsTheReply)
{
    FakeSpeechService speech;
    speech.replyWith(QJsonObject{{"transcript", "hello"}, {"metadata", QJsonObject{{"emotion", "HAPPY"}}}});
    Wait wait;
    LocalASRService::shared().transcribePCM(QByteArray(640, '\x03'), 16000, wait.completion());
    ASSERT_TRUE(waitUntil([&] { return wait.done(); }));
    const auto &result = std::get<LocalASRResult>(*wait.outcome);
    EXPECT_EQ(result.transcript, QStringLiteral("hello"));
    EXPECT_EQ(result.metadata->emotion, QStringLiteral("HAPPY"));
    // value(0) yields an empty request if none was captured, so the checks below would fail
    // instead of reading out of bounds.
    const CapturedRequest sent = speech.pcmRequests().value(0);
    // The boundary must be an upper-case UUID without braces, since the pattern is anchored at
    // both ends.
    const QRegularExpression type(
        QStringLiteral("^multipart/form-data; boundary=[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(type.match(QString::fromUtf8(sent.header("Content-Type"))).hasMatch());
    const auto parts = FakeSpeechService::parts(sent);
    EXPECT_EQ(parts.value("file").body, QByteArray(640, '\x03'));
    EXPECT_EQ(parts.value("channels").body, QByteArray("1"));
}

TEST(LocalASRService, ErrorsAreErrorsNeverSilence)
{
    // The JSON around the text adds 17 bytes to a string that already fills the limit, so the
    // reply is just over it.
    const QByteArray oversized = "{\"transcript\":\"" + QByteArray(LocalASRService::maxReplyBytes, 'a') + "\"}";
    // A code of -1 means that only the domain is compared. The first row matters most: a 503 whose
    // body is a well-formed, empty transcript must still be an error, not a result with no speech
    // in it.
    struct Case {
        const char *name;
        FakeReply reply;
        QString domain;
        int code;
    } cases[] = {
        {"error status with a JSON body", FakeReply::json({{"transcript", ""}}, 503), "LocalASRService", 5},
        {"error status without body", FakeReply::text("", 500), "LocalASRService", 5},
        {"empty body", FakeReply::text("", 200, "application/json"), "LocalASRService", 3},
        {"not JSON", FakeReply::text("<html>", 200), "JSON", -1},
        {"JSON array", FakeReply::text("[]", 200, "application/json"), "LocalASRService", 4},
        {"reply over the cap, length announced", FakeReply::text(oversized, 200, "application/json"), "Network",
         NetworkError::dataLengthExceedsMaximum},
        {"reply over the cap, chunked", FakeReply::split(oversized, {1000, 3 << 20}, "application/json"), "Network",
         NetworkError::dataLengthExceedsMaximum},
    };
    // One fake serves all rows, so its request count adds up over the loop and can be compared
    // with the table size afterwards.
    FakeSpeechService speech;
    for (const Case &c : cases) {
        speech.replyWith(c.reply);
        Wait wait;
        LocalASRService::shared().transcribePCM(QByteArray(2, '\0'), 16000, wait.completion());
        ASSERT_TRUE(waitUntil([&] { return wait.done(); })) << c.name;
        // Checked first because std::get throws when the variant holds the other type.
        ASSERT_TRUE(std::holds_alternative<ServiceError>(*wait.outcome)) << c.name;
        const auto &e = std::get<ServiceError>(*wait.outcome);
        EXPECT_EQ(e.domain, c.domain) << c.name;
        if (c.code != -1) {
            EXPECT_EQ(e.code, c.code) << c.name;
        }
        if (c.code == NetworkError::dataLengthExceedsMaximum) {
            EXPECT_EQ(e.description, "The speech service's reply was too large") << c.name;
        }
    }

    Wait noData;
    LocalASRService::shared().transcribePCM(QByteArray(), 16000, noData.completion());
    // No waiting here: empty audio is refused before the call returns, so the outcome must already
    // be set. The missing file below works the same way.
    ASSERT_TRUE(noData.done());
    EXPECT_EQ(std::get<ServiceError>(*noData.outcome).description, QStringLiteral("No audio data"));

    Wait noFile;
    LocalASRService::shared().transcribe(QStringLiteral("/nonexistent/a.wav"), noFile.completion());
    ASSERT_TRUE(noFile.done());
    EXPECT_EQ(std::get<ServiceError>(*noFile.outcome).code, 2);
    // The count equals the number of table rows, which shows that the empty audio was never sent;
    // the next line shows the same for the missing file.
    EXPECT_EQ(speech.peer().requestCount("/transcribe/pcm"), int(std::size(cases)));
    EXPECT_EQ(speech.peer().requestCount("/transcribe"), 0);

    // With the fake stopped, the next request has nobody to answer it, and that has to arrive as a
    // network error rather than leave the caller waiting.
    speech.peer().stop();
    Wait refused;
    LocalASRService::shared().transcribePCM(QByteArray(2, '\0'), 16000, refused.completion());
    ASSERT_TRUE(waitUntil([&] { return refused.done(); }, 10000));
    EXPECT_EQ(std::get<ServiceError>(*refused.outcome).domain, QStringLiteral("Network"));
}

TEST(LocalASRService, UploadsAFileUnderItsRealFormat)
{
    FakeSpeechService speech;
    speech.replyTranscript("from a file");
    QTemporaryDir dir;
    const QString path = dir.filePath("call.m4a");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Four size bytes, the eight characters "ftypM4A " and four zeros make the 16 bytes given as
    // the length.
    f.write(QByteArray("\0\0\0\x20" "ftypM4A \0\0\0\0", 16));
    // Closed before the upload so that buffered bytes are on disk when the service reads the file.
    f.close();
    Wait wait;
    LocalASRService::shared().transcribe(path, wait.completion());
    ASSERT_TRUE(waitUntil([&] { return wait.done(); }));
    EXPECT_EQ(std::get<LocalASRResult>(*wait.outcome).transcript, QStringLiteral("from a file"));
    // The part is sent under a fixed name, audio.m4a, not under the file's own name call.m4a.
    const auto file = FakeSpeechService::parts(speech.fileRequests().value(0)).value("file");
    EXPECT_EQ(file.filename, QByteArray("audio.m4a"));
    EXPECT_EQ(file.contentType, QByteArray("audio/mp4"));
}
