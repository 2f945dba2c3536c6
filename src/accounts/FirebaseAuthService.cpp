#include "accounts/FirebaseAuthService.h"

#include "core/Logger.h"
#include "core/StoredFile.h"

#include <QFile>
#include <QJsonDocument>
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
    QString error;
    StoredFile::read(m_path, StoredFile::userFileLimit, [this, &error](const QByteArray &bytes) {
        QJsonParseError parse;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
        if (parse.error == QJsonParseError::NoError && doc.isObject())
            m_user = User::fromJson(doc.object(), &error);
        else
            error = parse.errorString();
        if (!m_user)
            Logger::shared().log("Auth", LogLevel::warning, "⚠️ Stored user file not readable: " + error);
        return m_user.has_value();
    });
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
    // Tokens are credentials: the file is the user's alone.
    return StoredFile::write(m_path, QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact), nullptr,
        int(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

void FirebaseAuthService::signOut()
{
    {
        std::lock_guard lock(m_mutex);
        m_user.reset();
    }
    QFile::remove(m_path);
}
