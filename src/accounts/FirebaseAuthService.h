#pragma once

#include "core/NetworkError.h"
#include "core/User.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class KeychainHelper;
struct NetworkResult;
class SerialQueue;

// Signs in and up with e-mail and password against the identity service and keeps the signed-in
// account. The file "firebase_user.json" holds "localId", "email" and "expiresIn"; the two tokens
// live in the key store. An older release's file (in "com.quovell.vesk", both tokens in it) is read
// when the current one signs nobody in; its tokens go to the key store and it is removed. The saved
// account is restored on the service's own queue after creation; readers on any thread take the
// current account without waiting. Every change of the account is told to AccountState, which the
// views follow.
class FirebaseAuthService {
public:
    static inline const QString errorDomain = QStringLiteral("Auth");
    static inline const QString authFilename = QStringLiteral("firebase_user.json");
    static inline const QString appSupportDir = QStringLiteral("com.quovell.quovell");
    static inline const QString legacyAppSupportDir = QStringLiteral("com.quovell.vesk");
    static inline const QString idTokenAccount = QStringLiteral("firebase_id_token");
    static inline const QString refreshTokenAccount = QStringLiteral("firebase_refresh_token");
    static constexpr double requestTimeout = 60.0;
    static constexpr qint64 maxReplyBytes = 256 * 1024;

    struct Result {
        std::optional<User> user;
        std::optional<NetworkError> error;
        // Signed in, but the key store did not keep the tokens: the sign-in lasts until quit.
        std::optional<QString> storeError{};
        bool ok() const { return user.has_value(); }
    };
    // Called once, never on the main queue.
    using Completion = std::function<void(const Result &)>;

    static FirebaseAuthService &shared();
    // Replaces the shared instance (tests); nullptr restores the process-wide one.
    static void setShared(FirebaseAuthService *service);
    // dataDirectory: the folder holding "com.quovell.quovell"; empty means the XDG data folder.
    // keychain: nullptr means KeychainHelper::shared().
    explicit FirebaseAuthService(QString dataDirectory = {}, KeychainHelper *keychain = nullptr);
    ~FirebaseAuthService();

    // `storing` runs (never on the main queue) once the identity service has answered and the
    // tokens go to the key store, which may wait for the desktop's unlock prompt.
    void signIn(const QString &email, const QString &password, Completion completion,
        std::function<void()> storing = {});
    void signUp(const QString &email, const QString &password, Completion completion,
        std::function<void()> storing = {});
    void signOut();

    std::optional<User> currentUser() const;
    bool isLoggedIn() const { return currentUser().has_value(); }
    std::optional<QString> authToken() const;
    // Keeps the account and saves it (file and key store) on the calling thread; false when the
    // file could not be written.
    bool setCurrentUser(const User &user);
    // Runs fn on the service's queue once the saved account has been looked for.
    void whenRestored(std::function<void()> fn);
    // Blocks until the restore, saves and removals queued so far have run (tests).
    void waitForStorage();

    // The user file's path (its folder made); empty without a folder.
    QString resolveUserFilePath() const;
    // Where an older release kept the user file, with both tokens in it.
    QString legacyUserFilePath() const;
    static QString friendlyErrorMessage(const QString &code);
    // The outcome of an identity service reply (the body decides, also of an HTTP error).
    static Result readReply(const NetworkResult &result);
    static NetworkError authError(int code, const QString &description);

private:
    void send(const QString &action, const QString &email, const QString &password, Completion completion,
        std::function<void()> storing);
    struct Restored {
        User user;
        bool inKeyStore = false; // the tokens are in the key store (they were, or were moved there)
    };
    // The account a user file names, its tokens from the file (moved to the key store) or from the
    // key store; nothing without both tokens.
    std::optional<Restored> userFrom(const QJsonObject &object, const QString &path);
    static bool writeUserFile(const QString &path, const User &user);
    static void removeLegacyFile(const QString &legacy);
    void restore(quint64 generation);
    // True when the user file was written; *keyStoreError tells why the key store kept no token.
    bool save(const User &user, QString *keyStoreError = nullptr);
    void forgetStored();
    KeychainHelper &keychain() const;

    QString m_dataDirectory;
    KeychainHelper *m_keychain;
    std::unique_ptr<SerialQueue> m_queue;
    mutable std::mutex m_mutex;
    std::optional<User> m_user;
    quint64 m_generation = 0;
};
