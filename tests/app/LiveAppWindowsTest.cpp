// The main window of the running application started with a signed-in profile whose key store
// answers late: what the window asks of the backend for that user carries the user's token.
#include "accounts/FirebaseAuthService.h"
#include "app/LiveAppWindows.h"
#include "core/Dispatch.h"
#include "core/UserDefaults.h"
#include "mainwindow/MainWindowController.h"
#include "platform/KeychainHelper.h"
#include "support/FakeBackend.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeKeyStore.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

const QString kToken = QStringLiteral("id-token-restored");
const QString kIdTokenAccount = FirebaseAuthService::idTokenAccount;

// The backend requests that ask for the signed-in user's data at start-up.
const QStringList kAccountPaths = {"/gmail/status/", "/contacts/frequent/", "/rellumo/sessions/", "/user-stats/",
                                   "/history/"};

class LiveAppWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::setStandard(&defaults);
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.filePath(FirebaseAuthService::appSupportDir);
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + "/" + FirebaseAuthService::authFilename);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"localId", "local-9"}, {"email", "ada@example.com"}, {"expiresIn", "3600"}})
                       .toJson(QJsonDocument::Compact));
        file.close();
        keys.put(KeychainHelper::service, kIdTokenAccount, kToken.toUtf8());
        keys.put(KeychainHelper::service, FirebaseAuthService::refreshTokenAccount, "refresh-9");
        KeychainHelper::shared().resetCache();
        keys.holdReads({kIdTokenAccount});
        auth = std::make_unique<FirebaseAuthService>(dir.path());
        FirebaseAuthService::setShared(auth.get());
        backend.setAccountToken(kToken);
    }
    void TearDown() override
    {
        keys.releaseReads();
        windows.reset();
        EXPECT_TRUE(clock.waitForExchanges());
        QThreadPool::globalInstance()->waitForDone();
        Dispatch::waitForWaitingWork();
        drainMainQueue();
        auth->waitForStorage();
        FirebaseAuthService::setShared(nullptr);
        auth.reset();
        KeychainHelper::shared().resetCache();
        UserDefaults::setStandard(nullptr);
    }

    // Until the account service sits in its read of the id token.
    bool restoreIsWaitingForTheKeyStore() const
    {
        return waitUntil([&] { return keys.calls().contains("read " + KeychainHelper::service + " " + kIdTokenAccount); });
    }
    // Until each start-up request for the user's data has gone out with the token.
    bool accountRequestsSentWithToken() const
    {
        return waitUntil([&] {
            for (const QString &path : kAccountPaths) {
                bool withToken = false;
                for (const CapturedRequest &r : backend.requestsUnder(path))
                    withToken = withToken || r.header("Authorization") == "Bearer " + kToken.toUtf8();
                if (!withToken)
                    return false;
            }
            return true;
        });
    }
    QStringList requestsWithoutToken() const
    {
        QStringList without;
        for (const QString &path : kAccountPaths + QStringList{"/link-quovell-account"})
            for (const CapturedRequest &r : backend.requestsUnder(path))
                if (r.header("Authorization") != "Bearer " + kToken.toUtf8())
                    without << r.path;
        return without;
    }

    UserDefaults defaults;
    FakeScheduler clock;
    FakeKeyStore keys;
    FakeBackend backend;
    QTemporaryDir dir;
    std::unique_ptr<FirebaseAuthService> auth;
    FakeCalendar calendar;
    std::unique_ptr<LiveAppWindows> windows = std::make_unique<LiveAppWindows>(calendar.service);
};

} // namespace

TEST_F(LiveAppWindowsTest, AccountRequestsWaitForTheRestoreAndTheLinkIsPostedOnce)
{
    windows->setupMainWindow();
    ASSERT_TRUE(restoreIsWaitingForTheKeyStore());
    drainMainQueue();
    EXPECT_EQ(windows->mainWindow().viewForTab("Home"), nullptr) << "Home was built before the account was known";
    keys.releaseReads();

    ASSERT_TRUE(accountRequestsSentWithToken()) << backend.peer().requests().size();
    ASSERT_TRUE(waitUntil([&] { return backend.accountLinks().size() >= 1; }));
    ASSERT_TRUE(clock.waitForExchanges());
    drainMainQueue();
    EXPECT_EQ(requestsWithoutToken(), QStringList());
    EXPECT_EQ(backend.accountLinks().size(), 1);
    EXPECT_NE(windows->mainWindow().viewForTab("Home"), nullptr);
}

// A key store that keeps the restore waiting longer than the window waits: the window comes up
// signed out, and once the account is back the account display and its figures are fetched again
// with the token, the link posted once.
TEST_F(LiveAppWindowsTest, ARestoreLongerThanTheWaitBringsTheRequestsAgain)
{
    windows->setupMainWindow();
    ASSERT_TRUE(restoreIsWaitingForTheKeyStore());
    clock.advance(LiveAppWindows::accountRestoreWait);
    drainMainQueue();
    ASSERT_NE(windows->mainWindow().viewForTab("Home"), nullptr);
    EXPECT_EQ(backend.accountLinks().size(), 0);
    keys.releaseReads();

    ASSERT_TRUE(waitUntil([&] {
        for (const CapturedRequest &r : backend.statsRequests())
            if (r.header("Authorization") == "Bearer " + kToken.toUtf8())
                return true;
        return false;
    }));
    ASSERT_TRUE(waitUntil([&] { return backend.accountLinks().size() >= 1; }));
    ASSERT_TRUE(clock.waitForExchanges());
    drainMainQueue();
    EXPECT_EQ(backend.accountLinks().size(), 1);
    EXPECT_EQ(backend.accountLinks().at(0).header("Authorization"), "Bearer " + kToken.toUtf8());
}
