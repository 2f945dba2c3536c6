/*
 * Gives the account tests a private environment and a way to wait for a sign-in. AccountsRig joins
 * a temporary folder with fake services, and makeService starts the real service on them;
 * AuthOutcome records what a completion got and on which thread. Tests seed files and tokens
 * before makeService, because the restore runs at start.
 */
#pragma once

#include "accounts/FirebaseAuthService.h"
#include "core/Dispatch.h"
#include "platform/KeychainHelper.h"
#include "support/FakeIdentityService.h"
#include "support/FakeKeyStore.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <mutex>

// A data folder, key store and identity service of the test's own.
struct AccountsRig {
    QTemporaryDir data;
    FakeKeyStore store;
    // Holds a pointer to store, which therefore has to be declared before it.
    KeychainHelper keychain{&store};
    FakeIdentityService identity;

    std::unique_ptr<FirebaseAuthService> makeService()
    {
        auto service = std::make_unique<FirebaseAuthService>(data.path(), &keychain);
        // Waits for the restore, so tests can check its result at once.
        service->waitForStorage();
        return service;
    }
    QString userFile() const { return data.filePath("com.quovell.quovell/firebase_user.json"); }
    QString legacyFile() const { return data.filePath("com.quovell.vesk/firebase_user.json"); }
    bool hasToken(const QString &account) const { return store.contains(KeychainHelper::service, account); }
    QByteArray token(const QString &account) const { return store.value(KeychainHelper::service, account); }
};

// What a sign-in's completion received, and how.
struct AuthOutcome {
    std::mutex mutex;
    std::atomic<int> calls{0};
    std::atomic<bool> onMain{false};
    FirebaseAuthService::Result result;

    FirebaseAuthService::Completion completion()
    {
        // Captures this, so the outcome must live until the completion has run.
        return [this](const FirebaseAuthService::Result &r) {
            {
                std::lock_guard lock(mutex);
                result = r;
            }
            onMain = onMain || Dispatch::isMainThread();
            // Counted last: whoever sees a call in wait also sees the result and onMain set before
            // it.
            ++calls;
        };
    }
    bool wait() { return waitUntil([this] { return calls.load() > 0; }); }
};

inline QJsonObject readJsonFile(const QString &path)
{
    QFile f(path);
    // A missing file reads as an empty object.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

inline void writeJsonFile(const QString &path, const QJsonObject &json)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(QJsonDocument(json).toJson());
}
