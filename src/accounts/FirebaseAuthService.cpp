#include "accounts/FirebaseAuthService.h"

#include "core/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

FirebaseAuthService &FirebaseAuthService::shared()
{
    static FirebaseAuthService service;
    return service;
}

QString FirebaseAuthService::defaultUserFilePath()
{
    // The support folder named after the bundle identifier.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/com.quovell.vesk/user.json";
}

FirebaseAuthService::FirebaseAuthService(QString userFilePath)
    : m_path(std::move(userFilePath))
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    QString error;
    if (doc.isObject())
        m_user = User::fromJson(doc.object(), &error);
    if (!m_user)
        Logger::shared().log("Auth", LogLevel::warning, "⚠️ Stored user file not readable: " + error);
}

std::optional<User> FirebaseAuthService::currentUser() const
{
    std::lock_guard lock(m_mutex);
    return m_user;
}

bool FirebaseAuthService::setCurrentUser(const User &user)
{
    {
        std::lock_guard lock(m_mutex);
        m_user = user;
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    // Tokens are credentials: the file is the user's alone.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact));
    return file.commit();
}

void FirebaseAuthService::signOut()
{
    {
        std::lock_guard lock(m_mutex);
        m_user.reset();
    }
    QFile::remove(m_path);
}
