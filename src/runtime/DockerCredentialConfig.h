#pragma once

#include <QString>

#include <functional>

// The docker client configuration (~/.docker/config.json): a "credsStore" naming a helper that is not
// installed makes every pull fail, so such an entry is removed. The file is replaced atomically and
// the previous content kept next to it as "config.json.bak".
class DockerCredentialConfig {
public:
    enum class Outcome { noFile, untouched, fixed, failed };
    // True when the helper program of that name is found on the search path.
    using HelperLookup = std::function<bool(const QString &helperName)>;
    using LineSink = std::function<void(const QString &)>;

    DockerCredentialConfig(QString path, HelperLookup lookup);

    // write: lines for the application log; log: lines for the visible log.
    Outcome fix(const LineSink &write, const LineSink &log);

    static QString backupPath(const QString &path) { return path + QStringLiteral(".bak"); }

private:
    QString m_path;
    HelperLookup m_lookup;
};
