/*
 * Compares the upload body of the personality test byte for byte, then sends uploads to a fake
 * backend and checks the request and the outcome each reply leads to. The first test calls the
 * body builder directly with a fixed boundary; the others go through the shared service, wait for
 * the completion kept in a Result, and then read what the backend received or what was stored.
 * Those tests install a stack-allocated UserDefaults as the standard store, so they set it back to
 * null at their end. The service and the sign-in state are shared by the whole process, and a test
 * that signs in must sign out again.
 */
#include "accounts/FirebaseAuthService.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "personalisation/PersonalityService.h"
#include "support/FakeBackend.h"
#include "support/TestUtil.h"
#include "core/MultipartFormData.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <mutex>

namespace {

// Fixed so that expected bodies can be spelled out. It has the same upper-case 8-4-4-4-12 hex
// shape that the request test below demands of a boundary the service picks itself.
const QString boundary = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000ABCD");

// The quotes inside the second question bring JSON escaping into the byte comparison.
QList<PersonalityService::TestQuestion> twoQuestions()
{
    return {{1, "Tell us", "Hint one"}, {2, "Say \"more\"", "Hint two"}};
}

// A text part has no Content-Type header, unlike audio() below; a body that added one would fail
// the comparison.
QByteArray field(const QByteArray &name, const QByteArray &value)
{
    return "--" + boundary.toUtf8() + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// n is the question's id, not the position among the recordings: an answer to question 3 becomes
// audio_3 and q3.wav even when it is the second file sent.
QByteArray audio(int n, const QByteArray &bytes)
{
    const QByteArray id = QByteArray::number(n);
    return "--" + boundary.toUtf8() + "\r\nContent-Disposition: form-data; name=\"audio_" + id + "\"; filename=\"q" + id
        + ".wav\"\r\nContent-Type: audio/wav\r\n\r\n" + bytes + "\r\n";
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    // Closed by its destructor on return, which flushes the bytes, so the path handed back refers
    // to a complete file.
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
}

// Keeps the latest outcome and counts the calls, so a completion that runs twice is noticed. The
// callback holds a pointer to this object, which therefore has to live until the request is over;
// the mutex lets the callback come from another thread while a test polls done().
struct Result {
    std::mutex mutex;
    std::optional<PersonalityService::Outcome> outcome;
    int calls = 0;
    PersonalityService::Completion completion()
    {
        return [this](const PersonalityService::Outcome &o) {
            std::lock_guard lock(mutex);
            outcome = o;
            ++calls;
        };
    }
    bool done()
    {
        std::lock_guard lock(mutex);
        return outcome.has_value();
    }
};

} // namespace

TEST(PersonalityService, TestUploadBodyByteForByte)
{
    QTemporaryDir dir;
    // The length is given because the data contains a zero byte, where a plain C string would end:
    // 4 bytes of RIFF, 2 control bytes and 3 letters make 9.
    const QString one = writeFile(dir, "a.wav", QByteArray("RIFF\x01\x00one", 9));
    const QString three = writeFile(dir, "b.wav", "RIFFthree");
    // The keys stand in alphabetical order (hint, id, question), not in the order of the
    // TestQuestion fields, and there is no white space.
    const QByteArray questionsJson =
        R"([{"hint":"Hint one","id":1,"question":"Tell us"},{"hint":"Hint two","id":2,"question":"Say \"more\""}])";
    const QByteArray close = "--" + boundary.toUtf8() + "--\r\n";
    using A = PersonalityService::TestAnswer;
    // The order of the parts is part of the comparison: user_id, user_name unless empty,
    // questions, recordings, audio_count. The count covers the files really sent: answers 1 and 3
    // give 2, and gone.wav, which is never written, drops out and leaves 1. The questions are sent
    // in full even when fewer answers exist.
    struct Case {
        const char *name;
        QString userName;
        QList<A> answers;
        QByteArray expected;
    } cases[] = {
        {"all skipped", "Ann", {A{1, {}, 0}, A{2, {}, 0}},
         field("user_id", "device_x") + field("user_name", "Ann") + field("questions", questionsJson)
             + field("audio_count", "0") + close},
        {"no user name", "", {A{1, {}, 0}},
         field("user_id", "device_x") + field("questions", questionsJson) + field("audio_count", "0") + close},
        {"answers 1 and 3 recorded", "Zoë", {A{1, one, 3000}, A{2, {}, 0}, A{3, three, 900}},
         field("user_id", "device_x") + field("user_name", "Zoë") + field("questions", questionsJson)
             + audio(1, QByteArray("RIFF\x01\x00one", 9)) + audio(3, "RIFFthree") + field("audio_count", "2") + close},
        {"unreadable file left out", "", {A{1, dir.filePath("gone.wav"), 10}, A{2, three, 5}},
         field("user_id", "device_x") + field("questions", questionsJson) + audio(2, "RIFFthree")
             + field("audio_count", "1") + close},
    };
    for (const Case &c : cases) {
        MultipartFormData form(boundary);
        const QByteArray body = PersonalityService::testUploadBody(form, "device_x", c.userName, c.answers, twoQuestions());
        EXPECT_EQ(body, c.expected) << c.name << "\n" << body.toStdString();
    }
}

TEST(PersonalityService, TestUploadSendsOneMultipartRequestWithAnUpperCaseBoundary)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeBackend backend;
    defaults.setString(UserPreferences::userNameKey, "Ann");
    Result result;
    PersonalityService::shared().processPersonalityTest({{1, {}, 0}}, twoQuestions(), result.completion());
    // The upload is asynchronous, so the backend's request list means nothing before the
    // completion has run.
    ASSERT_TRUE(waitUntil([&] { return result.done(); }));
    const auto sent = backend.requestsUnder("/personality-test");
    ASSERT_EQ(sent.size(), 1);
    const QByteArray type = sent.first().header("Content-Type");
    // The anchors and the upper-case classes refuse a quoted boundary, lower-case hex and any
    // parameter after the boundary.
    EXPECT_TRUE(QRegularExpression("^multipart/form-data; boundary=[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(QString::fromUtf8(type))
                    .hasMatch())
        << type.toStdString();
    EXPECT_TRUE(sent.first().header("X-Device-Id").isEmpty());
    EXPECT_TRUE(sent.first().header("Authorization").isEmpty());
    ASSERT_TRUE(sent.first().part("user_name"));
    ASSERT_TRUE(sent.first().part("audio_count"));

    // While a user is signed in the upload carries the token, as every backend request does.
    User u;
    u.localId = QStringLiteral("acct");
    u.idToken = QStringLiteral("tok-9");
    FirebaseAuthService::shared().setCurrentUser(u);
    Result signedIn;
    // An empty answer list still produces a request; the count of 2 below relies on it.
    PersonalityService::shared().processPersonalityTest({}, twoQuestions(), signedIn.completion());
    ASSERT_TRUE(waitUntil([&] { return signedIn.done(); }));
    // Comes before the next assertion, because a failing ASSERT leaves the test at once and later
    // tests would then run signed in.
    FirebaseAuthService::shared().signOut();
    ASSERT_EQ(backend.requestsUnder("/personality-test").size(), 2);
    EXPECT_EQ(backend.requestsUnder("/personality-test").last().header("Authorization"), "Bearer tok-9");
    UserDefaults::setStandard(nullptr);
}

TEST(PersonalityService, TestReplyIsJudgedByItsBody)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeBackend backend;
    // The HTTP status does not decide: a refusal sent with 500 gives code 3 like any other
    // refusal, and an HTML page gives code 2 with 200 as with 502. Nor does success alone decide,
    // since an empty personality is a failure with code 3, described by the reply's error text or
    // else by "Unknown error".
    struct Case {
        const char *name;
        FakeReply reply;
        std::optional<QString> personality; // none: failure
        int code;
        QString description;
        QString transcriptAfter;
    } cases[] = {
        {"success with transcript", FakeReply::json({{"success", true}, {"personality", "Warm."}, {"qa_transcript", "Q/A"}}),
         "Warm.", 0, {}, "Q/A"},
        {"success without transcript keeps the old one", FakeReply::json({{"success", true}, {"personality", "Calm."}}),
         "Calm.", 0, {}, "old"},
        {"empty personality", FakeReply::json({{"success", true}, {"personality", ""}}), std::nullopt, 3, "Unknown error", "old"},
        {"empty personality with error", FakeReply::json({{"success", true}, {"personality", ""}, {"error", "too short"}}),
         std::nullopt, 3, "too short", "old"},
        {"refused with error", FakeReply::json({{"success", false}, {"error", "no audio"}}), std::nullopt, 3, "no audio", "old"},
        {"refused without error", FakeReply::json({{"success", false}}, 500), std::nullopt, 3, "Unknown error", "old"},
        {"HTML page with 200", FakeBackend::htmlErrorPage(200), std::nullopt, 2, "Invalid response", "old"},
        {"HTML page with 502", FakeBackend::htmlErrorPage(502), std::nullopt, 2, "Invalid response", "old"},
    };
    for (const Case &c : cases) {
        // Set again for each case because the store is shared by the whole loop: the first case
        // leaves "Q/A" behind, while the later ones expect "old".
        defaults.setString(UserPreferences::userAboutMeTranscriptKey, "old");
        backend.personalityTestReply(c.reply);
        Result result;
        PersonalityService::shared().processPersonalityTest({}, twoQuestions(), result.completion());
        ASSERT_TRUE(waitUntil([&] { return result.done(); })) << c.name;
        // Lets anything still queued run, so that a second completion would show up in the count.
        drainMainQueue();
        EXPECT_EQ(result.calls, 1);
        if (c.personality) {
            ASSERT_TRUE(std::holds_alternative<QString>(*result.outcome)) << c.name;
            EXPECT_EQ(std::get<QString>(*result.outcome), *c.personality);
        } else {
            ASSERT_TRUE(std::holds_alternative<ServiceError>(*result.outcome)) << c.name;
            const auto &e = std::get<ServiceError>(*result.outcome);
            EXPECT_EQ(e.domain, "PersonalityService") << c.name;
            EXPECT_EQ(e.code, c.code) << c.name;
            EXPECT_EQ(e.description, c.description) << c.name;
        }
        EXPECT_EQ(defaults.stringForKey(UserPreferences::userAboutMeTranscriptKey), c.transcriptAfter) << c.name;
    }
    // A refused connection is passed on unchanged.
    backend.peer().stop();
    Result refused;
    PersonalityService::shared().processPersonalityTest({}, twoQuestions(), refused.completion());
    ASSERT_TRUE(waitUntil([&] { return refused.done(); }));
    ASSERT_TRUE(std::holds_alternative<ServiceError>(*refused.outcome));
    // Pins no particular network error, just that its domain is not replaced by the service's own.
    EXPECT_NE(std::get<ServiceError>(*refused.outcome).domain, "PersonalityService");
    UserDefaults::setStandard(nullptr);
}
