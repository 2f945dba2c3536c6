/*
 * Shows past sessions in a window of clickable cards, restores a chosen one into the view, and
 * sends a session's report by email. Cards are built from JSON objects that come from the session
 * manager's cache or are handed to renderSessionHistory. A click leads through loadSession, which
 * closes the window and resets the view, to loadFullSession, which fetches the session, and then
 * to applySession, which puts its use case, contact, files and feedback back. Network replies and
 * clicks can arrive after this object is gone, so callbacks that need it hold a weak reference to
 * m_self and do nothing once that has expired.
 */
#include "incall/RellumoSessionHistory.h"
#include "core/UserLocale.h"

#include "core/DeviceIdManager.h"
#include "core/Dispatch.h"
#include "core/Iso8601.h"
#include "core/Logger.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "design/LoadFailureNotice.h"
#include "design/WrappingLabel.h"
#include "incall/ClickableCard.h"
#include "incall/RLCompanionPanel.h"
#include "incall/RellumoBackendClient.h"
#include "incall/RellumoSessionFiles.h"
#include "incall/RellumoSessionManager.h"
#include "incall/RellumoSheets.h"
#include "incall/RellumoView.h"
#include "platform/Alerts.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

using RellumoSheets::label;

namespace {
// A missing key and a value that is not a string both give an empty string, so callers test
// isEmpty() for either case. A numeric id, for example, reads as empty.
QString text(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

// JSON numbers are doubles, so whole values are exact up to 2^53 and a fraction is cut off. A
// missing key or a number sent as a string, such as "5", gives 0.
qint64 number(const QJsonObject &o, const char *key)
{
    return qint64(o.value(QLatin1String(key)).toDouble());
}
} // namespace

// m_self is a small shared box holding the this pointer. It is released along with the object,
// which makes the weak references in pending callbacks fail to lock. A successful lock keeps the
// box alive, not the object itself.
RellumoSessionHistory::RellumoSessionHistory(RellumoView &view)
    : m_view(view), m_self(std::make_shared<RellumoSessionHistory *>(this))
{
}

RellumoSessionHistory::~RellumoSessionHistory()
{
    // Deletes at once instead of through deleteLater, taking the cards and their click handlers
    // along. A null m_window is fine here.
    delete m_window;
}

// Tries the sources in order: usable title, contact name, segment count, fixed text. With no title
// or name, a systemAudioCount of 3 and a microphoneCount of 2 give "Live Session (5 segments)",
// and two zero counts give "Rellumo Session".
QString RellumoSessionHistory::cardTitle(const QJsonObject &s)
{
    const QString title = text(s, "title").trimmed();
    // A title that contains one of these fragments counts as missing even if the rest of it reads
    // well, so the card falls through to the contact name.
    if (!title.isEmpty() && !title.contains(QLatin1String("<max")) && !title.contains(QLatin1String("no quotes")) &&
        !title.contains(QLatin1String("[your")))
        return title;
    const QString name = text(s, "contactName");
    if (!name.isEmpty())
        return QStringLiteral("Session with ") + name;
    const qint64 segments = number(s, "systemAudioCount") + number(s, "microphoneCount");
    if (segments >= 1)
        return QStringLiteral("Live Session (%1 segments)").arg(segments);
    return QStringLiteral("Rellumo Session");
}

// With both values present the result looks like "Name  <address>". With one of them, that one
// stands alone without brackets.
QString RellumoSessionHistory::contactLine(const QJsonObject &s)
{
    const QString name = text(s, "contactName");
    const QString email = text(s, "contactEmail");
    if (!name.isEmpty())
        return email.isEmpty() ? name : name + QStringLiteral("  <") + email + QLatin1Char('>');
    if (!email.isEmpty())
        return email;
    return QStringLiteral("No contact selected");
}

QString RellumoSessionHistory::metaLine(const QJsonObject &s)
{
    QString date;
    // The start time is converted to local time and written in the user's short format. If it is
    // missing or cannot be parsed, the date stays empty and the rest of the line is still built.
    if (const auto start = Iso8601::parseWithoutFraction(text(s, "startTime")))
        date = UserLocale::locale().toString(start->toLocalTime(), QLocale::ShortFormat);
    const qint64 ms = number(s, "totalDurationMs");
    // Whole seconds, rounded down: 65400 ms shows as "65s", while 999 ms or a missing duration
    // shows as a dash instead of "0s".
    const QString duration = ms < 1000 ? QStringLiteral("—") : QStringLiteral("%1s").arg(ms / 1000);
    // The two-string arg() fills %1 and %2 in one pass. Each later arg() takes the lowest marker
    // left, so the three counts must stay in the order %3, %4, %5.
    return QStringLiteral("🕒 %1  •  %2  •  %3 seg  •  🖥 %4  🎙 %5")
        .arg(date, duration)
        .arg(number(s, "transcriptCount"))
        .arg(number(s, "systemAudioCount"))
        .arg(number(s, "microphoneCount"));
}

// An empty result means the card shows no summary; createSessionCard relies on that to choose its
// layout. As with titles, one matching fragment discards the whole text.
QString RellumoSessionHistory::shownSummary(const QJsonObject &s)
{
    const QString summary = text(s, "summary").trimmed();
    if (summary.isEmpty() || summary.contains(QLatin1String("<one short")) || summary.contains(QLatin1String("18 words")) ||
        summary.contains(QLatin1String("[your")))
        return {};
    return summary;
}

void RellumoSessionHistory::showSessionHistory()
{
    // Opening the history again replaces the earlier window instead of raising it, so the list
    // starts out fresh.
    if (m_window)
        m_window->deleteLater();
    QWidget *w = RellumoSheets::window(QStringLiteral("Session History"), QSize(340, 420), &m_view);
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(10, 10, 10, 10);
    m_list = RellumoSheets::scrollingList(w, layout, 6);
    m_loadingLabel = label(QStringLiteral("Loading sessions…"), DesignTypography::systemFont(12, QFont::Medium),
                           RLTheme::textMuted(), m_list);
    m_list->layout()->addWidget(m_loadingLabel);
    // Must be false before loadHistory() is called, because showLoadFailure reads it to decide
    // whether the list holds sessions worth keeping or just the loading label.
    m_showsSessions = false;
    m_window = w;
    w->show();
    w->raise();
    w->activateWindow();
    m_view.sessionManager().loadHistory();
    // Cached sessions replace the loading label right away, so the user can pick one while the
    // load is under way. With an empty cache the label stays.
    if (!m_view.sessionManager().cachedSessions().isEmpty())
        renderSessionHistory(m_view.sessionManager().cachedSessions());
}

void RellumoSessionHistory::renderSessionHistory(const QJsonArray &sessions)
{
    // Without an open history window there is no list to fill, so a result that arrives after the
    // window was closed by loadSession is dropped here.
    if (!m_list)
        return;
    RellumoSheets::clearList(m_list);
    // Set for an empty result too: "No sessions yet" is a valid answer, and a later failure then
    // keeps it and adds a notice above it.
    m_showsSessions = true;
    if (sessions.isEmpty()) {
        auto *empty = label(QStringLiteral("No sessions yet.\nStart capture to create one."),
                            DesignTypography::systemFont(12), RLTheme::textMuted(), m_list);
        empty->setObjectName(QStringLiteral("history-empty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        m_list->layout()->addWidget(empty);
        return;
    }
    for (const QJsonValue &s : sessions)
        m_list->layout()->addWidget(createSessionCard(s.toObject()));
    auto *footer = label(QStringLiteral("Click a session to load & continue"),
                         DesignTypography::systemFont(10, QFont::Medium), RLTheme::textMuted(), m_list);
    footer->setObjectName(QStringLiteral("history-footer"));
    footer->setAlignment(Qt::AlignCenter);
    m_list->layout()->addWidget(footer);
}

// Sessions already drawn stay visible under the notice, with wording that calls them stale. If
// nothing has been drawn yet, the list is emptied and the notice says that loading failed.
void RellumoSessionHistory::showLoadFailure(const QString &reason)
{
    if (!m_list)
        return;
    // One notice: a newer failure replaces the one shown.
    if (auto *layout = m_list->layout(); layout->count() > 0) {
        // The notice is inserted at index 0 below, so checking the first item is enough to find an
        // earlier one.
        if (QWidget *first = layout->itemAt(0)->widget(); first && first->objectName() == u"history-failure") {
            // takeAt() hands over the layout item, which must be deleted separately from its
            // widget. The widget is hidden now and deleted later, so a signal handler of its own
            // that is still running can finish.
            delete layout->takeAt(0);
            first->hide();
            first->deleteLater();
        }
    }
    if (!m_showsSessions)
        RellumoSheets::clearList(m_list);
    auto *notice = new LoadFailureNotice(m_list);
    notice->setObjectName(QStringLiteral("history-failure"));
    notice->showFailure(m_showsSessions ? LoadFailureNotice::staleText(QStringLiteral("sessions"), reason)
                                        : LoadFailureNotice::failedText(QStringLiteral("sessions"), reason));
    std::weak_ptr<RellumoSessionHistory *> weak = m_self;
    QObject::connect(notice, &LoadFailureNotice::retryRequested, notice, [weak] {
        if (const auto self = weak.lock())
            (*self)->m_view.sessionManager().loadHistory();
    });
    if (auto *layout = qobject_cast<QVBoxLayout *>(m_list->layout()))
        layout->insertWidget(0, notice);
    else
        m_list->layout()->addWidget(notice);
}

QWidget *RellumoSessionHistory::createSessionCard(const QJsonObject &session)
{
    const QString id = text(session, "id");
    auto *card = new ClickableCard(m_list);
    card->setObjectName(QStringLiteral("session-card"));
    card->setProperty("sessionId", id);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setFixedHeight(86);
    card->setCursor(Qt::PointingHandCursor);
    // The selector by object name keeps the background and rounded corners on the card itself, so
    // the labels and button inside do not inherit them.
    card->setStyleSheet(QStringLiteral("#session-card{background:%1;border-radius:8px;}").arg(DesignColors::css(RLTheme::bgCard())));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(12, 10, 12, 8);
    v->setSpacing(2);
    // Long titles, names and addresses end with "…" in the card's width, whole in their tooltips.
    auto *title = RellumoSheets::elidingLabel(cardTitle(session), DesignTypography::systemFont(12, QFont::DemiBold),
                                              RLTheme::textPrimary(), card);
    title->setObjectName(QStringLiteral("card-title"));
    auto *contact = RellumoSheets::elidingLabel(contactLine(session), DesignTypography::systemFont(10, QFont::Medium),
                                                RLTheme::textSecondary(), card);
    contact->setObjectName(QStringLiteral("card-contact"));
    auto *meta = RellumoSheets::elidingLabel(metaLine(session), DesignTypography::systemFont(9), RLTheme::textMuted(), card);
    meta->setObjectName(QStringLiteral("card-meta"));
    v->addWidget(title);
    v->addWidget(contact);
    const QString summaryText = shownSummary(session);
    v->addSpacing(summaryText.isEmpty() ? 2 : 1);
    v->addWidget(meta);
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    if (!summaryText.isEmpty()) {
        auto *summary = RellumoSheets::wrappingLabel(summaryText, DesignTypography::systemFont(9), RLTheme::textMuted(), 2, card);
        summary->setObjectName(QStringLiteral("card-summary"));
        // Limits the summary to two lines of its font, since the card has a fixed height and a
        // longer text would push into the other rows.
        summary->setMaximumHeight(QFontMetrics(summary->font()).lineSpacing() * 2);
        bottom->addWidget(summary, 1);
    } else {
        bottom->addStretch(1);
    }
    std::weak_ptr<RellumoSessionHistory *> weak = m_self;
    // The key's presence alone decides whether the button appears; its content is not looked at.
    if (session.contains(QStringLiteral("postSessionReport"))) {
        auto *email = new QPushButton(QStringLiteral("📧 Email Report"), card);
        // The session id travels in the object name. emailSessionReport cuts the "email_" prefix
        // off again, so both places must use the same one.
        email->setObjectName(QStringLiteral("email_") + id);
        email->setFixedSize(90, 20);
        email->setFont(DesignTypography::systemFont(9, QFont::Medium));
        email->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:4px;background:%1;color:%2;}")
                                 .arg(DesignColors::css(RLTheme::accentBlue(), 0.08), DesignColors::css(RLTheme::accentBlue())));
        QPointer<QPushButton> button = email;
        QObject::connect(email, &QPushButton::clicked, email, [weak, button] {
            if (const auto self = weak.lock(); self && button)
                (*self)->emailSessionReport(button->objectName(), button);
        });
        bottom->addWidget(email, 0, Qt::AlignBottom);
    }
    v->addLayout(bottom);
    v->addStretch(1);
    // Both lambdas capture by value and take nothing from the card, because loadSession closes the
    // window that owns it.
    card->onClick = [weak, id] {
        Dispatch::main([weak, id] {
            if (const auto self = weak.lock())
                (*self)->loadSession(id);
        });
    };
    return card;
}

// Returns whatever the list's layout holds, not just session cards: the footer, the empty or
// loading label and a failure notice count as well. Three sessions with their footer give four
// entries.
QList<QWidget *> RellumoSessionHistory::cards() const
{
    QList<QWidget *> out;
    if (m_list)
        for (int i = 0; i < m_list->layout()->count(); ++i)
            out << m_list->layout()->itemAt(i)->widget();
    return out;
}

void RellumoSessionHistory::loadSession(const QString &sessionId)
{
    if (sessionId.isEmpty())
        return;
    if (m_window) {
        m_window->close();
        m_window->deleteLater();
    }
    // Both pointers are reset now because deleteLater() leaves the window alive for a while. Calls
    // to renderSessionHistory or showLoadFailure in the meantime then see no list and return.
    m_window = nullptr;
    m_list = nullptr;
    m_view.clearForRestore();
    m_view.setStatus(QStringLiteral("Loading session..."), RLTheme::accentOrange());
    loadFullSession(sessionId);
}

void RellumoSessionHistory::loadFullSession(const QString &sessionId)
{
    const auto url =
        RellumoBackendClient::url(QStringLiteral("/rellumo/session/") + RellumoBackendClient::pathSegment(sessionId),
                                  QStringLiteral("Rellumo"));
    if (!url)
        return;
    std::weak_ptr<RellumoSessionHistory *> weak = m_self;
    RellumoBackendClient::get(*url, 60.0, [weak, sessionId](const NetworkResult &result) {
        const auto self = weak.lock();
        if (!self)
            return;
        const auto reply = RellumoBackendClient::replyObject(result);
        // A failed request, an unreadable reply and a reply without a session object all end in
        // the same failure status below.
        const QJsonValue session = reply ? reply->value(QStringLiteral("session")) : QJsonValue();
        if (!session.isObject()) {
            (*self)->m_view.setStatus(QStringLiteral("Failed to load session"), RLTheme::accentRed());
            return;
        }
        (*self)->m_view.sessionManager().loadSessionTranscripts(sessionId);
        (*self)->applySession(sessionId, session.toObject());
    });
}

void RellumoSessionHistory::applySession(const QString &sessionId, const QJsonObject &session)
{
    // A use case that is missing or not recognised leaves the view's current one as it is.
    if (const auto useCase = rellumoUseCaseFromRawValue(text(session, "useCase")))
        m_view.showRestoredUseCase(*useCase);

    // The contact is restored only when there is an address. A name that is not a string is
    // replaced by that address.
    const QJsonValue email = session.value(QStringLiteral("contactEmail"));
    if (email.isString() && !email.toString().isEmpty()) {
        const QJsonValue name = session.value(QStringLiteral("contactName"));
        m_view.restoreContact(email.toString(), name.isString() ? name.toString() : email.toString());
    }

    RellumoSessionManager &manager = m_view.sessionManager();
    // Clears the list first, so files attached before the restore do not mix with those of the
    // loaded session.
    manager.clearFiles();
    const QJsonValue files = session.value(QStringLiteral("attachedFiles"));
    for (const QJsonValue &value : files.toArray()) {
        const QJsonObject entry = value.toObject();
        const QString id = text(entry, "id");
        // Entries without a source are treated as local files. For those the id is the file's full
        // path, which is why it is checked against the recorded paths and turned into a file URL
        // below.
        const QString source = entry.value(QStringLiteral("source")).toString(QStringLiteral("local"));
        const QJsonValue nameValue = entry.value(QStringLiteral("name"));
        const QString name = nameValue.isString() ? nameValue.toString() : QStringLiteral("Unknown");
        const QJsonValue useValue = entry.value(QStringLiteral("useForContext"));
        // Files take part in the context unless the entry says false explicitly; a missing or
        // non-boolean value counts as true.
        const bool use = useValue.isBool() ? useValue.toBool() : true;
        if (source == QLatin1String("drive")) {
            const QJsonValue driveId = entry.value(QStringLiteral("driveFileId"));
            manager.addDriveFile(driveId.isString() ? driveId.toString() : id, name,
                                 qint64(entry.value(QStringLiteral("size")).toDouble()), QString());
        } else {
            // Only a file this machine attached to that session, and still there.
            if (id.isEmpty() || !RellumoSessionFiles::isRecordedLocalPath(sessionId, id) || !QFileInfo(id).isFile())
                continue;
            manager.addLocalFiles({QUrl::fromLocalFile(id)});
        }
        if (!use)
            manager.setUseForContext(id, false);
    }
    // Called once after the loop, so the line on the screen reflects the final list, including
    // entries that were skipped.
    m_view.refreshAttachedFilesLabel();

    const QJsonObject snapshot = session.value(QStringLiteral("feedbackSnapshot")).toObject();
    const QString summary = snapshot.value(QStringLiteral("feedbackSummary")).toString();
    const QJsonArray suggestions = snapshot.value(QStringLiteral("suggestions")).toArray();
    // A summary or at least one suggestion is needed; keywords alone restore nothing. Memory and
    // document items are passed as empty arrays, not taken from the snapshot.
    if (!summary.isEmpty() || !suggestions.isEmpty())
        m_view.restoreFeedback(QJsonObject{{"feedbackSummary", summary},
                                           {"suggestions", suggestions},
                                           {"keywords", snapshot.value(QStringLiteral("keywords")).toArray()},
                                           {"memoryItems", QJsonArray()},
                                           {"docItems", QJsonArray()}});
    m_view.setStatus(QStringLiteral("Session loaded — start capture to continue"), RLTheme::accentGreen());
    // "with files" means that the reply had an attachedFiles key. It is logged even if the array
    // was empty or its entries were skipped.
    Logger::shared().log(QStringLiteral("Rellumo"), LogLevel::info,
                         QStringLiteral("Restored session %1 with %2")
                             .arg(sessionId, session.contains(QStringLiteral("attachedFiles")) ? QStringLiteral("files")
                                                                                               : QStringLiteral("no files")));
}

void RellumoSessionHistory::emailSessionReport(const QString &identifier, QPushButton *button)
{
    if (!identifier.startsWith(QLatin1String("email_")))
        return;
    // Skips the six characters of "email_", so "email_abc" gives "abc".
    const QString sessionId = identifier.mid(6);
    const auto url = RellumoBackendClient::url(
        QStringLiteral("/rellumo/session/") + RellumoBackendClient::pathSegment(sessionId) + QStringLiteral("/deliver"),
        QStringLiteral("Session"));
    if (!url)
        return;
    // The card may be deleted while the request runs, so the reply handler tests this guarded
    // pointer before it touches the button. The handler does not use this object at all, so the
    // outcome is logged even after the history is gone.
    QPointer<QPushButton> ref = button;
    if (button) {
        // Disabled until the reply arrives, so a second click cannot send the same report twice at
        // once. This comes after the URL check, since an early return there would leave the button
        // disabled.
        button->setEnabled(false);
        button->setText(QStringLiteral("Sending..."));
    }
    const QJsonObject body{{"channel", "email"}, {"device_user_id", DeviceIdManager::shared().deviceId()}};
    RellumoBackendClient::post(*url, body, 60.0, [ref, sessionId](const NetworkResult &result) {
        if (ref)
            ref->setEnabled(true);
        const auto reply = RellumoBackendClient::replyObject(result);
        // Requires the JSON boolean true; a string "true" or the number 1 counts as a failure.
        if (reply && reply->value(QStringLiteral("success")) == QJsonValue(true)) {
            if (ref)
                ref->setText(QStringLiteral("✅ Sent"));
            Logger::shared().log(QStringLiteral("Session"), LogLevel::info,
                                 QStringLiteral("Report emailed for session ") + sessionId);
            return;
        }
        if (ref)
            ref->setText(QStringLiteral("📧 Email Report"));
        // The server's own error text comes first, then the transport error, and this default
        // remains when neither is available.
        QString message = QStringLiteral("Unknown error");
        if (reply && reply->value(QStringLiteral("error")).isString())
            message = reply->value(QStringLiteral("error")).toString();
        else if (const auto error = RellumoBackendClient::transportError(result))
            message = *error;
        Logger::shared().log(QStringLiteral("Session"), LogLevel::error, QStringLiteral("Email delivery failed: ") + message);
        AlertRequest alert;
        alert.title = QStringLiteral("Email Failed");
        alert.text = message;
        alert.style = AlertRequest::Style::warning;
        Alerts::shared().runModal(alert);
    });
}
