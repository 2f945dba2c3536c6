#include "support/StubVideoSdk.h"

#include "calls/VideoCallPage.h"
#include "platform/WebViewFactory.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kScriptPath = QStringLiteral("/twilio-video.min.js");
const QString kEventsPath = QStringLiteral("/events");

QByteArray stubSource()
{
    static const QByteArray source = [] {
        QFile file(QStringLiteral(QUOVELL_TEST_SOURCE_DIR "/tests/support/StubVideoSdk.js"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return source;
}
} // namespace

StubVideoSdk::StubVideoSdk()
{
    Q_ASSERT(!stubSource().isEmpty());
    m_peer.route("GET", kScriptPath, [this](const CapturedRequest &) { return reply(); });
    m_peer.route("POST", kEventsPath, FakeReply::text("", 204));
}

StubVideoSdk::~StubVideoSdk()
{
    // The installed maker captures this object, so it has to leave the factory before the object
    // goes.
    if (m_installed)
        WebViewFactory::setMaker({});
    // Stopped here rather than by the member's own destructor: m_peer is declared first and so
    // destroyed last, after the mutex and settings its script route reads.
    m_peer.stop();
}

FakeReply StubVideoSdk::reply() const
{
    std::lock_guard lock(m_mutex);
    if (m_missing)
        return FakeReply::text("not found", 404);
    QJsonObject config{{"participants", m_participants}, {"reportUrl", m_peer.url(kEventsPath).toString()}};
    if (!m_rejectJoin.isEmpty())
        config.insert("rejectJoin", m_rejectJoin);
    // The configuration goes in front of the stub's source, so stubConfig is already set when the
    // rest of the script runs.
    const QByteArray prelude = "var stubConfig = " + QJsonDocument(config).toJson(QJsonDocument::Compact) + ";\n";
    return FakeReply::text(prelude + stubSource(), 200, "application/javascript");
}

WebView::Options StubVideoSdk::options(WebView::Options base) const
{
    base.requestRedirects.insert(QUrl(VideoCallPage::sdkURL), m_peer.url(kScriptPath));
    return base;
}

void StubVideoSdk::installInFactory()
{
    m_installed = true;
    WebViewFactory::setMaker([this](const WebView::Options &asked) { return WebViewFactory::createFromModule(options(asked)); });
}

void StubVideoSdk::rejectJoin(const QString &message)
{
    std::lock_guard lock(m_mutex);
    m_rejectJoin = message;
}

void StubVideoSdk::setMissing(bool missing)
{
    std::lock_guard lock(m_mutex);
    m_missing = missing;
}

void StubVideoSdk::addParticipant(const QString &identity, const QStringList &kinds)
{
    std::lock_guard lock(m_mutex);
    m_participants.append(QJsonObject{{"identity", identity}, {"kinds", QJsonArray::fromStringList(kinds)}});
}

QStringList StubVideoSdk::events() const
{
    QStringList out;
    for (const CapturedRequest &request : m_peer.requests(kEventsPath))
        out << QString::fromUtf8(request.body);
    return out;
}

int StubVideoSdk::scriptRequests() const
{
    return m_peer.requestCount(kScriptPath);
}

std::optional<QJsonValue> StubVideoSdk::evaluate(WebView &view, const QString &expression, int timeoutMs)
{
    static int probes = 0;
    // A new number for each call keeps a title left by an earlier probe from passing as this
    // answer, and the closing colon keeps "probe-1:" from matching "probe-12:".
    const QString marker = QStringLiteral("probe-%1:").arg(++probes);
    // Percent-encoded, so no character of the value is lost to the title's whitespace rules.
    view.runScript(QStringLiteral("(function () { var v; try { v = (%1); } catch (e) { v = {scriptError: String(e)}; } "
                                  "document.title = '%2' + encodeURIComponent(JSON.stringify(v === undefined ? null : v)); })();")
                       .arg(expression, marker));
    if (!waitUntil([&] { return view.title().startsWith(marker); }, timeoutMs))
        return std::nullopt;
    const QByteArray json = QByteArray::fromPercentEncoding(view.title().mid(marker.size()).toLatin1());
    // QJsonDocument takes only an array or object at the top level, so a bare value is wrapped: 5
    // is parsed as [5] and taken out again at index 0. An undefined result arrives as JSON null,
    // which differs from the nullopt of a timeout.
    const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]");
    if (!document.isArray() || document.array().isEmpty())
        return std::nullopt;
    return document.array().at(0);
}
