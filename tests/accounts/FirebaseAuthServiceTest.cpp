/*
 * Checks how FirebaseAuthService signs in and up, keeps an account and restores it, using a fake
 * identity service and a fake key store. A test seeds an AccountsRig with files, tokens or
 * replies, starts the service and collects sign-in results in an AuthOutcome. The account's three
 * texts are expected in a JSON file and its two tokens in the key store, so the tests look in both
 * places. Storage work runs on the service's queue, so waitForStorage comes before checks of what
 * a sign-out left behind. Emptying the keychain's cache before another start makes that start
 * depend on the store itself.
 */
#include "AccountsTestUtil.h"

#include "core/NetworkError.h"
#include "support/FileModes.h"

#include <QThread>
#include <gtest/gtest.h>

namespace {

// One canned reply and the failure it must lead to. A code of -1 or an empty description means
// that value is not compared, which the row with a body that is not JSON relies on.
struct ReplyCase {
    const char *name;
    FakeReply reply;
    // Expected failure; an empty domain means success.
    QString domain;
    int code = 0;
    QString description;
};

// Builds the table in two parts: codes with a text of their own, then replies that are unknown,
// malformed or incomplete. In the Auth domain, code 2 goes with an error the identity service
// reported and code 1 with a reply that holds no usable user.
QList<ReplyCase> replyCases()
{
    const QList<QPair<const char *, const char *>> friendly{
        {"EMAIL_NOT_FOUND", "Email not found"},
        {"INVALID_PASSWORD", "Invalid password"},
        {"INVALID_LOGIN_CREDENTIALS", "Invalid email or password"},
        {"USER_DISABLED", "Account disabled"},
        {"EMAIL_EXISTS", "Email already exists"},
        {"WEAK_PASSWORD", "Password too weak (min 6 chars)"},
        {"INVALID_EMAIL", "Invalid email format"},
        {"CONFIGURATION_NOT_FOUND", "Enable Email/Password auth in Firebase Console"},
        {"API_KEY_INVALID", "Invalid Firebase API key"},
    };
    QList<ReplyCase> cases;
    // The code doubles as the case name, so the trace of a failure shows which one it was.
    for (const auto &[code, text] : friendly)
        cases.append({code, FakeIdentityService::errorReply(code), "Auth", 2, text});
    // The next three start from a complete user and spoil one field each. They all must end as "No
    // data", because a user without an id or an id token is not a sign-in.
    QJsonObject noIdToken = FakeIdentityService::userJson();
    noIdToken.remove("idToken");
    QJsonObject noLocalId = FakeIdentityService::userJson();
    noLocalId.remove("localId");
    QJsonObject emptyIdToken = FakeIdentityService::userJson();
    emptyIdToken["idToken"] = "";
    // The error is looked at before the user fields, so a complete user beside it does not help.
    // As the error is text and not an object, it has no message to show and the general "Sign-in
    // failed" is expected.
    QJsonObject successWithError = FakeIdentityService::userJson();
    successWithError["error"] = "quota";
    // The row with a detail shows that the whole message is looked up, not its first word:
    // WEAK_PASSWORD followed by more text misses the table and is capitalised word by word. The
    // row with status 500 shows that an error body is still read when the status reports a server
    // error.
    cases.append({
        {"unknown code", FakeIdentityService::errorReply("TOO_MANY_ATTEMPTS_TRY_LATER"), "Auth", 2,
            "Too Many Attempts Try Later"},
        {"listed code with detail", FakeIdentityService::errorReply("WEAK_PASSWORD : Password should be at least 6 characters"),
            "Auth", 2, "Weak Password : Password Should Be At Least 6 Characters"},
        {"error status 500 with an error body", FakeIdentityService::errorReply("EMAIL_EXISTS", 500), "Auth", 2,
            "Email already exists"},
        {"empty body", FakeReply::text("", 200), "Auth", 1, "No data"},
        {"not JSON", FakeReply::text("<html>oops</html>", 200, "text/html"), "JSON", -1, {}},
        {"JSON array", FakeReply::text("[]", 200, "application/json"), "Auth", 1, "No data"},
        {"error without a message", FakeReply::json({{"error", QJsonObject{{"code", 400}}}}, 400), "Auth", 2,
            "Sign-in failed"},
        {"error as text", FakeReply::json({{"error", "nope"}}, 400), "Auth", 2, "Sign-in failed"},
        {"error message not text", FakeReply::json({{"error", QJsonObject{{"message", 5}}}}), "Auth", 2,
            "Sign-in failed"},
        {"error beside a user", FakeReply::json(successWithError), "Auth", 2, "Sign-in failed"},
        {"no idToken", FakeReply::json(noIdToken), "Auth", 1, "No data"},
        {"empty idToken", FakeReply::json(emptyIdToken), "Auth", 1, "No data"},
        {"no localId", FakeReply::json(noLocalId), "Auth", 1, "No data"},
        {"no user fields at all", FakeReply::json({{"kind", "x"}}), "Auth", 1, "No data"},
    });
    return cases;
}

} // namespace

// Sends each reply through sign-in and through sign-up, with a new rig each time so that no
// account or token carries over. Each run must report one failure, off the main thread, and store
// nothing.
TEST(FirebaseAuthServiceTest, RepliesSignInOrFailWithTheirErrorOnceAndOffTheMainQueue)
{
    for (const bool signUp : {false, true}) {
        for (const ReplyCase &c : replyCases()) {
            SCOPED_TRACE(std::string(c.name) + (signUp ? " (sign-up)" : " (sign-in)"));
            AccountsRig rig;
            auto service = rig.makeService();
            if (signUp)
                rig.identity.signUpReply(c.reply);
            else
                rig.identity.signInReply(c.reply);
            AuthOutcome outcome;
            if (signUp)
                service->signUp("ada@example.com", "secret", outcome.completion());
            else
                service->signIn("ada@example.com", "secret", outcome.completion());
            ASSERT_TRUE(outcome.wait());
            // Both queues are emptied before the count, so that a second completion still waiting
            // in one of them would show.
            service->waitForStorage();
            drainMainQueue();
            EXPECT_EQ(outcome.calls.load(), 1);
            EXPECT_FALSE(outcome.onMain.load());
            // These two are assertions that stop the test, because the lines after them
            // dereference the error.
            ASSERT_FALSE(outcome.result.ok());
            ASSERT_TRUE(outcome.result.error.has_value());
            EXPECT_EQ(outcome.result.error->domain, c.domain);
            if (c.code != -1) {
                EXPECT_EQ(outcome.result.error->code, c.code);
            }
            if (!c.description.isEmpty()) {
                EXPECT_EQ(outcome.result.error->description, c.description);
            }
            // A failure must leave no trace in memory, in the user file or in the key store.
            EXPECT_FALSE(service->isLoggedIn());
            EXPECT_FALSE(QFile::exists(rig.userFile()));
            EXPECT_FALSE(rig.hasToken(FirebaseAuthService::idTokenAccount));
        }
    }
}

// Follows one successful sign-in from its request through both stores to a second start.
TEST(FirebaseAuthServiceTest, ASignInSendsTheFormTheServiceExpectsAndKeepsTokensOutOfTheFile)
{
    AccountsRig rig;
    auto service = rig.makeService();
    AuthOutcome outcome;
    // The spaces at both ends and inside the password show that it is sent as typed; trimming it
    // would lock out a user whose password has them.
    service->signIn("ada@example.com", "  pass word ", outcome.completion());
    ASSERT_TRUE(outcome.wait());
    ASSERT_TRUE(outcome.result.ok());

    // Stops the test when nothing was captured, since first() needs a list that is not empty.
    ASSERT_EQ(rig.identity.signIns().size(), 1);
    const CapturedRequest request = rig.identity.signIns().first();
    // The API key travels in the query, the credentials in the JSON body.
    EXPECT_EQ(request.query.queryItemValue("key"), FakeIdentityService::apiKey);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.json(),
        (QJsonObject{{"email", "ada@example.com"}, {"password", "  pass word "}, {"returnSecureToken", true}}));
    EXPECT_TRUE(rig.identity.signUps().isEmpty());

    const User user = *outcome.result.user;
    EXPECT_EQ(user.localId, "uid-1");
    EXPECT_EQ(user.idToken, "id-token-1");
    EXPECT_EQ(user.refreshToken, "refresh-token-1");
    EXPECT_EQ(user.expiresIn, "3600");
    EXPECT_EQ(service->currentUser()->email, "ada@example.com");
    EXPECT_EQ(service->authToken(), std::optional<QString>("id-token-1"));

    // The file holds the three texts only; the tokens are in the key store.
    EXPECT_EQ(readJsonFile(rig.userFile()),
        (QJsonObject{{"localId", "uid-1"}, {"email", "ada@example.com"}, {"expiresIn", "3600"}}));
    QFile file(rig.userFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Searching the raw bytes finds a token or the password wherever it stands in the file,
    // without relying on the JSON's structure.
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("id-token-1"));
    EXPECT_FALSE(bytes.contains("refresh-token-1"));
    EXPECT_FALSE(bytes.contains("pass word"));
    // The mask keeps the read bits of group and others, so an empty set means that neither may
    // read the file.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    EXPECT_EQ(rig.token(FirebaseAuthService::idTokenAccount), "id-token-1");
    EXPECT_EQ(rig.token(FirebaseAuthService::refreshTokenAccount), "refresh-token-1");

    // A later start finds the same user.
    rig.keychain.resetCache();
    // The second service shares folder and key store with the first. With the cache emptied, its
    // tokens have to come from the store.
    auto again = rig.makeService();
    ASSERT_TRUE(again->currentUser().has_value());
    EXPECT_EQ(again->currentUser()->idToken, "id-token-1");
    EXPECT_EQ(again->currentUser()->refreshToken, "refresh-token-1");
}

// A reply may lack refreshToken, unlike idToken and localId. An empty text is kept in its place.
TEST(FirebaseAuthServiceTest, ASuccessWithoutRefreshTokenKeepsAnEmptyOneAndStillRestores)
{
    AccountsRig rig;
    QJsonObject body = FakeIdentityService::userJson();
    body.remove("refreshToken");
    rig.identity.signUpReply(FakeReply::json(body));
    auto service = rig.makeService();
    AuthOutcome outcome;
    service->signUp("ada@example.com", "secret", outcome.completion());
    ASSERT_TRUE(outcome.wait());
    ASSERT_TRUE(outcome.result.ok());
    EXPECT_EQ(outcome.result.user->refreshToken, "");
    EXPECT_EQ(rig.identity.signUps().size(), 1);
    rig.keychain.resetCache();
    // An empty refresh token that was stored counts as present here, whereas one that was not
    // stored at all prevents a restore.
    EXPECT_TRUE(rig.makeService()->isLoggedIn());
}

// Tells two failures apart by domain: a connection that cannot be made gives the transport domain,
// an address the service will not use gives Auth with code 1. One service handles every attempt
// while the variable changes, so the address has to be read at each sign-in and not once at
// construction.
TEST(FirebaseAuthServiceTest, TransportFailuresAndPlainHttpToOtherHostsAreNotSignIns)
{
    AccountsRig rig;
    auto service = rig.makeService();
    {
        // Nothing listens there.
        qputenv("QUOVELL_IDENTITY_URL", "http://127.0.0.1:9/v1");
        AuthOutcome outcome;
        service->signIn("ada@example.com", "secret", outcome.completion());
        ASSERT_TRUE(outcome.wait());
        ASSERT_TRUE(outcome.result.error.has_value());
        EXPECT_EQ(outcome.result.error->domain, NetworkError::transportDomain);
        EXPECT_FALSE(outcome.onMain.load());
    }
    // Plain HTTP to another host, a scheme that is not HTTP, and an address without a host. The
    // second names the loopback host, so it is the scheme alone that rules it out.
    for (const char *address : {"http://identity.example.com/v1", "ftp://127.0.0.1/v1", "http:///v1"}) {
        SCOPED_TRACE(address);
        qputenv("QUOVELL_IDENTITY_URL", address);
        AuthOutcome outcome;
        service->signIn("ada@example.com", "secret", outcome.completion());
        ASSERT_TRUE(outcome.wait());
        ASSERT_TRUE(outcome.result.error.has_value());
        EXPECT_EQ(outcome.result.error->domain, "Auth");
        EXPECT_EQ(outcome.result.error->code, 1);
        EXPECT_FALSE(outcome.onMain.load());
    }
    // Checked after all the attempts, so none of them may have left an account behind.
    EXPECT_FALSE(service->isLoggedIn());
}

// The lookup is exact in case and spaces. On a miss the code is split at underscores and each word
// gets a capital first letter and small ones after it: email_exists becomes "Email Exists". A
// trailing space survives, and empty text stays empty.
TEST(FirebaseAuthServiceTest, FriendlyMessagesCapitaliseUnknownCodesWordByWord)
{
    EXPECT_EQ(FirebaseAuthService::friendlyErrorMessage("EMAIL_EXISTS"), "Email already exists");
    EXPECT_EQ(FirebaseAuthService::friendlyErrorMessage("TOO_MANY_ATTEMPTS_TRY_LATER"), "Too Many Attempts Try Later");
    EXPECT_EQ(FirebaseAuthService::friendlyErrorMessage("email_exists"), "Email Exists");
    EXPECT_EQ(FirebaseAuthService::friendlyErrorMessage("EMAIL_EXISTS "), "Email Exists ");
    EXPECT_EQ(FirebaseAuthService::friendlyErrorMessage(""), "");
}

// A user file that still holds tokens signs its user in. The tokens must then be in the key store
// and gone from the file, while the three texts stay.
TEST(FirebaseAuthServiceTest, AFileWithTokensMovesThemToTheKeyStoreAndIsWrittenWithout)
{
    AccountsRig rig;
    const QJsonObject full{{"localId", "uid-7"}, {"email", "old@example.com"}, {"idToken", "old-id"},
        {"refreshToken", "old-refresh"}, {"expiresIn", "3600"}};
    // Written before the service exists, because the restore starts with it.
    writeJsonFile(rig.userFile(), full);
    auto service = rig.makeService();
    ASSERT_TRUE(service->currentUser().has_value());
    EXPECT_EQ(service->currentUser()->idToken, "old-id");
    EXPECT_EQ(service->currentUser()->refreshToken, "old-refresh");
    EXPECT_EQ(rig.token(FirebaseAuthService::idTokenAccount), "old-id");
    EXPECT_EQ(rig.token(FirebaseAuthService::refreshTokenAccount), "old-refresh");
    // Compares the whole object, so a token key left behind, even with an empty value, would fail
    // here.
    EXPECT_EQ(readJsonFile(rig.userFile()),
        (QJsonObject{{"localId", "uid-7"}, {"email", "old@example.com"}, {"expiresIn", "3600"}}));
}

// While the key store refuses, the file holds the one lasting copy of the tokens. Rewriting it
// without them would sign the user out at the next start, so it must stay unchanged, and the user
// is signed in from it meanwhile.
TEST(FirebaseAuthServiceTest, AFileWithTokensStaysAsItIsWhenTheKeyStoreRefusesThem)
{
    AccountsRig rig;
    const QJsonObject full{{"localId", "uid-7"}, {"email", "old@example.com"}, {"idToken", "old-id"},
        {"refreshToken", "old-refresh"}, {"expiresIn", "3600"}};
    writeJsonFile(rig.userFile(), full);
    rig.store.setFailWrites(true);
    auto service = rig.makeService();
    EXPECT_TRUE(service->isLoggedIn());
    EXPECT_EQ(readJsonFile(rig.userFile()), full);
}

// A key store that refuses at start is asked once by the restore, not for each token and each
// service name; a sign-in asks it again at once and keeps the tokens, and a sign-out removes them.
TEST(FirebaseAuthServiceTest, AKeyStoreThatRefusesAtStartIsAskedOnceAndAgainAtASignIn)
{
    AccountsRig rig;
    // The file carries no tokens, which forces the restore to ask the key store.
    writeJsonFile(rig.userFile(), {{"localId", "uid-7"}, {"email", "ada@example.com"}, {"expiresIn", "3600"}});
    // Put straight into the fake, past the keychain, so the recorded calls below contain nothing
    // but the service's own reads.
    rig.store.put(KeychainHelper::service, FirebaseAuthService::idTokenAccount, "kept-id");
    rig.store.put(KeychainHelper::service, FirebaseAuthService::refreshTokenAccount, "kept-refresh");
    // Reads stay refused to the end of the test. The sign-in can still keep its tokens because
    // writes work, and the rig's token checks look into the fake directly.
    rig.store.setFailReads(true);
    auto service = rig.makeService();
    EXPECT_FALSE(service->isLoggedIn());
    // The record must hold this single read: after the first refusal the refresh token is not
    // tried.
    EXPECT_EQ(rig.store.calls().join('\n').toStdString(),
        ("read " + KeychainHelper::service + " " + FirebaseAuthService::idTokenAccount).toStdString());

    AuthOutcome outcome;
    service->signIn("ada@example.com", "secret", outcome.completion());
    ASSERT_TRUE(outcome.wait());
    service->waitForStorage();
    ASSERT_TRUE(outcome.result.ok());
    EXPECT_FALSE(outcome.result.storeError.has_value()) << outcome.result.storeError->toStdString();
    EXPECT_EQ(rig.token(FirebaseAuthService::idTokenAccount), "id-token-1");
    EXPECT_EQ(rig.token(FirebaseAuthService::refreshTokenAccount), "refresh-token-1");

    // Refused again meanwhile: a sign-out still asks it to forget the tokens.
    rig.keychain.resetCache();
    // This load meets the refusal again, so the sign-out that follows has to do its work in spite
    // of it.
    EXPECT_FALSE(rig.keychain.load(FirebaseAuthService::idTokenAccount).has_value());
    service->signOut();
    service->waitForStorage();
    EXPECT_FALSE(rig.hasToken(FirebaseAuthService::idTokenAccount));
    EXPECT_FALSE(rig.hasToken(FirebaseAuthService::refreshTokenAccount));
}

// An older release's account file holds both tokens in plain text: it is read when the current
// file signs nobody in, its tokens go to the key store, the account to the current file without
// them, and it is removed once both are kept. A current file that signs somebody in wins, and the
// older file goes too. Until the key store takes the tokens, the file stays, the user's alone.
TEST(FirebaseAuthServiceTest, TheOlderFilesTokensGoToTheKeyStoreAndTheFileGoesOnceRead)
{
    // The three objects tell the outcomes apart: the older file as found, the same account without
    // its tokens, and a different account for the current file. The email then shows which file
    // won.
    const QJsonObject older{{"localId", "uid-old"}, {"email", "legacy@example.com"}, {"idToken", "legacy-id"},
        {"refreshToken", "legacy-refresh"}, {"expiresIn", "3600"}};
    const QJsonObject olderTexts{{"localId", "uid-old"}, {"email", "legacy@example.com"}, {"expiresIn", "3600"}};
    const QJsonObject currentTexts{{"localId", "uid-new"}, {"email", "new@example.com"}, {"expiresIn", "60"}};
    struct Case {
        const char *name;
        bool current;       // a current file with the three texts
        bool currentTokens; // its tokens in the key store
        bool besideIt;      // something else in the older folder
        bool storeRefuses;
        QString signedIn;   // whose account
        QString idToken;
        bool olderGone;
    };
    // In the fourth row the current file has its texts but no tokens in the key store, so it signs
    // nobody in; the older account is used and its texts replace those in the current file.
    const Case cases[] = {
        {"only the older file", false, false, false, false, "legacy@example.com", "legacy-id", true},
        {"beside another file of its release", false, false, true, false, "legacy@example.com", "legacy-id", true},
        {"copied over by an earlier release", true, true, false, false, "new@example.com", "new-id", true},
        {"a current file that signs nobody in", true, false, false, false, "legacy@example.com", "legacy-id", true},
        {"the key store refuses the tokens", false, false, false, true, "legacy@example.com", "legacy-id", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set up before any file is written. The older file then starts with mode 0644, as
        // asserted below, so a later 0600 must be the service's doing.
        const ScopedUmask umask;
        AccountsRig rig;
        writeJsonFile(rig.legacyFile(), older);
        const QString olderFolder = QFileInfo(rig.legacyFile()).absolutePath();
        ASSERT_EQ(fileMode(rig.legacyFile()), 0644);
        // Another file in the older folder must keep that folder from being removed.
        if (c.besideIt)
            writeJsonFile(olderFolder + "/other.json", QJsonObject{});
        if (c.current)
            writeJsonFile(rig.userFile(), currentTexts);
        // Saved through the keychain and then dropped from its cache, so the new start finds these
        // tokens in the store and not in memory.
        if (c.currentTokens) {
            rig.keychain.save("new-id", FirebaseAuthService::idTokenAccount);
            rig.keychain.save("new-refresh", FirebaseAuthService::refreshTokenAccount);
            rig.keychain.resetCache();
        }
        // Comes after the saves above, which would otherwise be refused too.
        rig.store.setFailWrites(c.storeRefuses);

        auto service = rig.makeService();
        ASSERT_TRUE(service->currentUser().has_value());
        EXPECT_EQ(service->currentUser()->email, c.signedIn);
        EXPECT_EQ(service->currentUser()->idToken, c.idToken);
        EXPECT_EQ(QFileInfo::exists(rig.legacyFile()), !c.olderGone);
        if (c.olderGone) {
            EXPECT_EQ(rig.token(FirebaseAuthService::idTokenAccount), c.idToken.toUtf8());
            // A current file that won keeps its texts; in the other rows it now holds the older
            // account's.
            EXPECT_EQ(readJsonFile(rig.userFile()), c.currentTokens ? currentTexts : olderTexts);
            // This also covers the row whose current file was written by the test with the default
            // mode, so an existing file has to be closed as well.
            EXPECT_EQ(fileMode(rig.userFile()), 0600);
            EXPECT_EQ(QFileInfo::exists(olderFolder), c.besideIt) << "its folder goes once empty";
            continue;
        }
        // Kept for the next start, closed to others; no copy of the tokens anywhere else.
        EXPECT_EQ(readJsonFile(rig.legacyFile()), older);
        EXPECT_EQ(fileMode(rig.legacyFile()), 0600);
        EXPECT_EQ(fileMode(olderFolder), 0700);
        EXPECT_FALSE(QFileInfo::exists(rig.userFile()));
        // The next start, with the key store working, moves them.
        service.reset();
        // The first service is gone before the store works again, so the move checked below is
        // done by the new start.
        rig.store.setFailWrites(false);
        rig.keychain.resetCache();
        auto next = rig.makeService();
        ASSERT_TRUE(next->isLoggedIn());
        EXPECT_EQ(rig.token(FirebaseAuthService::refreshTokenAccount), "legacy-refresh");
        EXPECT_FALSE(QFileInfo::exists(rig.legacyFile()));
        EXPECT_EQ(readJsonFile(rig.userFile()), olderTexts);
    }
}

// Each row after the first takes away or spoils one part of a complete account. The restore is all
// or nothing: no single missing part is made up for by the others.
TEST(FirebaseAuthServiceTest, RestoringNeedsTheThreeTextsAndBothTokens)
{
    struct Case {
        const char *name;
        QJsonObject file;
        bool idToken;
        bool refreshToken;
        bool restored;
    };
    const QJsonObject texts{{"localId", "uid-1"}, {"email", "ada@example.com"}, {"expiresIn", "3600"}};
    QJsonObject noExpiry = texts;
    noExpiry.remove("expiresIn");
    QJsonObject numericId = texts;
    // A number where text is expected counts as missing; it is not converted to "12".
    numericId["localId"] = 12;
    const QList<Case> cases{
        {"all there", texts, true, true, true},
        {"id token missing", texts, false, true, false},
        {"refresh token missing", texts, true, false, false},
        {"no expiresIn", noExpiry, true, true, false},
        {"localId not text", numericId, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccountsRig rig;
        writeJsonFile(rig.userFile(), c.file);
        if (c.idToken)
            rig.keychain.save("id", FirebaseAuthService::idTokenAccount);
        if (c.refreshToken)
            rig.keychain.save("refresh", FirebaseAuthService::refreshTokenAccount);
        // Emptied after the saves, so the service finds in the store exactly the tokens this row
        // put there.
        rig.keychain.resetCache();
        EXPECT_EQ(rig.makeService()->isLoggedIn(), c.restored);
    }
}

// Seeds a complete account, tokens included, in the older folder but under another file name.
// Nobody may be signed in, so the restore has to go by the file's name and not by what it
// contains.
TEST(FirebaseAuthServiceTest, TheFirstReleasesUserFileIsNotRead)
{
    AccountsRig rig;
    writeJsonFile(rig.data.filePath("com.quovell.vesk/user.json"),
        QJsonObject{{"localId", "uid-1"}, {"email", "ada@example.com"}, {"idToken", "a"}, {"refreshToken", "b"},
            {"expiresIn", "3600"}});
    EXPECT_FALSE(rig.makeService()->isLoggedIn());
}

// Signs out twice: once with an account to forget, then with nothing left to remove.
TEST(FirebaseAuthServiceTest, SignOutForgetsTheFileAndBothTokensAndIsQuietWithoutThem)
{
    AccountsRig rig;
    auto service = rig.makeService();
    AuthOutcome outcome;
    service->signIn("ada@example.com", "secret", outcome.completion());
    ASSERT_TRUE(outcome.wait());
    // Makes sure the file existed, so that its absence later is due to the sign-out.
    ASSERT_TRUE(QFile::exists(rig.userFile()));

    service->signOut();
    // Readers see the change at once; the storage follows on the service's queue.
    EXPECT_FALSE(service->isLoggedIn());
    EXPECT_FALSE(service->authToken().has_value());
    service->waitForStorage();
    EXPECT_FALSE(QFile::exists(rig.userFile()));
    EXPECT_FALSE(rig.hasToken(FirebaseAuthService::idTokenAccount));
    EXPECT_FALSE(rig.hasToken(FirebaseAuthService::refreshTokenAccount));

    // Neither the file nor the tokens exist now. Removing what is not there must pass quietly, and
    // a new start must find nobody.
    service->signOut();
    service->waitForStorage();
    EXPECT_FALSE(service->isLoggedIn());
    rig.keychain.resetCache();
    EXPECT_FALSE(rig.makeService()->isLoggedIn());
}

// A sign-out removes every copy of the tokens, the older release's file with both in plain text
// included: the next start has nothing to copy back, and nobody is signed in.
TEST(FirebaseAuthServiceTest, SignOutRemovesTheOlderFileSoNoLaterStartSignsTheAccountBackIn)
{
    // Both passes begin with the older file's account signed in. The second puts a new sign-in
    // over it first, so the sign-out has to clear the older file in either state.
    for (const bool migrated : {true, false}) {
        SCOPED_TRACE(migrated ? "the older file was copied over" : "signed in since, the older file still there");
        AccountsRig rig;
        writeJsonFile(rig.legacyFile(), QJsonObject{{"localId", "uid-old"}, {"email", "legacy@example.com"},
                                            {"idToken", "legacy-id"}, {"refreshToken", "legacy-refresh"}, {"expiresIn", "3600"}});
        auto service = rig.makeService();
        ASSERT_TRUE(service->isLoggedIn()) << "the older file's account";
        if (!migrated) {
            AuthOutcome outcome;
            service->signIn("ada@example.com", "secret", outcome.completion());
            ASSERT_TRUE(outcome.wait());
            service->waitForStorage();
        }
        service->signOut();
        service->waitForStorage();
        EXPECT_FALSE(QFile::exists(rig.userFile()));
        EXPECT_FALSE(QFile::exists(rig.legacyFile()));
        EXPECT_FALSE(rig.hasToken(FirebaseAuthService::idTokenAccount));
        EXPECT_FALSE(rig.hasToken(FirebaseAuthService::refreshTokenAccount));

        // Dropping the service and the cache leaves the files and the store as the new start's
        // sources, which is where a forgotten copy would turn up.
        service.reset();
        rig.keychain.resetCache();
        auto next = rig.makeService();
        EXPECT_FALSE(next->isLoggedIn());
        EXPECT_FALSE(next->authToken().has_value());
        EXPECT_FALSE(QFile::exists(rig.userFile())) << "nothing was copied back";
    }
}

// An account set while the restore is still running must not be overwritten by the one from the
// file.
TEST(FirebaseAuthServiceTest, ASignInDuringTheRestoreWins)
{
    AccountsRig rig;
    writeJsonFile(rig.userFile(), QJsonObject{{"localId", "uid-old"}, {"email", "old@example.com"},
                                      {"idToken", "old"}, {"refreshToken", "old"}, {"expiresIn", "1"}});
    // Built directly, because makeService would wait for the restore to finish and leave nothing
    // for the new account to overlap with.
    FirebaseAuthService service(rig.data.path(), &rig.keychain);
    User fresh;
    fresh.localId = "uid-new";
    fresh.email = "new@example.com";
    fresh.idToken = "new";
    service.setCurrentUser(fresh);
    // After this the restore is over, so the old account would show if it had been applied late.
    service.waitForStorage();
    EXPECT_EQ(service.currentUser()->email, "new@example.com");
}
