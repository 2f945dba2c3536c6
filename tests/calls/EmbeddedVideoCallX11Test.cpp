#include "calls/CallService.h"
#include "calls/EmbeddedVideoCallView.h"
#include "calls/VideoCallPage.h"
#include "core/UserDefaults.h"
#include "design/ElidingLabel.h"
#include "platform/WebView.h"
#include "support/AudioFileProbe.h"
#include "support/EndToEndRig.h"
#include "support/FakeBackend.h"
#include "support/StubVideoSdk.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonValue>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

// Limits given to the waits pass through the rig's scaling; the 2000 ms of a single poll stays as
// written.
int bound(int ms) { return EndToEndRig::scaled(ms); }

// The compact call view of the Home screen on a desktop session: its page with the stand-in SDK in
// a real web view, the session's microphone recorded to a real .m4a file.
TEST(EmbeddedVideoCallX11, CallRunsInTheCompactPageAndIsRecorded)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeBackend backend;
    StubVideoSdk sdk;
    sdk.installInFactory();
    CallService calls;
    // No account token: the call has to work for a user who is not signed in.
    calls.idToken = [] { return std::optional<QString>(); };

    {
        EmbeddedVideoCallView view(calls);
        std::optional<QString> recording;
        // No real call lasts -1 s, so the check for at least 0 further down also proves that the
        // callback set it.
        double duration = -1;
        int ended = 0;
        view.onCallEnded = [&](const std::optional<QString> &path, double seconds) {
            recording = path;
            duration = seconds;
            ++ended;
        };
        view.resize(400, 300);
        view.show();
        // The page belongs to the view, so this reference is good only inside the block.
        WebView &page = *view.webViewLayer();
        // A probe sent while the page changes is lost: the polling waits send a new one soon.
        auto eval = [&](const QString &expression, int timeoutMs = bound(10000)) {
            // A failed evaluation becomes Undefined, which equals none of the expected values, so
            // a lost probe reads as "not yet" and not as a match.
            return StubVideoSdk::evaluate(page, expression, timeoutMs).value_or(QJsonValue(QJsonValue::Undefined));
        };
        // The short limit lets a wait try again: before scaling, a 30 s wait has room for about 15
        // lost probes, where the 10 s of eval would leave 3.
        auto poll = [&](const QString &expression) { return eval(expression, 2000); };

        view.startCall("token-e", "team/alpha", "Ana");
        // Checked straight after startCall, with no wait: the text does not depend on the room
        // state polled next.
        EXPECT_EQ(view.statusText(), "Connected with Ana");
        // The expression yields null until the page has a room, and does not fail on the missing
        // object. Everything below needs the connected room, hence the ASSERT.
        ASSERT_TRUE(waitUntil([&] { return poll("window.currentRoom ? window.currentRoom.state : null") == "connected"; },
            bound(30000))) << page.url().toString().toStdString();
        EXPECT_EQ(eval("stubVideo.connectToken"), "token-e");
        EXPECT_EQ(eval("stubVideo.connectOptions.name"), "team/alpha");
        // Exactly one: a local track attached twice would give 2.
        EXPECT_EQ(eval("document.querySelectorAll(\"#local-video video[data-track='local-video']\").length"), 1);
        ASSERT_NE(view.audioRecorder, nullptr) << "the session's microphone is recorded";

        // Ana arrives: her video fills the page.
        EXPECT_EQ(eval("stubVideo.join('ana', ['audio', 'video'])"), true);
        // The stub's answer to the join does not prove that the video element is in the page
        // already, so that is polled for.
        EXPECT_TRUE(waitUntil([&] { return poll("document.querySelectorAll(\"#remote-video video[data-track='ana-video']\").length") == 1; },
            bound(10000)));

        view.muteClicked();
        view.cameraClicked();
        // Both states come back in one array, so they are read at the same moment and a half-done
        // change does not match.
        EXPECT_TRUE(waitUntil([&] {
            return poll("[stubVideo.track('local-audio').isEnabled, stubVideo.track('local-video').isEnabled]")
                == QJsonArray({false, false});
        }, bound(10000)));
        // The same button undoes the mute; the camera stays off for the rest of the call.
        view.muteClicked();
        EXPECT_TRUE(waitUntil([&] { return poll("stubVideo.track('local-audio').isEnabled") == true; }, bound(10000)));

        // End: the room is left before the page goes blank, and the recording is handed on.
        view.endCallClicked();
        // No wait here: the callback has run by the time endCallClicked returns, and the counter
        // would show a second run.
        EXPECT_EQ(ended, 1);
        EXPECT_GE(duration, 0);
        // The event list is read from the stub object and not from the page, so it can still be
        // read once the page is blank.
        EXPECT_TRUE(waitUntil([&] { return sdk.events().contains("disconnect"); }, bound(20000)))
            << sdk.events().join(", ").toStdString();
        // typeof gives the text "undefined" for a missing global instead of throwing. A lost probe
        // gives the JSON value Undefined, which is not that text, so it cannot pass for a blank
        // page.
        EXPECT_TRUE(waitUntil([&] { return poll("typeof stubVideo") == "undefined"; }, bound(20000)));
        EXPECT_EQ(view.statusText(), "Connected with Ana") << "no load of ours is a connection error";
        ASSERT_TRUE(recording.has_value());
        const QFileInfo file(*recording);
        // The slash of "team/alpha" has become an underscore; left in, it would act as a directory
        // separator in the path.
        EXPECT_TRUE(file.fileName().startsWith("call_team_alpha_")) << file.fileName().toStdString();
        EXPECT_TRUE(file.fileName().endsWith(".m4a"));
        EXPECT_TRUE(file.exists());
        const std::optional<AudioFileProbe> probe = AudioFileProbe::read(*recording);
        ASSERT_TRUE(probe.has_value());
        // The name proves nothing about the content, so format, rate and channel count are read
        // from the file itself.
        EXPECT_EQ(probe->codec, "aac");
        EXPECT_EQ(probe->sampleRate, 16000);
        EXPECT_EQ(probe->channels, 1);
        QFile::remove(*recording);
    }
    UserDefaults::setStandard(nullptr);
}

// A join that fails in the view Home shows in the smallest window: the page says so in words
// no tile covers, inside the page, and the bar says why on a line of its own.
TEST(EmbeddedVideoCallX11, AFailedJoinIsReadableInTheSmallestHomeView)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeBackend backend;
    StubVideoSdk sdk;
    sdk.installInFactory();
    // Set before startCall, so that the one join of this test is refused.
    sdk.rejectJoin("Room not found");
    CallService calls;
    calls.idToken = [] { return std::optional<QString>(); };
    {
        EmbeddedVideoCallView view(calls);
        // The view on Home in a 900 × 650 window.
        view.resize(270, 202);
        view.show();
        WebView &page = *view.webViewLayer();
        // The long name puts the narrow bar to the test.
        view.startCall("token-f", "team/beta", "Maximiliane Oberhausen-Wittgenstein");
        ASSERT_TRUE(waitUntil([&] { return view.joinHasFailed; }, bound(30000)));
        // Gives null until the waiting element exists, then its text and three flags: covered,
        // inside, uncut. Two rectangles overlap unless one lies wholly beside, above or below the
        // other. Edges that only touch do not count, and a tile without width or height covers
        // nothing.
        const QString probe = QStringLiteral(
            "(function () {"
            " const w = document.querySelector('.waiting');"
            " if (!w) return null;"
            " const t = w.getBoundingClientRect();"
            " const v = document.getElementById('local-video').getBoundingClientRect();"
            " const covered = v.width > 0 && v.height > 0"
            "  && !(v.right <= t.left || v.left >= t.right || v.bottom <= t.top || v.top >= t.bottom);"
            " const inside = t.left >= 0 && t.top >= 0 && t.right <= innerWidth && t.bottom <= innerHeight;"
            " return [w.textContent, covered, inside, w.scrollWidth <= w.clientWidth];"
            "})()");
        QJsonValue shown;
        // Waiting for the failure text as well as the element matters, since the element may hold
        // other words earlier. The flags checked below come from the same evaluation as that text.
        ASSERT_TRUE(waitUntil([&] {
            shown = StubVideoSdk::evaluate(page, probe, 2000).value_or(QJsonValue());
            return shown.isArray() && shown.toArray().at(0).toString().contains("Connection failed");
        }, bound(20000))) << shown.toVariant().toString().toStdString();
        EXPECT_EQ(shown.toArray().at(1), false) << "the self-view tile covers the words";
        EXPECT_EQ(shown.toArray().at(2), true) << "the words run past the page";
        EXPECT_EQ(shown.toArray().at(3), true) << "the words are cut";
        // On a failure the bar is taller by exactly one status line, which is how the reason gets
        // a line of its own.
        EXPECT_EQ(view.controlsBar->height(),
                  EmbeddedVideoCallView::controlsHeight + EmbeddedVideoCallView::statusLineHeight);
        // The label takes the full width less 32 in all: 270 - 32 = 238 here.
        EXPECT_EQ(view.statusLabel->width(), view.width() - 32);
        view.endCall();
    }
    UserDefaults::setStandard(nullptr);
}

} // namespace
