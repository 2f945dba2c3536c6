/*
 * Runs the call pages in a real web view inside a shown window, with a stub in place of the video
 * SDK, and checks what the page displays, hands to the SDK and reports to the program. CallPage
 * loads the HTML and then looks into the page by evaluating JavaScript expressions. The page
 * changes through promises and events, so a test first waits for a state with waitFor or
 * waitForStatus and only then reads further details once with eval, text or count. Settings made
 * on the stub, such as a missing SDK or a participant already present, come before the load they
 * are meant for.
 */
#include "calls/VideoCallPage.h"
#include "platform/WebViewFactory.h"
#include "support/EndToEndRig.h"
#include "support/FakeHttpPeer.h"
#include "support/StubVideoSdk.h"
#include "support/TestOutput.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Upper limits in milliseconds, stretched by the rig's scale. The waits end as soon as their
// condition holds, so a larger limit only delays a failure.
int loadBound() { return EndToEndRig::scaled(30000); }
int stateBound() { return EndToEndRig::scaled(10000); }

QString js(const QJsonValue &value)
{
    // The value is wrapped in an array so that a bare string or number can be serialised as a
    // document, then the two brackets are cut off: ["ana"] becomes "ana", quotes included, ready
    // to paste into a script.
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// A window holding a real web view whose pages get the stand-in SDK.
class CallPage {
public:
    // The view takes its options from the stub, so the stub must exist first and outlive this
    // object.
    explicit CallPage(StubVideoSdk &sdk, QSize size = {900, 600})
        : view(WebViewFactory::create(sdk.options({.persistentStorage = false, .allowMediaCapture = true})))
    {
        auto *layout = new QVBoxLayout(&window);
        // Without margins the view fills the window, so a position in a screenshot of the window
        // is the same position in the page.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view->widget());
        window.resize(size);
        window.show();
    }
    ~CallPage() { window.hide(); }

    // Loads the page as the call views do and waits until it has run its join.
    bool load(const QString &html)
    {
        // The spy has to be connected before the load starts, or a quick finish could go unseen
        // and the wait would run to its limit.
        QSignalSpy finished(view.get(), &WebView::loadFinished);
        view->loadHtml(html, VideoCallPage::baseURL);
        if (!waitUntil([&] { return !finished.isEmpty(); }, loadBound()))
            return false;
        // The first finish counts, and its argument tells whether the load succeeded. The caller
        // sees a timeout and a failed load alike as false.
        return finished.at(0).at(0).toBool();
    }
    QJsonValue eval(const QString &expression)
    {
        // An evaluation without a result becomes Undefined, which equals none of the expected
        // values, so the comparison fails instead of the test crashing on an empty optional.
        return StubVideoSdk::evaluate(*view, expression, stateBound()).value_or(QJsonValue(QJsonValue::Undefined));
    }
    // Anything but a string reads as empty here, so a check that a text is empty has to use eval()
    // to tell the two apart.
    QString text(const QString &expression) { return eval(expression).toString(); }
    // Until the expression has the value (the page works on its own promises and events).
    bool waitFor(const QString &expression, const QJsonValue &expected)
    {
        // The limit is checked only between evaluations, so the last one may run past it. The last
        // value seen is kept for the failure message.
        QElapsedTimer clock;
        clock.start();
        QJsonValue last;
        while (clock.elapsed() < stateBound()) {
            last = eval(expression);
            if (last == expected)
                return true;
        }
        // Records the failure without leaving the test; the caller decides with ASSERT_TRUE or
        // EXPECT_TRUE whether to go on.
        ADD_FAILURE() << expression.toStdString() << " stayed " << js(last).toStdString() << ", not "
                      << js(expected).toStdString();
        return false;
    }
    bool waitForStatus(const QString &status) { return waitFor("document.getElementById('status').textContent", status); }
    bool join(const QString &identity, const QStringList &kinds)
    {
        // Both values go in as JSON, giving stubVideo.join("ana", ["audio","video"]). The
        // two-argument arg() replaces both places in one pass, so a percent sign in the identity
        // is not taken for a placeholder. An Undefined result compares unequal to true and counts
        // as a failure.
        return eval(QStringLiteral("stubVideo.join(%1, %2)").arg(js(identity), js(QJsonArray::fromStringList(kinds)))) == true;
    }
    bool leave(const QString &identity) { return eval(QStringLiteral("stubVideo.leave(%1)").arg(js(identity))) == true; }
    // A failed evaluation gives -1, not 0, so a check that no element is left cannot pass by
    // accident.
    int count(const QString &selector) { return eval(QStringLiteral("document.querySelectorAll(%1).length").arg(js(selector))).toInt(-1); }

    // Declared before the view so that it is destroyed after it: the view's widget sits in this
    // window's layout, and the window would otherwise delete its child widgets while the view
    // still exists.
    QWidget window;
    std::unique_ptr<WebView> view;
};

class VideoCallPageX11 : public ::testing::Test {
protected:
    // Lives in the fixture and so outlasts the CallPage in the test body. Each test gets a new
    // fixture, so rejected joins, missing scripts and added participants do not carry over.
    StubVideoSdk sdk;
};

// Token and room name come back from the loaded page exactly as given, whatever character would
// end the string literal, the line or the script element.
TEST_F(VideoCallPageX11, TokenAndRoomNameReachThePageExactly)
{
    struct Case {
        const char *name;
        QString part;
    };
    const QList<Case> cases{
        {"backslash", QStringLiteral("\\")},
        {"single quote", QStringLiteral("'")},
        {"line feed", QStringLiteral("\n")},
        {"carriage return", QStringLiteral("\r")},
        {"line separator", QString(QChar(0x2028))},
        {"paragraph separator", QString(QChar(0x2029))},
        {"less-than", QStringLiteral("<")},
        {"closing script tag", QStringLiteral("</script><script>window.injected = 1;</script>")},
    };
    CallPage page(sdk);
    ASSERT_TRUE(page.view->isAvailable()) << WebViewFactory::loadError().toStdString();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The character stands in the middle and at the very end of the token, and at the start
        // and in the middle of the room name. For the quote case the token is eyJ'x.y'. The end
        // matters for the backslash, which would otherwise escape the closing quote.
        const QString token = QStringLiteral("eyJ") + c.part + QStringLiteral("x.y") + c.part;
        const QString room = c.part + QStringLiteral("room ") + c.part + QStringLiteral(" 7");
        for (const bool compact : {false, true}) {
            SCOPED_TRACE(compact ? "compact page" : "full page");
            ASSERT_TRUE(page.load(compact ? VideoCallPage::createCompactVideoHTML(token, room)
                                          : VideoCallPage::createVideoHTML(token, room, false)));
            // Reads the page's own constant after JavaScript has decoded the escapes, so it must
            // equal the original value, not the escaped one.
            EXPECT_EQ(page.text("token").toStdString(), token.toStdString());
            EXPECT_EQ(page.text("roomName").toStdString(), room.toStdString());
            // The values went on to the SDK as they are, and nothing in them ran.
            EXPECT_TRUE(page.waitFor("stubVideo.connectOptions ? stubVideo.connectOptions.name : null", room));
            EXPECT_EQ(page.text("stubVideo.connectToken").toStdString(), token.toStdString());
            EXPECT_EQ(page.eval("window.injected === undefined"), true);
            // A value that closed the script element and opened another would raise this count.
            EXPECT_EQ(page.count("script"), 2);
        }
    }
}

// The full page's join, status pill and participants, audio-only and with video.
TEST_F(VideoCallPageX11, FullPageCalls)
{
    CallPage page(sdk);
    ASSERT_TRUE(page.view->isAvailable()) << WebViewFactory::loadError().toStdString();

    {
        SCOPED_TRACE("audio only");
        ASSERT_TRUE(page.load(VideoCallPage::createVideoHTML("tok-a", "room-a", true)));
        ASSERT_TRUE(page.waitForStatus("Connected"));
        EXPECT_EQ(page.eval("stubVideo.connectOptions.video"), false);
        EXPECT_EQ(page.eval("stubVideo.connectOptions.audio"), true);
        EXPECT_EQ(page.text("getComputedStyle(document.getElementById('local-video')).display"), "none");
        EXPECT_EQ(page.count("#local-video video"), 0);
        EXPECT_EQ(page.text("document.querySelector('#remote-video .waiting .emoji').textContent"), "🎙");

        // She joins with a video track as well, so the absence of a video element below is the
        // page's choice and not a lack of anything to show.
        ASSERT_TRUE(page.join("ana", {"audio", "video"}));
        ASSERT_TRUE(page.waitForStatus("In call"));
        EXPECT_EQ(page.text("document.querySelector('#remote-video .audio-avatar').textContent"), "🎙");
        EXPECT_EQ(page.count("#remote-video .waiting"), 0);
        // Her video is not shown; her voice is.
        EXPECT_EQ(page.count("video"), 0);
        EXPECT_EQ(page.count("body > audio[data-track='ana-audio']"), 1);
    }
    {
        SCOPED_TRACE("video");
        ASSERT_TRUE(page.load(VideoCallPage::createVideoHTML("tok-v", "room-v", false)));
        EXPECT_EQ(page.text("document.querySelector('#remote-video .waiting .emoji').textContent"), "📞");
        ASSERT_TRUE(page.waitForStatus("Connected"));
        // With video the option is a size instead of true or false. JSON objects compare by
        // content, so the order of the keys does not matter.
        EXPECT_EQ(page.eval("stubVideo.connectOptions.video"), QJsonObject({{"width", 1280}, {"height", 720}}));
        EXPECT_NE(page.text("getComputedStyle(document.getElementById('local-video')).display"), "none");
        EXPECT_EQ(page.count("#local-video video[data-track='local-video']"), 1);

        ASSERT_TRUE(page.join("ana", {"audio", "video"}));
        ASSERT_TRUE(page.waitForStatus("In call"));
        EXPECT_EQ(page.count("#remote-video video[data-track='ana-video']"), 1);
        EXPECT_EQ(page.count("#remote-video .audio-avatar"), 0);
        EXPECT_EQ(page.count("body > audio[data-track='ana-audio']"), 1);

        // The page connected with its participant, as the user sees it.
        // Once on screen the remote video's colours fill the middle, where the waiting text was.
        QImage shot;
        // The element is in the document before its picture is on screen, so the window is grabbed
        // again until the colour appears.
        const bool shown = waitUntil([&] {
            shot = page.window.screen()->grabWindow(page.window.winId()).toImage();
            // Samples half way across and three quarters down; in a 900 by 600 image that is the
            // point 450, 450. A failed grab counts as black and is tried again.
            const QRgb middle = shot.isNull() ? 0 : shot.pixel(shot.width() / 2, shot.height() * 3 / 4);
            // Grey has equal red and blue, so it fails the second condition however bright it is;
            // only a clearly blue tone passes.
            return qBlue(middle) > 90 && qBlue(middle) > qRed(middle) + 20;
        }, loadBound());
        ASSERT_TRUE(shown);
        const QString dir = testOutputFolder(QStringLiteral("screenshots"));
        // Holds the last grab, the one that met the colour condition, because the lambda writes to
        // it by reference.
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/video-call-page.png")));
        std::printf("full page screenshot: %s/video-call-page.png\n", qPrintable(dir));

        SCOPED_TRACE("participant left");
        ASSERT_TRUE(page.leave("ana"));
        ASSERT_TRUE(page.waitForStatus("Participant left"));
        EXPECT_EQ(page.text("document.getElementById('status').style.opacity"), "1");
        // textContent joins the emoji and the label without a space between them.
        EXPECT_EQ(page.text("document.querySelector('#remote-video .waiting').textContent"), "👋Participant left");
        EXPECT_EQ(page.count("#remote-video video"), 0);
    }
    {
        SCOPED_TRACE("someone already in the room");
        // Has to precede the load, so that the participant is in the room when the page connects.
        // No join event follows, and the status waited for is "Connected", not "In call".
        sdk.addParticipant("bo", {"audio", "video"});
        ASSERT_TRUE(page.load(VideoCallPage::createVideoHTML("tok-w", "room-w", false)));
        ASSERT_TRUE(page.waitForStatus("Connected"));
        EXPECT_EQ(page.count("#remote-video video[data-track='bo-video']"), 1);
        EXPECT_EQ(page.count("body > audio[data-track='bo-audio']"), 1);
    }
}

// A join that fails, and an SDK that never loaded (its global missing): the full page shows the
// error on a red pill with nothing left waiting under it, the compact page its warning; a missing
// SDK reads as the call service that could not be loaded, not as the script error it causes.
TEST_F(VideoCallPageX11, FailedJoins)
{
    struct Case {
        const char *name;
        bool missing;
        bool compact;
    };
    const QList<Case> cases{
        {"rejected, full page", false, false},
        {"rejected, compact page", false, true},
        {"SDK missing, full page", true, false},
        {"SDK missing, compact page", true, true},
    };
    CallPage page(sdk);
    ASSERT_TRUE(page.view->isAvailable()) << WebViewFactory::loadError().toStdString();
    // Stays in force for all four cases. Where the SDK is missing the page never gets as far as
    // this rejection, so the other reason must be reported.
    sdk.rejectJoin("Room not found: 53118");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sdk.setMissing(c.missing);
        // Taken before the load, so the later comparison proves a new request for this very page,
        // not one left from an earlier case.
        const int fetched = sdk.scriptRequests();
        // Connected before the load, since the page may report its failure before load() returns.
        QSignalSpy messages(page.view.get(), &WebView::pageMessage);
        ASSERT_TRUE(page.load(c.compact ? VideoCallPage::createCompactVideoHTML("tok", "room-f")
                                        : VideoCallPage::createVideoHTML("tok", "room-f", false)));
        // The page tells the program, through the web view, that it could not join and why.
        ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }, stateBound()));
        EXPECT_EQ(VideoCallPage::joinFailure(messages.first().first().toString()),
                  std::optional<QString>(c.missing ? "the call service could not be loaded" : "Room not found: 53118"));
        EXPECT_GT(sdk.scriptRequests(), fetched) << "the SDK address reached the stand-in";
        // typeof answers "undefined" for a name that was never declared, where reading the name
        // itself would throw.
        EXPECT_EQ(page.eval("typeof Twilio"), c.missing ? "undefined" : "object");
        if (c.compact) {
            EXPECT_TRUE(page.waitFor("document.querySelector('#remote-video .waiting .emoji').textContent", "⚠️"));
            EXPECT_EQ(page.text("document.querySelector('#remote-video .waiting').textContent"),
                      c.missing ? "⚠️The call service could not be loaded" : "⚠️Connection failed");
        } else {
            // Only the SDK's own rejection gets the "Error: " prefix; the missing SDK has a
            // complete sentence of its own.
            const QString expected = c.missing ? QStringLiteral("The call service could not be loaded")
                                               : QStringLiteral("Error: Room not found: 53118");
            ASSERT_TRUE(page.waitForStatus(expected));
            // The browser returns a colour in its normal form, so the spacing here is the
            // browser's and need not match the page's source.
            EXPECT_EQ(page.text("document.getElementById('status').style.background"), "rgba(239, 68, 68, 0.8)");
            // The 📞 and "Waiting for participant…" are gone: nobody is waited for.
            EXPECT_EQ(page.eval("document.getElementById('remote-video').textContent"), "");
            EXPECT_EQ(page.eval("document.getElementById('status').style.opacity"), "1");
            // No empty self-view tile is left either.
            EXPECT_EQ(page.text("getComputedStyle(document.getElementById('local-video')).display"), "none");
        }
        // leaveScript depends on this: it must find no room after a join that failed.
        EXPECT_EQ(page.eval("window.currentRoom === undefined"), true);
    }
}

// The microphone, camera and leave scripts reach the local tracks and the room, on both pages.
TEST_F(VideoCallPageX11, ScriptsSteerTheRoom)
{
    CallPage page(sdk);
    ASSERT_TRUE(page.view->isAvailable()) << WebViewFactory::loadError().toStdString();
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact page" : "full page");
        ASSERT_TRUE(page.load(compact ? VideoCallPage::createCompactVideoHTML("tok", "room-s")
                                      : VideoCallPage::createVideoHTML("tok", "room-s", false)));
        // The room appears only once the join is done. Until then the expression gives null and
        // the polling goes on, instead of failing on a missing object.
        ASSERT_TRUE(page.waitFor("window.currentRoom ? window.currentRoom.state : null", "connected"));
        const QString audio = "stubVideo.track('local-audio').isEnabled";
        const QString video = "stubVideo.track('local-video').isEnabled";
        EXPECT_EQ(page.eval(audio), true);
        EXPECT_EQ(page.eval(video), true);

        // runScript gives nothing back here, so the effect is awaited on the track. The other
        // track is read afterwards to show that each script touches only its own kind.
        page.view->runScript(VideoCallPage::microphoneScript(false));
        EXPECT_TRUE(page.waitFor(audio, false));
        EXPECT_EQ(page.eval(video), true);
        page.view->runScript(VideoCallPage::microphoneScript(true));
        EXPECT_TRUE(page.waitFor(audio, true));
        page.view->runScript(VideoCallPage::cameraScript(false));
        EXPECT_TRUE(page.waitFor(video, false));
        EXPECT_EQ(page.eval(audio), true);
        page.view->runScript(VideoCallPage::cameraScript(true));
        EXPECT_TRUE(page.waitFor(video, true));

        page.view->runScript(VideoCallPage::leaveScript());
        // The room object must remain in the page after leaving, or its state could not be read
        // here.
        EXPECT_TRUE(page.waitFor("window.currentRoom.state", "disconnected"));
        if (!compact) {
            EXPECT_TRUE(page.waitForStatus("Call ended"));
        }
        // "able local-" occurs in both "enable local-audio" and "disable local-audio", at
        // positions 2 and 3, so one filter catches both kinds of entry. The exact list also rules
        // out extra switching. It is the same for both pages, so the log has to start empty with
        // each load.
        EXPECT_EQ(page.eval("stubVideo.log.filter(function (e) { return e.indexOf('able local-') > 0; })"),
            QJsonArray({"disable local-audio", "enable local-audio", "disable local-video", "enable local-video"}));
        EXPECT_EQ(page.eval("stubVideo.log.filter(function (e) { return e === 'disconnect'; }).length"), 1);
    }

    // Before the room exists the scripts do nothing and break nothing.
    sdk.setMissing(true);
    // Without the SDK no join can succeed, so the page surely stays without a room. With it, the
    // join could finish before the scripts run.
    ASSERT_TRUE(page.load(VideoCallPage::createVideoHTML("tok", "room-s", false)));
    ASSERT_TRUE(page.waitForStatus("The call service could not be loaded"));
    page.view->runScript(VideoCallPage::microphoneScript(false));
    page.view->runScript(VideoCallPage::leaveScript());
    // The answer also shows that the page still evaluates scripts after the two calls.
    EXPECT_EQ(page.eval("window.currentRoom === undefined"), true);
}

// The call views' policy on a real view: their own pages and the blank page load, the page cannot
// send itself or a frame anywhere else.
TEST_F(VideoCallPageX11, OnlyTheCallsOwnPagesLoad)
{
    CallPage page(sdk);
    ASSERT_TRUE(page.view->isAvailable()) << WebViewFactory::loadError().toStdString();
    // Set before the first load, so that the call page itself has to pass the policy too.
    page.view->setNavigationPolicy(VideoCallPage::navigationDecision);
    // The signal carries the address first and then whether the navigation was allowed.
    QSignalSpy navigations(page.view.get(), &WebView::navigationRequested);

    ASSERT_TRUE(page.load(VideoCallPage::createVideoHTML("tok", "room-n", false)));
    ASSERT_TRUE(page.waitForStatus("Connected"));
    ASSERT_FALSE(navigations.isEmpty());
    EXPECT_TRUE(navigations.last().at(1).toBool());

    struct Case {
        const char *name;
        QString script;
        QString url;
    };
    // A reachable server with a matching route, so that a navigation that got through would really
    // arrive and be counted.
    FakeHttpPeer elsewhere;
    elsewhere.route("GET", "/page", FakeReply::text("<html><body>elsewhere</body></html>", 200, "text/html"));
    const QString away = elsewhere.url("/page").toString();
    // The cases run one after another in the same loaded page. A GET form without fields adds an
    // empty query, which is why its expected address ends in a question mark.
    const QList<Case> cases{
        {"address set by script", QStringLiteral("location.href = '%1';").arg(away), away},
        {"link followed", QStringLiteral("var a = document.createElement('a'); a.href = '%1'; document.body.appendChild(a); a.click();").arg(away), away},
        {"form sent", QStringLiteral("var f = document.createElement('form'); f.method = 'get'; f.action = '%1'; document.body.appendChild(f); f.submit();").arg(away), away + "?"},
        {"frame", QStringLiteral("var i = document.createElement('iframe'); i.src = '%1'; document.body.appendChild(i);").arg(away), away},
        {"page reached through the base address", QStringLiteral("location.href = 'https://localhost/other';"), "https://localhost/other"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the script runs, so the first entry below belongs to this case.
        navigations.clear();
        page.view->runScript(c.script);
        ASSERT_TRUE(waitUntil([&] { return !navigations.isEmpty(); }, stateBound()));
        EXPECT_EQ(navigations.at(0).at(0).toUrl().toString().toStdString(), c.url.toStdString());
        EXPECT_FALSE(navigations.at(0).at(1).toBool());
        EXPECT_EQ(page.eval("window.currentRoom.state"), "connected") << "the call page stayed";
    }
    // The refusal must come before any network traffic: not even a request whose answer is then
    // dropped is accepted.
    EXPECT_EQ(elsewhere.requestCount(), 0);

    // The blank page after a call loads.
    navigations.clear();
    ASSERT_TRUE(page.load("<html><body style='background:#141414'></body></html>"));
    // The stub's object belongs to the call page, so its absence shows that the document was
    // really replaced.
    EXPECT_EQ(page.eval("typeof stubVideo"), "undefined");
}

} // namespace
