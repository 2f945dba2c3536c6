/*
 * Fetches a package and installs it as a chain of asynchronous steps. downloadPackage() streams
 * the reply into m_packageFile, downloadFinished() judges what arrived, and installPackage(),
 * called by the owner after the downloaded report, runs the installer. m_reply marks the download
 * under way: callbacks compare it with the reply they were made for and ignore a stale one. Each
 * ending goes through finish(), which deletes the package, unless the installer did not start,
 * before it tells the owner. Callbacks wrapped in guarded() do nothing once this object is gone.
 */
#include "runtime/DockerPackageInstaller.h"

#include "runtime/DockerASRService.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>

DockerPackageInstaller::DockerPackageInstaller(DockerASRService &service, Reports reports)
    : m_service(service)
    , m_reports(std::move(reports))
{
}

DockerPackageInstaller::~DockerPackageInstaller()
{
    for (const Timer &t : {m_downloadTimeout, m_idleTimeout})
        if (t)
            t->invalidate();
    // abort() emits finished at once, and m_alive still lives while this body runs, so guarded()
    // would let the call through. Disconnecting first keeps downloadFinished() from running during
    // destruction.
    if (m_reply) {
        m_reply->disconnect();
        m_reply->abort();
        m_reply->deleteLater();
    }
}

QUrl DockerPackageInstaller::packageURL(const DockerSettings &settings, const QString &architecture)
{
    QUrl url = settings.dockerDownloadSite;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/linux/main/%1/docker-desktop-%1.deb").arg(architecture));
    return url;
}

bool DockerPackageInstaller::isAcceptableDownloadURL(const QUrl &url, bool allowLoopbackHttp)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() == QLatin1String("http") && allowLoopbackHttp) {
        const QHostAddress host(url.host());
        return host.isLoopback();
    }
    return false;
}

void DockerPackageInstaller::log(const QString &line)
{
    if (m_reports.log)
        m_reports.log(line);
}

void DockerPackageInstaller::finish(Outcome outcome, const QString &line)
{
    // The line is logged before the owner hears of the end. An empty line means that the reason
    // was logged earlier, as for installFailed.
    if (!line.isEmpty())
        log(line);
    if (outcome != Outcome::installerNotStarted)
        removePackage();
    // The owner may destroy this object from the report: nothing of it is touched afterwards.
    const auto finished = m_reports.finished;
    const QString path = m_packagePath;
    if (finished)
        finished(outcome, outcome == Outcome::installerNotStarted ? path : QString());
}

void DockerPackageInstaller::removePackage()
{
    // The file is closed before QTemporaryDir's destructor deletes the folder with its content.
    // With no download held, both resets do nothing.
    m_packageFile.reset();
    m_packageDir.reset();
}

void DockerPackageInstaller::downloadPackage()
{
    const DockerSettings &s = m_service.settings();
    const QString machine = s.machineName();
    const QString arch = DockerSettings::debianArchitecture(machine);
    if (arch.isEmpty()) {
        finish(Outcome::unavailable, QStringLiteral("❌ Docker Desktop is not available for this machine (%1)").arg(machine));
        return;
    }
    if (m_reports.downloading)
        m_reports.downloading(arch);
    const QUrl url = packageURL(s, arch);
    if (!isAcceptableDownloadURL(url, s.allowLoopbackHttp)) {
        finish(Outcome::unavailable, QStringLiteral("❌ Invalid download URL"));
        return;
    }

    // A private folder: the package never lies under a guessable name in a shared place.
    m_packageDir = std::make_unique<QTemporaryDir>();
    if (!m_packageDir->isValid()) {
        finish(Outcome::notSaved, QStringLiteral("❌ Could not save the package: ") + m_packageDir->errorString());
        return;
    }
    m_packagePath = m_packageDir->filePath(QStringLiteral("docker-desktop-%1.deb").arg(arch));
    m_packageFile = std::make_unique<QFile>(m_packagePath);
    if (!m_packageFile->open(QIODevice::WriteOnly)) {
        finish(Outcome::notSaved, QStringLiteral("❌ Could not save the package: ") + m_packageFile->errorString());
        return;
    }
    // Reasons and byte count belong to one download; left over from an earlier one, they would
    // make downloadFinished() misjudge this one.
    m_downloadFailure.clear();
    m_writeFailure.clear();
    m_received = 0;

    QNetworkRequest request(url);
    // Redirects are followed only to addresses at least as safe as the one asked for.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_service.network().get(request);
    m_reply = reply;
    const double idle = s.installerIdleTimeout;
    const double total = s.installerDownloadTimeout;
    // Cuts off this download alone: once m_reply has moved on, a late timer finds another reply
    // and returns. The first reason is kept, and it is stored before abort(), because abort()
    // emits finished synchronously and downloadFinished() reads it there.
    auto abortWith = guarded([this, reply](const QString &why) {
        if (m_reply != reply)
            return;
        if (m_downloadFailure.isEmpty())
            m_downloadFailure = why;
        reply->abort();
    });
    auto stalled = [abortWith, idle] { abortWith(QStringLiteral("No data received for %1 s").arg(idle)); };
    // This timer is set once and never extended, while the idle timer starts anew with each chunk.
    // With limits of 120 s and 3600 s, a server sending a little every 100 s passes the idle check
    // but is still stopped after an hour.
    m_downloadTimeout = Scheduler::shared().after(total,
        [abortWith, total] { abortWith(QStringLiteral("Not finished within %1 s").arg(total)); });
    m_idleTimeout = Scheduler::shared().after(idle, stalled);

    QObject::connect(reply, &QNetworkReply::readyRead, reply, guarded([this, reply, stalled, idle] {
        if (m_reply != reply || !m_packageFile || !m_writeFailure.isEmpty())
            return;
        const QByteArray chunk = reply->readAll();
        // A short write, or -1, counts as failed. The reason is stored before abort() for
        // downloadFinished() to report, and the return must follow at once, since the owner may
        // have destroyed this object during abort().
        if (m_packageFile->write(chunk) != chunk.size()) {
            m_writeFailure = m_packageFile->errorString();
            reply->abort();
            return;
        }
        m_received += chunk.size();
        if (m_idleTimeout)
            m_idleTimeout->invalidate();
        m_idleTimeout = Scheduler::shared().after(idle, stalled);
    }));
    QObject::connect(reply, &QNetworkReply::finished, reply, guarded([this, reply] {
        if (m_reply == reply)
            downloadFinished();
    }));
}

void DockerPackageInstaller::downloadFinished()
{
    // Clearing m_reply first makes callbacks of this download return early. deleteLater() leaves
    // the reply readable for the rest of this method.
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    for (const Timer &t : {m_downloadTimeout, m_idleTimeout})
        if (t)
            t->invalidate();

    QString writeFailure = m_writeFailure;
    if (writeFailure.isEmpty() && reply->error() == QNetworkReply::NoError && m_downloadFailure.isEmpty()) {
        // Bytes that arrived after the last readyRead are still in the reply; without this read
        // the file would lack its end.
        const QByteArray rest = reply->readAll();
        if (m_packageFile->write(rest) != rest.size())
            writeFailure = m_packageFile->errorString();
        m_received += rest.size();
    }
    // QFile buffers its writes, so a full disk may show only here, after every write() seemed to
    // succeed.
    if (writeFailure.isEmpty() && !m_packageFile->flush())
        writeFailure = m_packageFile->errorString();
    m_packageFile->close();

    // The attribute is invalid when no HTTP response came, as with a refused connection; that case
    // falls through to the network error below.
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttr.toInt();
    // The order of the checks picks the message. A time-out ended in abort(), so the reply's own
    // error would only say that the operation was canceled; the stored reason goes first.
    if (!m_downloadFailure.isEmpty()) {
        finish(Outcome::downloadFailed, QStringLiteral("❌ Download failed: ") + m_downloadFailure);
        return;
    }
    // An error page is not a package.
    if (statusAttr.isValid() && (status < 200 || status > 299)) {
        finish(Outcome::downloadFailed, QStringLiteral("❌ Download failed: HTTP %1").arg(status));
        return;
    }
    // Checked before the reply's error for the same reason: a failed write aborts the reply, and
    // would otherwise be reported as a failed download.
    if (!writeFailure.isEmpty()) {
        finish(Outcome::notSaved, QStringLiteral("❌ Could not save the package: ") + writeFailure);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        finish(Outcome::downloadFailed, QStringLiteral("❌ Download failed: ") + reply->errorString());
        return;
    }
    if (m_received == 0) {
        finish(Outcome::notSaved, QStringLiteral("❌ Download returned no file"));
        return;
    }
    const QVariant lengthAttr = reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 expected = lengthAttr.isValid() ? lengthAttr.toLongLong() : -1;
    // Without a Content-Length header expected is -1 and the check is skipped. With a header of
    // 5000 and 4000 bytes received, the download is refused as incomplete.
    if (expected >= 0 && expected != m_received) {
        finish(Outcome::downloadFailed,
            QStringLiteral("❌ Download failed: incomplete download (%1 of %2 bytes)").arg(m_received).arg(expected));
        return;
    }
    // Whole megabytes, rounded down: 524288000 bytes log as "500 MB", while anything under 1048576
    // bytes or of unknown length logs as "complete".
    const qint64 mb = expected > 0 ? expected / 1048576 : 0;
    log(QStringLiteral("✅ Downloaded %1 (%2)")
            .arg(QFileInfo(m_packagePath).fileName(), mb < 1 ? QStringLiteral("complete") : QStringLiteral("%1 MB").arg(mb)));
    if (m_reports.downloaded)
        m_reports.downloaded(m_packagePath);
}

void DockerPackageInstaller::installPackage(const QString &packagePath)
{
    m_packagePath = packagePath;
    const DockerSettings &s = m_service.settings();
    // With the default settings this runs pkexec apt-get install -y followed by the package path.
    // The path is absolute, so apt-get takes it for a file and not for a package name.
    m_service.runCommand(s.installerProgram, s.installerArguments + QStringList{packagePath},
        guarded([this](int exitCode, const QString &output, const QString &error) {
            const QString program = m_service.settings().installerProgram;
            // Both conditions are needed: -1 with an executable program in place is handled below
            // as an ordinary failure, and the package is then deleted.
            if (exitCode == -1 && !QFileInfo(program).isExecutable()) {
                // Nothing was installed: the package stays for the user to install by hand.
                finish(Outcome::installerNotStarted, QStringLiteral("❌ Failed to install the package: ") + error);
                return;
            }
            removePackage();
            if (exitCode == 0) {
                finish(Outcome::installed, QStringLiteral("✅ Docker Desktop installed"));
                return;
            }
            // The error stream is preferred, then the normal output; if both are blank, the exit
            // code stands in, as "exit code 100".
            QString reason = error.trimmed().isEmpty() ? output.trimmed() : error.trimmed();
            if (reason.isEmpty())
                reason = QStringLiteral("exit code %1").arg(exitCode);
            log(QStringLiteral("❌ Installation failed: ") + reason);
            // The owner gets installFailed only after the clean-up, so a retry does not start
            // while a purge is running.
            removePartialInstallation(guarded([this] { finish(Outcome::installFailed); }));
        }),
        s.installTimeout);
}

void DockerPackageInstaller::removePartialInstallation(std::function<void()> then)
{
    // A package that apt left unpacked or half-configured is purged, so a failed install leaves nothing.
    const DockerSettings &s = m_service.settings();
    // Prints the dpkg state, such as "install ok half-configured" or "unknown ok not-installed".
    // The last word decides, and a failed query counts as nothing to remove.
    m_service.runCommand(s.packageQueryProgram, {QStringLiteral("-W"), QStringLiteral("-f=${Status}"), s.packageName},
        guarded([this, then = std::move(then)](int exitCode, const QString &output, const QString &) {
            const QString state = output.trimmed();
            if (exitCode != 0 || state.isEmpty() || state.endsWith(QLatin1String("not-installed"))) {
                then();
                return;
            }
            const DockerSettings &s = m_service.settings();
            log(QStringLiteral("🧹 Removing the incomplete Docker Desktop installation..."));
            // The purge's result is ignored, because the installation has failed either way. The
            // continuation needs no guard here: installPackage() already wrapped it.
            m_service.runCommand(s.installerProgram, s.purgeArguments + QStringList{s.packageName},
                [then](int, const QString &, const QString &) { then(); }, s.installTimeout);
        }),
        s.lookupTimeout);
}
