/*
 * Signs accounts in and up with the identity service, holds the current one in memory and keeps it
 * for the next start. On disk the account is split: a user file has the id, e-mail and expiry, the
 * key store has both tokens. Creation queues a restore on m_queue, where a sign-out's removal runs
 * too, while a sign-in is stored from the network reply's callback. m_mutex guards m_user and
 * m_generation; the generation rises at each sign-in or sign-out, so a slow restore can tell that
 * it is out of date. Changes are announced through AccountState after the lock is released.
 */
#include "accounts/FirebaseAuthService.h"

#include "accounts/AccountState.h"
#include "accounts/SecureAddress.h"
#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"
#include "core/PrivateStorage.h"
#include "core/StoredFile.h"
#include "platform/KeychainHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUrlQuery>

#include <atomic>
#include <cstdio>

namespace {
// Flushed at once, so the line is seen even when standard output is a pipe or a file and therefore
// buffered.
void printLine(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// A missing key and a value that is not text both give an empty string, so callers need one test
// for either.
QString textOf(const QJsonObject &object, const char *key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// The three texts the user file holds.
QJsonObject fileJson(const User &user)
{
    return QJsonObject{{"localId", user.localId}, {"email", user.email}, {"expiresIn", user.expiresIn}};
}

// Checks that the texts are there, not that they say anything: an empty e-mail passes.
bool hasFileTexts(const QJsonObject &object)
{
    return object.value("localId").isString() && object.value("email").isString() && object.value("expiresIn").isString();
}
} // namespace

namespace {
// Not owned: whoever sets it keeps the service alive while it is in use. Atomic, as shared() may
// be called from several threads.
std::atomic<FirebaseAuthService *> g_sharedOverride{nullptr};
}

FirebaseAuthService &FirebaseAuthService::shared()
{
    if (FirebaseAuthService *service = g_sharedOverride.load())
        return *service;
    static FirebaseAuthService service;
    return service;
}

// A null service brings back the built-in one. The views are told because the other service may
// hold another account.
void FirebaseAuthService::setShared(FirebaseAuthService *service)
{
    g_sharedOverride.store(service);
    AccountState::accountMayHaveChanged();
}

FirebaseAuthService::FirebaseAuthService(QString dataDirectory, KeychainHelper *keychain)
    : m_dataDirectory(dataDirectory.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                              : std::move(dataDirectory))
    , m_keychain(keychain)
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.quovell.auth")))
{
    // The key store may keep us waiting: never on the caller's (main) thread.
    m_queue->async([this] { restore(0); });
}

// Queued work captures this, so it has to finish before the members go.
FirebaseAuthService::~FirebaseAuthService()
{
    m_queue->waitIdle();
}

KeychainHelper &FirebaseAuthService::keychain() const
{
    return m_keychain ? *m_keychain : KeychainHelper::shared();
}

// In this class code 1 stands for an unusable reply or a refused address, code 2 for an error the
// service itself reported.
NetworkError FirebaseAuthService::authError(int code, const QString &description)
{
    NetworkError error;
    error.domain = errorDomain;
    error.code = code;
    error.description = description;
    return error;
}

// The table is searched for the whole code. Others are made readable instead:
// "OPERATION_NOT_ALLOWED" becomes "Operation Not Allowed".
QString FirebaseAuthService::friendlyErrorMessage(const QString &code)
{
    static const QHash<QString, QString> messages{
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
    if (const auto it = messages.constFind(code); it != messages.constEnd())
        return it.value();
    // Every blank-separated word: first letter upper case, the rest lower case.
    QStringList words = QString(code).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '));
    for (QString &word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}

// Sets either a user or an error in the result. The checks run from the outside in: transport,
// empty body, JSON syntax, object, reported error, and last the fields a session cannot do
// without.
FirebaseAuthService::Result FirebaseAuthService::readReply(const NetworkResult &result)
{
    Result out;
    // A refused request or an HTTP error: the body decides; a transport failure is passed on.
    if (result.error && !result.error->isHttpStatus()) {
        out.error = result.error;
        return out;
    }
    const QByteArray &body = result.response.body;
    if (body.isEmpty()) {
        out.error = authError(1, QStringLiteral("No data"));
        return out;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError) {
        NetworkError error;
        error.domain = QStringLiteral("JSON");
        error.code = int(parse.error);
        error.description = parse.errorString();
        out.error = error;
        return out;
    }
    if (!doc.isObject()) {
        out.error = authError(1, QStringLiteral("No data"));
        return out;
    }
    const QJsonObject object = doc.object();
    if (object.contains(QLatin1String("error"))) {
        // An "error" that is no object reads as an empty one, so its message is not text and the
        // general wording is used.
        const QJsonValue message = object.value("error").toObject().value("message");
        out.error = authError(2, message.isString() ? friendlyErrorMessage(message.toString()) : QStringLiteral("Sign-in failed"));
        return out;
    }
    User user;
    user.localId = textOf(object, "localId");
    user.email = textOf(object, "email");
    user.idToken = textOf(object, "idToken");
    user.refreshToken = textOf(object, "refreshToken");
    user.expiresIn = textOf(object, "expiresIn");
    // The id and the ID token are required; a missing e-mail, refresh token or expiry just stays
    // empty.
    if (user.localId.isEmpty() || user.idToken.isEmpty()) {
        out.error = authError(1, QStringLiteral("No data"));
        return out;
    }
    out.user = user;
    return out;
}

void FirebaseAuthService::signIn(const QString &email, const QString &password, Completion completion,
    std::function<void()> storing)
{
    send(QStringLiteral("accounts:signInWithPassword"), email, password, std::move(completion), std::move(storing));
}

void FirebaseAuthService::signUp(const QString &email, const QString &password, Completion completion,
    std::function<void()> storing)
{
    send(QStringLiteral("accounts:signUp"), email, password, std::move(completion), std::move(storing));
}

// Shared by sign-in and sign-up, which differ in the action alone. On success the order is:
// account in memory, views told, storing called, tokens and file saved, completion called. The
// completion thus comes after the slow key store work, and storing lets a caller show that this
// work has begun.
void FirebaseAuthService::send(const QString &action, const QString &email, const QString &password,
    Completion completion, std::function<void()> storing)
{
    // The identity address already ends in "/v1".
    QUrl url = Config::join(Config::identityURL(), action);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("key"), Config::identityApiKey());
    url.setQuery(query);
    // Tested before the request with the password is built, so a refused address receives nothing.
    // The printed line names scheme and host but not the whole address, whose query holds the API
    // key.
    if (!SecureAddress::allowsCredentials(url)) {
        printLine(QStringLiteral("❌ Identity service address refused: credentials are not sent over \"")
            + url.scheme() + QStringLiteral("\" to ") + url.host());
        Dispatch::global([completion = std::move(completion)] {
            completion(Result{std::nullopt, authError(1, QStringLiteral("Insecure identity service address"))});
        });
        return;
    }
    // returnSecureToken asks for the tokens; readReply turns down a reply without an ID token.
    NetworkRequest request = NetworkRequest::postJSON(url,
        QJsonObject{{"email", email}, {"password", password}, {"returnSecureToken", true}}, requestTimeout);
    request.maxReplyBytes = maxReplyBytes;
    NetworkSession::shared().send(request,
        [this, completion = std::move(completion), storing = std::move(storing)](const NetworkResult &result) {
            Result out = readReply(result);
            if (out.user) {
                {
                    // The lock ends before the views are told: on the main thread
                    // accountMayHaveChanged refreshes at once, and that calls currentUser, which
                    // takes m_mutex itself.
                    std::lock_guard lock(m_mutex);
                    m_user = out.user;
                    ++m_generation;
                }
                AccountState::accountMayHaveChanged();
                if (storing)
                    storing();
                // A sign-in asks the key store again, also one that refused earlier.
                keychain().askAgain();
                QString keyStoreError;
                save(*out.user, &keyStoreError);
                if (!keyStoreError.isEmpty()) {
                    printLine(QStringLiteral("⚠️ Signed in, but the key store did not keep the sign-in: ") + keyStoreError);
                    // The user stays in the result beside this text: the sign-in holds for this
                    // run even though the key store did not keep it.
                    out.storeError = keyStoreError;
                }
            }
            completion(out);
        });
}

// Returns a copy made under the lock, so the caller can read it while another thread signs in or
// out.
std::optional<User> FirebaseAuthService::currentUser() const
{
    std::lock_guard lock(m_mutex);
    return m_user;
}

std::optional<QString> FirebaseAuthService::authToken() const
{
    std::lock_guard lock(m_mutex);
    if (!m_user)
        return std::nullopt;
    return m_user->idToken;
}

// Takes an account without asking the service. It is current even when false comes back, which
// means that the user file was not written.
bool FirebaseAuthService::setCurrentUser(const User &user)
{
    {
        std::lock_guard lock(m_mutex);
        m_user = user;
        ++m_generation;
    }
    AccountState::accountMayHaveChanged();
    return save(user);
}

// The account is gone from memory at once, while the stored copy goes later on m_queue. A restore
// still running there finishes first, so whatever it wrote is removed as well, and the raised
// generation stops it from setting its user.
void FirebaseAuthService::signOut()
{
    {
        std::lock_guard lock(m_mutex);
        m_user.reset();
        ++m_generation;
    }
    AccountState::accountMayHaveChanged();
    m_queue->async([this] { forgetStored(); });
}

// The constructor queued the restore before anything else could be queued, so fn runs after it, on
// the queue and not on the caller's thread.
void FirebaseAuthService::whenRestored(std::function<void()> fn)
{
    m_queue->async(std::move(fn));
}

// Blocks until the queued work is done, that is the restore and any sign-out's removal. Saving is
// not part of it: save runs on its caller's thread.
void FirebaseAuthService::waitForStorage()
{
    m_queue->waitIdle();
}

// Also makes the folder, so a write can follow directly. Empty when there is no data directory,
// which callers take as nothing to read or store.
QString FirebaseAuthService::resolveUserFilePath() const
{
    if (m_dataDirectory.isEmpty())
        return {};
    const QDir root(m_dataDirectory);
    PrivateStorage::makeFolder(root.filePath(appSupportDir));
    return root.filePath(appSupportDir + QLatin1Char('/') + authFilename);
}

QString FirebaseAuthService::legacyUserFilePath() const
{
    if (m_dataDirectory.isEmpty())
        return {};
    return QDir(m_dataDirectory).filePath(legacyAppSupportDir + QLatin1Char('/') + authFilename);
}

// Returns whether the user file was written; the key store's refusal is told through keyStoreError
// alone. Without a data directory neither is touched.
bool FirebaseAuthService::save(const User &user, QString *keyStoreError)
{
    const QString path = resolveUserFilePath();
    if (path.isEmpty())
        return false;
    const bool written = writeUserFile(path, user);
    QString error;
    // The second token is not tried after the first was refused, so error describes the first
    // refusal.
    const bool kept = keychain().save(user.idToken.toUtf8(), idTokenAccount, &error)
        && keychain().save(user.refreshToken.toUtf8(), refreshTokenAccount, &error);
    if (!kept && keyStoreError)
        *keyStoreError = error.isEmpty() ? QStringLiteral("the key store did not answer") : error;
    return written;
}

void FirebaseAuthService::forgetStored()
{
    const QString path = resolveUserFilePath();
    if (!path.isEmpty())
        QFile::remove(path);
    // The older release's file holds both tokens in plain text, and a start without the current
    // file would sign its account back in: a sign-out removes it as well.
    const QString legacy = legacyUserFilePath();
    // exists() follows links and says no for one whose target is gone; isSymLink catches that
    // case, and remove then deletes the link itself.
    if (!legacy.isEmpty() && (QFileInfo::exists(legacy) || QFileInfo(legacy).isSymLink()) && !QFile::remove(legacy))
        printLine(QStringLiteral("⚠️ Signed out, but the older account file could not be removed: ") + legacy);
    // The tokens go at a sign-out, also from a key store that refused earlier.
    keychain().askAgain();
    keychain().remove(idTokenAccount);
    keychain().remove(refreshTokenAccount);
}

namespace {
// The user file's object when it holds the three texts; an unreadable one is set aside.
QJsonObject readUserFile(const QString &path)
{
    QJsonObject object;
    StoredFile::read(path, StoredFile::userFileLimit, [&object](const QByteArray &bytes) {
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        if (!doc.isObject() || !hasFileTexts(doc.object()))
            return false;
        object = doc.object();
        return true;
    });
    return object;
}

// Both tokens must be there: a file with just one is treated like a file without any, and the key
// store is asked.
bool hasFileTokens(const QJsonObject &object)
{
    return object.value("idToken").isString() && object.value("refreshToken").isString();
}
} // namespace

// Builds the account from a file's object, with the tokens from the file if it has both, otherwise
// from the key store. inKeyStore tells restore whether the plain text copies may go. The path
// serves the warning only.
std::optional<FirebaseAuthService::Restored> FirebaseAuthService::userFrom(const QJsonObject &object, const QString &path)
{
    Restored restored;
    User &user = restored.user;
    user.localId = object.value("localId").toString();
    user.email = object.value("email").toString();
    user.expiresIn = object.value("expiresIn").toString();
    if (!hasFileTokens(object)) {
        const auto idToken = keychain().load(idTokenAccount);
        const auto refreshToken = keychain().load(refreshTokenAccount);
        // One token without the other does not make a session, so nobody is signed in.
        if (!idToken || !refreshToken)
            return std::nullopt;
        user.idToken = QString::fromUtf8(*idToken);
        user.refreshToken = QString::fromUtf8(*refreshToken);
        restored.inKeyStore = true;
        return restored;
    }
    // A file with the tokens in it (an older release's): they move to the key store and leave it.
    user.idToken = object.value("idToken").toString();
    user.refreshToken = object.value("refreshToken").toString();
    QString error;
    restored.inKeyStore = keychain().save(user.idToken.toUtf8(), idTokenAccount, &error)
        && keychain().save(user.refreshToken.toUtf8(), refreshTokenAccount, &error);
    if (!restored.inKeyStore)
        // Signed in for this run; the file stays, the user's alone, and is tried again at the next start.
        printLine(QStringLiteral("⚠️ The key store did not take the sign-in kept in %1; tried again at the next start: %2")
                      .arg(path, error.isEmpty() ? QStringLiteral("the key store did not answer") : error));
    return restored;
}

// fileJson leaves the tokens out, so writing over a file that had them is what removes them from
// it.
bool FirebaseAuthService::writeUserFile(const QString &path, const User &user)
{
    return StoredFile::write(path, QJsonDocument(fileJson(user)).toJson(QJsonDocument::Compact));
}

// rmdir refuses a folder that still has something in it, so other files there are left alone.
void FirebaseAuthService::removeLegacyFile(const QString &legacy)
{
    if (!QFile::remove(legacy)) {
        printLine(QStringLiteral("⚠️ The older account file could not be removed: ") + legacy);
        return;
    }
    // Its folder goes too once nothing else is left in it.
    QDir().rmdir(QFileInfo(legacy).absolutePath());
}

// Runs on m_queue. It looks in the current file first, then in the older one, moves plain text
// tokens to the key store where it can, and sets the user if nothing happened meanwhile.
void FirebaseAuthService::restore(quint64 generation)
{
    const QString path = resolveUserFilePath();
    if (path.isEmpty())
        return;
    // The tokens are settled once they are in the key store and the current file names the account
    // without them.
    bool settled = false;
    std::optional<Restored> restored;
    const QJsonObject current = readUserFile(path);
    if (!current.isEmpty()) {
        // A file an earlier release wrote with the umask's mode becomes the user's alone.
        PrivateStorage::keepPrivate(path);
        restored = userFrom(current, path);
        // A file without tokens needs no rewrite. One with them is rewritten after the key store
        // has taken them; if that write fails, settled stays false and the older file is kept.
        settled = restored && restored->inKeyStore && (!hasFileTokens(current) || writeUserFile(path, restored->user));
    }
    // The older release's file (both tokens in plain text) is read when the current one signs nobody
    // in, and removed once the tokens are settled.
    const QString legacy = legacyUserFilePath();
    if (QFileInfo::exists(legacy)) {
        PrivateStorage::keepPrivate(legacy);
        // When the current file already gave an account the older one is not read, yet it is still
        // removed below if the tokens are settled.
        if (!restored) {
            const QJsonObject older = readUserFile(legacy);
            if (!older.isEmpty()) {
                restored = userFrom(older, legacy);
                // The current file did not sign anyone in, so it is written here before the older
                // file may go; otherwise the next start would find no account.
                settled = restored && restored->inKeyStore && writeUserFile(path, restored->user);
            }
        }
        if (settled)
            removeLegacyFile(legacy);
    }
    if (!restored)
        return;
    {
        std::lock_guard lock(m_mutex);
        // A sign-in or sign-out since creation (generation 0) wins over the saved account.
        if (m_generation != generation)
            return;
        m_user = restored->user;
    }
    // Outside the lock, as everywhere the user changes.
    AccountState::accountMayHaveChanged();
}
