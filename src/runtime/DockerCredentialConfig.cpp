/*
 * Removes a credsStore entry whose helper program cannot be found. fix() reads and parses the
 * whole file, returns early with noFile or untouched when there is nothing to repair, and
 * otherwise saves the original bytes as a backup before it replaces the configuration. The other
 * keys keep their values.
 */
#include "runtime/DockerCredentialConfig.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

DockerCredentialConfig::DockerCredentialConfig(QString path, HelperLookup lookup)
    : m_path(std::move(path))
    , m_lookup(std::move(lookup))
{
}

namespace {

// QSaveFile writes to a temporary file that takes the target's place at commit(), so a failure at
// an earlier step leaves the old file as it was. error must not be null.
bool saveAtomically(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions, QString *error)
{
    QSaveFile file(path);
    // Set before a byte is written: the file may hold credentials.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(permissions) || file.write(bytes) != bytes.size()
        || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

// write and log are called without a test, so neither may be empty.
DockerCredentialConfig::Outcome DockerCredentialConfig::fix(const LineSink &write, const LineSink &log)
{
    if (m_path.isEmpty() || !QFileInfo::exists(m_path))
        return Outcome::noFile;
    const QString failure = QStringLiteral("⚠️ Could not fix Docker config: ");

    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        write(failure + file.errorString());
        return Outcome::failed;
    }
    const QByteArray original = file.readAll();
    // The backup and the fixed file are no more readable than the original.
    const QFileDevice::Permissions permissions = file.permissions();
    file.close();

    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(original, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        write(failure + parseError.errorString());
        return Outcome::failed;
    }
    if (!doc.isObject())
        return Outcome::untouched;
    QJsonObject config = doc.object();
    const QJsonValue store = config.value(QStringLiteral("credsStore"));
    if (!store.isString() || store.toString().isEmpty())
        return Outcome::untouched;

    // A store "desktop" means the program "docker-credential-desktop". Without a lookup function
    // the helper counts as missing.
    const QString helper = QStringLiteral("docker-credential-") + store.toString();
    if (m_lookup && m_lookup(helper))
        return Outcome::untouched;

    write(QStringLiteral("⚠️ Fixing Docker config: removing missing credential helper '") + helper + QStringLiteral("'"));
    log(QStringLiteral("Fixing Docker credential config..."));
    config.remove(QStringLiteral("credsStore"));
    // Object keys come out sorted.
    const QByteArray fixed = QJsonDocument(config).toJson(QJsonDocument::Indented);
    QString error;
    // The order matters: if the backup cannot be saved, || stops there and the configuration is
    // not touched. An earlier backup is replaced.
    if (!saveAtomically(backupPath(m_path), original, permissions, &error)
        || !saveAtomically(m_path, fixed, permissions, &error)) {
        write(failure + error);
        return Outcome::failed;
    }
    write(QStringLiteral("✅ Docker config fixed"));
    log(QStringLiteral("Docker config updated"));
    return Outcome::fixed;
}
