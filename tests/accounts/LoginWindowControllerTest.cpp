/*
 * Drives the login window through its real fields and buttons, with a fake identity service and
 * key store behind a FirebaseAuthService. A test presets the fakes' replies, types, clicks and
 * then waits for the label, the buttons or the success counter to change. State set by the click
 * itself is checked straight after it, while results that depend on a reply need waitUntil first.
 * The key store can hold or refuse writes, which separates being signed in from having the sign-in
 * saved.
 */
#include "AccountsTestUtil.h"

#include "accounts/LoginWindowController.h"
#include "design/DesignColors.h"
#include "design/ElidingLabel.h"
#include "support/FakeUserNotifications.h"
#include "support/LayoutCheck.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Gives each test a fresh rig, service and shown window. The success callback counts its calls and
// notes whether the window was still visible at that moment, which a check made after the wait
// could not tell.
class LoginWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = rig.makeService();
        controller = std::make_unique<LoginWindowController>(service.get());
        controller->onLoginSuccess = [this] {
            ++successes;
            windowVisibleAtSuccess = controller->window && controller->window->isVisible();
        };
        controller->show();
    }
    void TearDown() override
    {
        // Replies still under way land before the service goes.
        waitUntil([this] { return !busy(); });
        drainMainQueue();
    }
    // A disabled button stands for a request under way. The null checks let this work with a
    // controller whose buttons do not exist; the controller itself must be set.
    bool busy() const
    {
        return (controller->loginButton && !controller->loginButton->isEnabled())
            || (controller->signupButton && !controller->signupButton->isEnabled());
    }
    void type(const QString &email, const QString &password)
    {
        controller->emailField->setText(email);
        controller->passwordField->setText(password);
    }
    void expectLaidOut()
    {
        const QStringList faults = LayoutCheck::faults(controller->window);
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    }
    // Reads the colour from a dynamic property. If the property is missing the result is an
    // invalid QColor, which equals none of the expected colours.
    static QColor titleColor(QPushButton *button) { return button->property("titleColor").value<QColor>(); }

    // Members are destroyed in reverse order: first the controller, which holds a plain pointer to
    // the service, then the service, then the rig that made it.
    AccountsRig rig;
    std::unique_ptr<FirebaseAuthService> service;
    std::unique_ptr<LoginWindowController> controller;
    int successes = 0;
    // Starts as true so that a callback that never ran cannot pass for a window closed in time.
    bool windowVisibleAtSuccess = true;
};

} // namespace

TEST_F(LoginWindowControllerTest, TheWindowIsBuiltOnceWithItsTitleSizeAndFrames)
{
    QWidget *window = controller->window;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Sign In to Quovell");
    EXPECT_EQ(window->size(), QSize(340, 280));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    // Frames given from the bottom left, in Qt's top-left coordinates.
    EXPECT_EQ(controller->emailField->geometry(), QRect(30, 97, 280, 28));
    // Counted from the bottom of the 280 high window, this field starts at 280 - 157 - 28 = 95.
    EXPECT_EQ(controller->passwordField->geometry(), QRect(30, 157, 280, 28));
    EXPECT_EQ(controller->errorLabel->geometry(), QRect(30, 195, 280, 20));
    // The two buttons share the width of the fields: 135 + 10 + 135 = 280, from x = 30 to x = 310.
    EXPECT_EQ(controller->loginButton->geometry(), QRect(30, 228, 135, 32));
    EXPECT_EQ(controller->signupButton->geometry(), QRect(175, 228, 135, 32));
    EXPECT_EQ(controller->passwordField->placeholderText(), "••••••••");
    EXPECT_EQ(controller->passwordField->echoMode(), QLineEdit::Password);
    EXPECT_EQ(controller->loginButton->text(), "Sign In");
    EXPECT_EQ(controller->signupButton->text(), "Sign Up");
    EXPECT_EQ(titleColor(controller->signupButton), DesignColors::foreground());
    // The captions are looked up among the window's children by text, so their order does not
    // matter.
    QStringList labels;
    for (QLabel *label : window->findChildren<QLabel *>())
        labels << label->text();
    EXPECT_TRUE(labels.contains("Email"));
    EXPECT_TRUE(labels.contains("Password"));

    // A second show must reuse the window; a rebuilt one would lose what the user had typed.
    controller->show();
    EXPECT_EQ(controller->window.data(), window);

    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        window->grab().save(dir + "/login-window.png");
}

TEST_F(LoginWindowControllerTest, MissingInputIsToldAndNothingIsSent)
{
    // The cases are an email of nothing but blanks, which counts as empty, then a missing
    // password, then both missing.
    for (const auto &[email, password] : QList<QPair<QString, QString>>{
             {" \t  ", "secret"}, {"ada@example.com", ""}, {"", ""}}) {
        SCOPED_TRACE(email.toStdString() + "/" + password.toStdString());
        type(email, password);
        controller->loginButton->click();
        EXPECT_EQ(controller->errorLabel->text(), "Please fill in all fields");
        controller->signupButton->click();
        EXPECT_EQ(controller->errorLabel->text(), "Please fill in all fields");
        // A button still enabled right after the click shows that no request was started.
        EXPECT_TRUE(controller->loginButton->isEnabled());
    }
    // Lets work queued by the clicks run first, so a request sent late would still be counted.
    drainMainQueue();
    EXPECT_TRUE(rig.identity.peer().requests().isEmpty());
}

// Blanks around an address are typing slips, but in a password they are significant: the two
// spaces on either side of "my pass" must arrive.
TEST_F(LoginWindowControllerTest, TheEmailLosesBlanksAndTabsButThePasswordIsSentAsTyped)
{
    type(" \tada@example.com \t", "  my pass  ");
    controller->loginButton->click();
    ASSERT_TRUE(waitUntil([&] { return successes == 1; }));
    ASSERT_EQ(rig.identity.signIns().size(), 1);
    const QJsonObject body = rig.identity.signIns().first().json();
    EXPECT_EQ(body.value("email").toString(), "ada@example.com");
    EXPECT_EQ(body.value("password").toString(), "  my pass  ");
}

TEST_F(LoginWindowControllerTest, OnlyThePressedButtonIsBusyAndBothRequestsRun)
{
    // The sign-in is answered only once the sign-up has been handled.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The handler holds its own share of the flag, so the flag stays valid even if a failed
    // assertion ends the test while the handler is still waiting.
    rig.identity.peer().route("POST", FakeIdentityService::signInPath, [release](const CapturedRequest &) {
        // The wait is bounded at 1000 steps of 10 ms, about ten seconds, so a test that stops
        // early does not leave the handler waiting for good.
        for (int i = 0; i < 1000 && !release->load(); ++i)
            QThread::msleep(10);
        return FakeReply::json(FakeIdentityService::userJson());
    });
    rig.identity.signUpReply(FakeIdentityService::errorReply("EMAIL_EXISTS"));
    type("ada@example.com", "secret");
    controller->loginButton->click();
    // Checked with no wait after the click: the button has to be disabled at once, or a second
    // click could start the same request again.
    EXPECT_FALSE(controller->loginButton->isEnabled());
    EXPECT_EQ(controller->loginButton->text(), "Signing in...");
    EXPECT_EQ(titleColor(controller->loginButton), QColor(Qt::white));
    EXPECT_TRUE(controller->signupButton->isEnabled());

    controller->signupButton->click();
    EXPECT_FALSE(controller->signupButton->isEnabled());
    EXPECT_EQ(controller->signupButton->text(), "Creating...");
    EXPECT_EQ(titleColor(controller->signupButton), DesignColors::textMuted());

    // The sign-up fails first; its button comes back, the sign-in is still busy.
    ASSERT_TRUE(waitUntil([&] { return controller->signupButton->isEnabled(); }));
    EXPECT_EQ(controller->signupButton->text(), "Sign Up");
    EXPECT_EQ(titleColor(controller->signupButton), DesignColors::foreground());
    EXPECT_EQ(controller->errorLabel->text(), "Email already exists");
    EXPECT_FALSE(controller->loginButton->isEnabled());

    // Lets the held sign-in answer go out. Success now must come from the sign-in, since the
    // sign-up has already failed.
    release->store(true);
    ASSERT_TRUE(waitUntil([&] { return successes == 1; }));
    EXPECT_TRUE(controller->loginButton->isEnabled());
    EXPECT_EQ(controller->loginButton->text(), "Sign In");
    EXPECT_EQ(rig.identity.signIns().size(), 1);
    EXPECT_EQ(rig.identity.signUps().size(), 1);
    EXPECT_TRUE(service->isLoggedIn());
}

// Covers both ends of an error text's life: it outlasts the failed request, and the next click
// removes it.
TEST_F(LoginWindowControllerTest, AFailureTextStaysUntilTheNextRequestStarts)
{
    rig.identity.signInReply(FakeIdentityService::errorReply("INVALID_PASSWORD"));
    type("ada@example.com", "wrong");
    controller->loginButton->click();
    ASSERT_TRUE(waitUntil([&] { return !controller->errorLabel->text().isEmpty(); }));
    EXPECT_EQ(controller->errorLabel->text(), "Invalid password");
    // The text and the button are waited for separately, so the test does not depend on which of
    // them changes first.
    ASSERT_TRUE(waitUntil([&] { return controller->loginButton->isEnabled(); }));
    // Anything still queued after the failure gets its chance to run, and must not wipe the text.
    drainMainQueue();
    EXPECT_EQ(controller->errorLabel->text(), "Invalid password");
    EXPECT_TRUE(controller->window->isVisible());
    EXPECT_EQ(successes, 0);

    // The fields still hold "wrong"; the preset reply, not the password, decides the outcome here.
    // The delay keeps the request open while the label is checked.
    rig.identity.signInReply(FakeReply::json(FakeIdentityService::userJson()).withDelay(0.3));
    controller->loginButton->click();
    // No wait stands before this check, so the click itself must have cleared the text, not the
    // reply.
    EXPECT_EQ(controller->errorLabel->text(), "");
    ASSERT_TRUE(waitUntil([&] { return successes == 1; }));
}

TEST_F(LoginWindowControllerTest, SuccessClosesTheWindowFirstAndAShowAgainKeepsTheTexts)
{
    type("ada@example.com", "secret");
    controller->signupButton->click();
    ASSERT_TRUE(waitUntil([&] { return successes == 1; }));
    // Recorded inside the callback, so this proves the order: the window was hidden before success
    // was reported.
    EXPECT_FALSE(windowVisibleAtSuccess);
    EXPECT_FALSE(controller->window->isVisible());
    EXPECT_EQ(rig.identity.signUps().size(), 1);

    QWidget *window = controller->window;
    controller->show();
    EXPECT_EQ(controller->window.data(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(controller->emailField->text(), "ada@example.com");
    EXPECT_EQ(controller->passwordField->text(), "secret");
}

// The service outlives the controller and finishes the sign-in by itself. The reply's arrival must
// then neither touch the destroyed controller nor call its success callback.
TEST_F(LoginWindowControllerTest, AControllerGoneBeforeTheReplyShowsNothing)
{
    // The delay makes sure the controller is gone before the answer comes.
    rig.identity.signInReply(FakeReply::json(FakeIdentityService::userJson()).withDelay(0.3));
    type("ada@example.com", "secret");
    controller->loginButton->click();
    controller.reset();
    // Signed in and saved: the reply has been handled to its end.
    ASSERT_TRUE(waitUntil([&] { return rig.hasToken(FirebaseAuthService::refreshTokenAccount); }));
    drainMainQueue();
    EXPECT_EQ(successes, 0);
    // TearDown calls busy(), which dereferences the controller, so the pointer must not stay null.
    controller = std::make_unique<LoginWindowController>(service.get());
}

// Success is reported once the key store has dealt with the write, whether it kept the item or
// refused it. A refusal adds a notification but does not undo the sign-in.
TEST_F(LoginWindowControllerTest, TheKeyStoreWaitIsShownAndASignInItDidNotKeepIsTold)
{
    FakeUserNotifications notifications;
    UserNotifications::setShared(&notifications);
    // Declared after the notifications object, so it runs before that object is destroyed and the
    // shared pointer never dangles, even when an assertion leaves the test early.
    auto restore = qScopeGuard([] { UserNotifications::setShared(nullptr); });
    // The key store waits (its unlock prompt is up): the window says what it waits for.
    rig.store.holdWrites();
    type("ada@example.com", "secret");
    controller->loginButton->click();
    ASSERT_TRUE(waitUntil([&] { return controller->errorLabel->text() == "Waiting for the key store…"; }));
    EXPECT_EQ(controller->loginButton->text(), "Signing in...");
    EXPECT_EQ(successes, 0);
    // Makes sure a write has really reached the store and is held there, so the missing success
    // below is due to the wait and not to a slow start.
    ASSERT_TRUE(waitUntil([&] { return rig.store.heldWrites() >= 1; }));
    drainMainQueue();
    EXPECT_EQ(successes, 0);
    EXPECT_EQ(controller->errorLabel->text(), "Waiting for the key store…");
    rig.store.releaseWrites();
    ASSERT_TRUE(waitUntil([&] { return successes == 1; }));
    // A sign-in that was kept gives no notice, so the single one counted further down belongs to
    // the refused write.
    EXPECT_TRUE(notifications.shown.isEmpty());
    EXPECT_EQ(controller->errorLabel->text(), "");

    // The key store refuses (or the prompt was cancelled): the user learns the sign-in will not last.
    rig.store.setFailWrites(true);
    // The first success closed the window. Its fields keep their texts, so the sign-up can be
    // clicked without typing again.
    controller->show();
    controller->signupButton->click();
    ASSERT_TRUE(waitUntil([&] { return successes == 2; }));
    ASSERT_EQ(notifications.shown.size(), 1);
    EXPECT_EQ(notifications.shown.first().title, "Sign-in not saved");
    EXPECT_TRUE(notifications.shown.first().body.contains("the key store refused the item"))
        << notifications.shown.first().body.toStdString();
    EXPECT_TRUE(service->isLoggedIn());
}

// Walks one window through its states in turn and checks the layout in each, so a leftover from
// the state before would show up too.
TEST_F(LoginWindowControllerTest, EveryStateOfTheWindowIsLaidOut)
{
    const QString tooMany = "TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled due to "
                            "many failed login attempts. You can immediately restore it by resetting your password.";
    // One row of the table: what the fakes are told to do, what is typed, and the text expected as
    // a result.
    struct State {
        const char *name;
        QString reply;   // the identity service's error; empty: it answers with a user
        bool holdKeyStore;
        QString email;
        QString shown;   // the whole text under the fields
    };
    const State states[] = {
        {"idle", {}, false, {}, {}},
        {"missing input", {}, false, {}, "Please fill in all fields"},
        {"short failure", "INVALID_PASSWORD", false, "ada@example.com", "Invalid password"},
        {"configuration", "CONFIGURATION_NOT_FOUND", false, "ada@example.com",
            "Enable Email/Password auth in Firebase Console"},
        {"long failure", tooMany, false, "ada@example.com", FirebaseAuthService::friendlyErrorMessage(tooMany)},
        {"waiting for the key store", {}, true, "ada@example.com",
            "Waiting for the key store…"},
    };
    for (const State &st : states) {
        SCOPED_TRACE(st.name);
        rig.identity.signInReply(st.reply.isEmpty() ? FakeReply::json(FakeIdentityService::userJson())
                                                    : FakeIdentityService::errorReply(st.reply));
        if (st.holdKeyStore)
            rig.store.holdWrites();
        // A row without an email gets no password either, which is what brings up the missing
        // input message.
        type(st.email, st.email.isEmpty() ? QString() : "secret");
        // The idle row is not clicked, so its label must still be empty; a null QString compares
        // equal to an empty one.
        if (std::string(st.name) != "idle")
            controller->loginButton->click();
        ASSERT_TRUE(waitUntil([&] { return controller->errorLabel->text() == st.shown; }))
            << controller->errorLabel->text().toStdString();
        expectLaidOut();
        // When the label shows a shortened text, the tool tip has to carry the whole of it.
        if (controller->errorLabel->shownText() != st.shown) {
            EXPECT_EQ(controller->errorLabel->toolTip(), st.shown);
        }
        if (st.holdKeyStore) {
            rig.store.releaseWrites();
            // The count is exactly one because this is the sole row in which a sign-in succeeds.
            ASSERT_TRUE(waitUntil([&] { return successes == 1; }));
        }
        // The next row needs an enabled button, as a click on a disabled one does nothing.
        ASSERT_TRUE(waitUntil([&] { return !busy(); }));
    }
}
