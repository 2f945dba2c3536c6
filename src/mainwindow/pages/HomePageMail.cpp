/*
 * Puts recent inbox messages on a home page card and in a popup panel, and handles composing,
 * replying, sending, spoken summaries and recipient suggestions. A status check records
 * hasGmailAccess, then either fetches messages into cachedEmails, which the popup and the reply
 * lookup read, or shows a connect prompt. While that cache is empty the popup repeats the same
 * check on a timer. Network callbacks hold the page through a QPointer and touch it inside
 * Dispatch::main, so a late reply cannot reach a deleted page. Recipient suggestions come first
 * from cachedContacts, then from server searches numbered to drop late answers.
 */
#include "mainwindow/pages/HomePage.h"

#include "core/Config.h"
#include "core/DeviceIdManager.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/FocusKeeper.h"
#include "design/ElidingLabel.h"
#include "design/Geometry.h"
#include "design/HoverRowView.h"
#include "design/Layer.h"
#include "design/Symbols.h"
#include "accounts/ContactsClient.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "mainwindow/home/EmailComposeDialog.h"
#include "mainwindow/home/GmailMessage.h"
#include "mainwindow/home/GmailStatusReply.h"
#include "platform/Alerts.h"
#include "platform/TriggerKey.h"
#include "platform/Workspace.h"
#include "core/ConsoleLine.h"
#include "core/GraphemeText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr double kSendTimeout = 30;
constexpr double kSummaryTimeout = 60;
constexpr double kReadyAfter = 3;
constexpr int kPopupRows = 5;
// Rows are placed by hand, 40 apart, so the third one ends 145 below the card's top edge. Raising
// this needs a taller card, a larger max_results in fetchRecentEmails and more rows in
// showGmailShimmer, which has its own literal 3.
constexpr int kCardRows = 3;
constexpr int kSuggestionRows = 5;
// Both limits are passed to mailPost as the cap on a reply: 65536 bytes for a send result, 262144
// for a summary, which carries text to be read aloud.
constexpr qint64 kSmallReplyBytes = 64 * 1024;
constexpr qint64 kSummaryReplyBytes = 256 * 1024;

// Built on each call, so the text names the key that TriggerKey reports at that moment, unlike the
// fixed prompt below.
QString readyText() { return "Ready — hold " + TriggerKey::name() + " to speak"; }
const QString kConnectPrompt = QStringLiteral("Connect Gmail to see emails");

QUrl backendPath(const QString &path)
{
    return Config::join(Config::backendURL(), path);
}

// isValid() alone is not enough, because QUrl also accepts relative references: "/gmail/send" is
// valid but has neither scheme nor host, and a request to it could go nowhere.
bool usable(const QUrl &url)
{
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

// The message list, send and summary requests are all built here, so each gets a reply cap and
// ContactsClient's authorization before it is sent. The status check is a GET and does the same
// two steps itself.
NetworkRequest mailPost(const QUrl &url, const QJsonObject &body, double timeout, qint64 maxBytes)
{
    NetworkRequest request = NetworkRequest::postJSON(url, body, timeout);
    request.maxReplyBytes = maxBytes;
    ContactsClient::authorize(request);
    return request;
}

// The transparent background lets the row's own colour, including its hover colour, show behind
// the text. The parent owns the returned label.
QLabel *cardLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new ElidingLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(DesignColors::css(color)));
    return label;
}

// Removes the card's body views (below its 35-point header).
void clearCardBody(QWidget *card)
{
    const int H = card->height();
    for (QWidget *child : card->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Bottom-left origin of the child lower than H - 35.
        if (H - child->geometry().bottom() - 1 < H - 35) {
            // Detaching takes the child off the card at once, while deleteLater() waits for the
            // event loop. That keeps a widget alive if one of its own signals led here.
            child->setParent(nullptr);
            child->deleteLater();
        }
    }
}

} // namespace

// ---- Access and recent messages ----

void HomePage::checkGmailAccessAndLoadEmails()
{
    // Rows on the card stay until the new ones come, and so does the focus on one of them.
    const bool rowsShown = std::any_of(gmailEmailCards.cbegin(), gmailEmailCards.cend(),
                                       [](const QPointer<QWidget> &row) { return !row.isNull(); });
    if (!rowsShown)
        showGmailShimmer();
    const QString deviceId = DeviceIdManager::shared().deviceId();
    const QUrl url = GmailStatusReply::url(deviceId);
    if (!usable(url)) {
        printLine(QStringLiteral("⚠️ Invalid Gmail status URL"));
        return;
    }
    printLine(QStringLiteral("📧 Checking Gmail access for device: ") + deviceId);
    NetworkRequest request = NetworkRequest::get(url);
    request.maxReplyBytes = GmailStatusReply::maxReplyBytes;
    ContactsClient::authorize(request);
    QPointer<HomePage> weak(this);
    context().networkSession().send(request, [weak](const NetworkResult &result) {
        // Only a failure without an HTTP status ends here. An error status still comes with a
        // body, which is parsed below and decides the outcome.
        if (result.error && !result.error->isHttpStatus()) {
            printLine(QStringLiteral("❌ Gmail status check failed: ") + result.error->description);
            // The page is tested inside the queued call, not before it, because it can be
            // destroyed between the reply and the moment this runs.
            Dispatch::main([weak] {
                if (weak)
                    weak->showGmailConnectPrompt();
            });
            return;
        }
        const std::optional<GmailStatusReply> reply = GmailStatusReply::fromBody(result.response.body);
        if (!reply) {
            printLine(QStringLiteral("❌ Gmail status: Invalid response"));
            Dispatch::main([weak] {
                if (weak)
                    weak->showGmailConnectPrompt();
            });
            return;
        }
        printLine(QStringLiteral("📧 Gmail access: ") + (reply->hasAccess ? QStringLiteral("true") : QStringLiteral("false"))
                  + QStringLiteral(", unread: ") + QString::number(reply->unreadCount));
        const bool access = reply->hasAccess;
        Dispatch::main([weak, access] {
            if (!weak)
                return;
            // Set only by a reply that could be parsed. A failed check shows the connect prompt
            // but leaves the last known value, which summarizeEmailsClicked relies on.
            weak->hasGmailAccess = access;
            if (access)
                weak->fetchRecentEmails();
            else
                weak->showGmailConnectPrompt();
        });
    });
}

// Runs after a status check has confirmed access. A bad URL or an unreadable reply returns quietly
// and leaves the cache and the card as they were, while a readable but empty list replaces both.
void HomePage::fetchRecentEmails()
{
    const QUrl url = backendPath(QStringLiteral("/gmail/messages"));
    if (!usable(url))
        return;
    const QJsonObject body{{"device_user_id", DeviceIdManager::shared().deviceId()},
                           {"max_results", 3},
                           {"query", "in:inbox"}};
    QPointer<HomePage> weak(this);
    context().networkSession().send(
        mailPost(url, body, NetworkRequest::defaultTimeout, GmailMessage::maxReplyBytes),
        [weak](const NetworkResult &result) {
            const auto messages = GmailMessage::listFromReply(result.response.body);
            if (!messages)
                return;
            Dispatch::main([weak, list = *messages] {
                if (!weak)
                    return;
                // The cache is filled before the display calls because showEmailCount reads its
                // number from cachedEmails, and the next retry tick looks there to see whether it
                // can stop.
                weak->cachedEmails = list;
                weak->displayEmailCards(list);
                // The popup's "Loading emails..." ends with the list it waited for.
                if (weak->m_gmailRetryRunning)
                    weak->showEmailCount();
            });
        });
}

// With messages cached, this fills the panel straight away. With none it starts a chain of retries
// and returns; the chain calls back here once the cache has something in it.
void HomePage::showGmailPopup()
{
    if (cachedEmails.isEmpty()) {
        context().updateStatus(QStringLiteral("📧 Loading emails..."), DesignColors::blue());
        // One chain of retries at a time; it shows the messages as soon as they are cached.
        if (m_gmailRetryRunning)
            return;
        m_gmailRetryRunning = true;
        // Remembers which panel was current when the chain began. A later click during the same
        // chain returns above and does not renew this value.
        m_gmailChainPanelGeneration = panelSlot().generation;
        checkGmailAccessAndLoadEmails();
        scheduleGmailRetry(1);
        return;
    }
    QList<DynamicPanelItem> rows;
    QPointer<HomePage> weak(this);
    for (qsizetype i = 0; i < cachedEmails.size() && i < kPopupRows; ++i) {
        const QVariantMap &email = cachedEmails.at(i);
        DynamicPanelItem row{GmailMessage::isUnread(email) ? QStringLiteral("🔵") : QStringLiteral("✉️"),
                             GmailMessage::subject(email), GmailMessage::sender(email), std::nullopt, {}};
        // A message without an id still gets a row, but no action, since there would be nothing to
        // open. The id is copied into the closure because cachedEmails may be replaced while the
        // panel is open.
        if (const auto id = GmailMessage::id(email)) {
            const QString messageId = *id;
            row.action = [weak, messageId] {
                if (weak)
                    weak->openEmailInGmail(messageId);
            };
        }
        rows << row;
    }
    showEmailCount();
    showRichDynamicPanel(QStringLiteral("Gmail"), rows);
}

void HomePage::showEmailCount()
{
    const qsizetype n = cachedEmails.size();
    context().updateStatus(n == 1 ? QStringLiteral("📧 1 recent email") : QStringLiteral("📧 %1 recent emails").arg(n),
        DesignColors::primary());
}

// Arms one timer tick, and the tick arms the next with attempt + 1 until messages arrive or
// attempt reaches gmailPopupRetries. Were the limit 3, checks would go out on the click and on
// ticks 1 and 2, and tick 3 would give up, making three checks in all.
void HomePage::scheduleGmailRetry(int attempt)
{
    QPointer<HomePage> weak(this);
    m_gmailRetryTimer = Scheduler::shared().after(gmailPopupRetryInterval, [weak, attempt] {
        if (!weak)
            return;
        HomePage *page = weak;
        // A panel the user opened after the chain began is not replaced by its outcome.
        const bool panelIsFree = page->panelSlot().generation == page->m_gmailChainPanelGeneration;
        if (!page->cachedEmails.isEmpty()) {
            // Both ways out of the chain must clear this flag. If it stayed set, a later
            // showGmailPopup with an empty cache would only show the loading text and never start
            // a new chain.
            page->m_gmailRetryRunning = false;
            if (panelIsFree)
                page->showGmailPopup();
            return;
        }
        if (attempt >= gmailPopupRetries) {
            // Given up: the panel offers the way to grant access instead.
            page->m_gmailRetryRunning = false;
            // The status line is updated even when the user has opened another panel; only the
            // panel itself is left alone.
            page->context().updateStatus(kConnectPrompt, DesignColors::textMuted());
            if (!panelIsFree)
                return;
            DynamicPanelItem connect{QStringLiteral("✉️"), kConnectPrompt, QStringLiteral("Connect"), std::nullopt, [weak] {
                                         if (weak)
                                             weak->connectGmailClicked();
                                     }};
            page->showRichDynamicPanel(QStringLiteral("Gmail"), {connect});
            return;
        }
        page->context().updateStatus(QStringLiteral("📧 Loading emails..."), DesignColors::blue());
        page->checkGmailAccessAndLoadEmails();
        page->scheduleGmailRetry(attempt + 1);
    });
}

void HomePage::openEmailInGmail(const QString &messageId)
{
    // An empty URL means no web address could be made from the id, and then nothing is opened.
    const QUrl url = GmailMessage::webURL(messageId);
    if (!url.isEmpty())
        Workspace::shared().openURL(url);
}

void HomePage::connectGmailClicked()
{
    context().navigateTo(QStringLiteral("Settings"));
}

// ---- The mail card (drawn only into a card view someone put in gmailContainer) ----

void HomePage::showGmailShimmer()
{
    QWidget *card = gmailContainer;
    if (!card)
        return;
    clearCardBody(card);
    const int W = card->width();
    const int H = card->height();
    // Bar widths as shares of the card width, one pair per row: the upper bar, then the lower. On
    // a card 200 wide the first row gets bars of 90 and 130.
    static const double fractions[3][2] = {{0.45, 0.65}, {0.35, 0.55}, {0.5, 0.45}};
    for (int i = 0; i < 3; ++i) {
        auto *row = new QWidget(card);
        row->setObjectName(QStringLiteral("gmail-shimmer"));
        row->setProperty("identifier", QStringLiteral("gmail-shimmer"));
        // The frame is given with y counted up from the card's bottom edge, so the rows' top edges
        // land at 29, 69 and 109. displayEmailCards uses the same formula, and the two must stay
        // in step for the messages to appear exactly where the placeholders were.
        row->setGeometry(flipFrame(0, H - 65 - 40 * i, W, 36, H));
        Layer *layer = Layer::ensure(row);
        layer->setBackgroundColor(DesignColors::bgSoft());
        layer->setCornerRadius(8);
        DesignColors::createShimmerView(flipRect(8, 19, fractions[i][0] * W, 10, 36), 3, row);
        DesignColors::createShimmerView(flipRect(8, 5, fractions[i][1] * W, 8, 36), 3, row);
        row->show();
    }
}

void HomePage::showGmailConnectPrompt()
{
    QWidget *card = gmailContainer;
    if (!card)
        return;
    // Created before the old views are removed and destroyed when the function returns, so its
    // lifetime spans the whole exchange. Moving it below clearCardBody would leave it nothing of
    // the old focus to see.
    const FocusKeeper keeper(card);
    clearCardBody(card);
    const int W = card->width();
    const int H = card->height();
    auto *prompt = new QWidget(card);
    prompt->setObjectName(QStringLiteral("gmail-connect-prompt"));
    // The children are placed inside this 90-high box, again counting from its bottom: button from
    // 4 to 28, label from 32 to 48, icon from 55 to 83. Changing one height means checking the
    // others for overlap.
    prompt->setGeometry(flipFrame(0, 15, W, 90, H));
    auto *icon = new QLabel(prompt);
    icon->setObjectName(QStringLiteral("gmail-connect-icon"));
    icon->setAccessibleName(QStringLiteral("Gmail"));
    QColor tint = DesignColors::textMuted();
    tint.setAlphaF(0.6f);
    Symbols::apply(icon, QStringLiteral("envelope.badge.shield.half.filled"), 28, tint);
    icon->setGeometry(flipFrame((W - 28) / 2.0, 55, 28, 28, 90));
    QLabel *label = cardLabel(kConnectPrompt, DesignTypography::systemFont(11), DesignColors::textMuted(), prompt);
    label->setObjectName(QStringLiteral("gmail-connect-label"));
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(flipFrame(0, 32, W, 16, 90));
    auto *button = new QPushButton(QStringLiteral("Connect"), prompt);
    button->setObjectName(QStringLiteral("gmail-connect-button"));
    button->setFont(DesignTypography::systemFont(11, QFont::Medium));
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 12px; }")
                              .arg(DesignColors::css(DesignColors::primary())));
    button->setGeometry(flipFrame((W - 75) / 2.0, 4, 75, 24, 90));
    connect(button, &QPushButton::clicked, this, &HomePage::connectGmailClicked);
    prompt->show();
}

void HomePage::displayEmailCards(const QList<QVariantMap> &emails)
{
    QWidget *card = gmailContainer;
    if (!card)
        return;
    const FocusKeeper keeper(card);
    // Only rows this method added earlier are tracked in gmailEmailCards. The null test skips
    // those already deleted by other means, for instance after clearCardBody.
    for (const QPointer<QWidget> &row : std::as_const(gmailEmailCards)) {
        if (row) {
            row->setParent(nullptr);
            row->deleteLater();
        }
    }
    gmailEmailCards.clear();
    const int W = card->width();
    const int H = card->height();
    for (qsizetype i = 0; i < emails.size() && i < kCardRows; ++i) {
        QWidget *row = createEmailCard(emails.at(i), W, 36);
        // The row is created without a parent and belongs to the card from here on. The order
        // matters: move() is relative to the parent, and setParent() hides a widget, so show() has
        // to come last.
        row->setParent(card);
        row->move(flipFrame(0, H - 65 - 40 * int(i), W, 36, H).topLeft());
        row->show();
        gmailEmailCards << row;
    }
}

// Returns a row with no parent, which the caller must adopt. The id is stored as a property on the
// row and, with the prefix "reply_", on its reply button; replyEmailClicked finds the message
// again through the latter.
QWidget *HomePage::createEmailCard(const QVariantMap &email, int width, int height)
{
    auto *row = new HoverRowView;
    const QString id = GmailMessage::id(email).value_or(QString());
    row->setObjectName(QStringLiteral("gmail-email-card"));
    row->setProperty("identifier", id);
    row->resize(width, height);
    row->setNormalBackgroundColor(DesignColors::bgSoft());
    row->hoverBackgroundColor = QColor::fromRgbF(0.9f, 0.92f, 0.95f);
    Layer::ensure(row)->setCornerRadius(8);
    const bool unread = GmailMessage::isUnread(email);
    if (unread) {
        auto *dot = new QWidget(row);
        dot->setObjectName(QStringLiteral("gmail-unread-dot"));
        dot->setGeometry(flipFrame(6, (height - 6) / 2.0, 6, 6, height));
        Layer *layer = Layer::ensure(dot);
        layer->setBackgroundColor(QColor::fromRgbF(0.2f, 0.6f, 1.0f));
        layer->setCornerRadius(3);
    }
    // Text starts after the unread dot, which covers 6 to 12, or near the edge when there is none.
    // The labels stop 26 before the right edge and the button starts at 22. In an unread row 200
    // wide, the text runs from 18 to 174 and the button from 178 to 196.
    const int x = unread ? 18 : 8;
    QLabel *sender = cardLabel(GmailMessage::sender(email),
                               DesignTypography::systemFont(11, unread ? QFont::DemiBold : QFont::Medium),
                               DesignColors::textDark(), row);
    sender->setObjectName(QStringLiteral("gmail-card-sender"));
    sender->setGeometry(flipFrame(x, height - 17, width - x - 26, 14, height));
    QLabel *subject = cardLabel(GmailMessage::subject(email), DesignTypography::systemFont(10), DesignColors::textMuted(), row);
    subject->setObjectName(QStringLiteral("gmail-card-subject"));
    subject->setGeometry(flipFrame(x, 4, width - x - 26, 13, height));
    auto *reply = new QToolButton(row);
    reply->setObjectName(QStringLiteral("reply_") + id);
    reply->setProperty("identifier", QStringLiteral("reply_") + id);
    reply->setAccessibleName(QStringLiteral("Reply"));
    reply->setToolTip(QStringLiteral("Reply"));
    reply->setAutoRaise(true);
    reply->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    Symbols::apply(reply, QStringLiteral("arrowshape.turn.up.left"), 14, DesignColors::textMuted());
    reply->setGeometry(flipFrame(width - 22, (height - 18) / 2.0, 18, 18, height));
    connect(reply, &QToolButton::clicked, this, [this, reply] { replyEmailClicked(reply); });
    return row;
}

// ---- Compose, send and summary ----

void HomePage::composeEmailClicked()
{
    showComposeEmailPanel(std::nullopt);
}

// Takes the message id from the button's property and looks it up in cachedEmails, so the dialog
// gets the message as cached now. If a refresh has dropped that message, nothing opens.
void HomePage::replyEmailClicked(QObject *sender)
{
    QString identifier = sender ? sender->property("identifier").toString() : QString();
    if (identifier.isEmpty())
        return;
    identifier.remove(QStringLiteral("reply_"));
    for (const QVariantMap &email : std::as_const(cachedEmails)) {
        // An absent optional never equals a string, so messages without an id are passed over,
        // even when the button's own id is empty.
        if (GmailMessage::id(email) == identifier) {
            showComposeEmailPanel(email);
            return;
        }
    }
}

// Opens the dialog without blocking and returns it while it is still on screen. The dialog deletes
// itself on closing, so callers must not keep a plain pointer to it.
EmailComposeDialog *HomePage::showComposeEmailPanel(const std::optional<QVariantMap> &replyTo)
{
    QWidget *parent = context().window() ? context().window() : window();
    auto *dialog = new EmailComposeDialog(replyTo, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // These three members point into the newest dialog and are how the autocomplete methods reach
    // it. They have to be set before any typing can arrive, and each new dialog replaces them.
    contactSuggestionsView = dialog->suggestionsView();
    contactSuggestionsStack = dialog->suggestionsStack();
    currentToField = dialog->toField();
    fetchContactsForAutocomplete();
    QLineEdit *to = dialog->toField();
    // textEdited fires for the user's typing only, not for setText(). Picking a suggestion
    // therefore does not start another search; textChanged would.
    connect(to, &QLineEdit::textEdited, this, [this, to] { composeToTextChanged(to); });
    connect(dialog, &EmailComposeDialog::sendRequested, this, [this, dialog] { sendEmailClicked(dialog->sendButton()); });
    connect(dialog, &EmailComposeDialog::cancelRequested, this,
            [this, dialog] { cancelComposeClicked(dialog->cancelButton()); });
    if (parent)
        dialog->move(parent->mapToGlobal(parent->rect().center()) - dialog->rect().center());
    // open() returns at once, unlike exec(), so the focus can then be set on the message text and
    // the dialog handed back.
    dialog->open();
    dialog->messageView()->setFocus();
    return dialog;
}

void HomePage::cancelComposeClicked(QObject *sender)
{
    auto *button = qobject_cast<QWidget *>(sender);
    if (auto *dialog = button ? qobject_cast<EmailComposeDialog *>(button->window()) : nullptr)
        dialog->reject();
}

void HomePage::sendEmailClicked(QObject *sender)
{
    auto *button = qobject_cast<QWidget *>(sender);
    // Held as a QPointer because the user may close the dialog, and so delete it, before the reply
    // to the send comes in.
    QPointer<EmailComposeDialog> dialog = button ? qobject_cast<EmailComposeDialog *>(button->window()) : nullptr;
    if (!dialog)
        return;
    const QString to = dialog->toField()->text();
    const QString subject = dialog->subjectField()->text();
    const QString body = dialog->messageView()->toPlainText();
    const QString thread = dialog->threadId();
    if (to.isEmpty() || subject.isEmpty()) {
        AlertRequest alert;
        alert.title = QStringLiteral("Missing fields");
        alert.text = QStringLiteral("Please enter recipient and subject.");
        alert.style = AlertRequest::Style::warning;
        Alerts::shared().runModal(alert);
        return;
    }
    // Set only once the fields have passed the check, so that the early return leaves the dialog
    // editable. The failure branch below turns it off again; success closes the dialog instead.
    dialog->setSending(true);
    QPointer<HomePage> weak(this);
    // An empty thread id becomes nullopt, and sendEmail then leaves thread_id out of the JSON
    // rather than sending an empty one.
    sendEmail(to, subject, body, thread.isEmpty() ? std::nullopt : std::optional<QString>(thread),
              [weak, dialog, to](bool sent) {
                  // sendEmail can call back before it returns, as it does for an unusable URL.
                  // Queuing the outcome gives both cases the same path. Dialog and page are tested
                  // separately, since either can be gone while the other remains, and the failure
                  // alert needs neither.
                  Dispatch::main([weak, dialog, to, sent] {
                      if (sent) {
                          if (dialog)
                              dialog->accept();
                          if (weak)
                              weak->context().updateStatus(QStringLiteral("✅ Email sent to ") + to + QStringLiteral("!"),
                                                           DesignColors::primary());
                          return;
                      }
                      // The sheet and what was typed stay for another try.
                      if (dialog)
                          dialog->setSending(false);
                      AlertRequest alert;
                      alert.title = QStringLiteral("Failed to send");
                      alert.text = QStringLiteral("Could not send email. Make sure your Google account is connected "
                                                  "with Gmail access in Settings, then try again.");
                      alert.style = AlertRequest::Style::warning;
                      Alerts::shared().runModal(alert);
                  });
              });
}

// Each path calls completion once, with true only when the reply is a JSON object whose "success"
// is true. The network callback captures completion alone, so the send is reported even if the
// page is gone.
void HomePage::sendEmail(const QString &to, const QString &subject, const QString &body,
                         const std::optional<QString> &threadId, std::function<void(bool)> completion)
{
    const QUrl url = backendPath(QStringLiteral("/gmail/send"));
    if (!usable(url)) {
        printLine(QStringLiteral("❌ Invalid backend URL for email send"));
        completion(false);
        return;
    }
    const QString deviceId = DeviceIdManager::shared().deviceId();
    QJsonObject json{{"device_user_id", deviceId}, {"to", to}, {"subject", subject}, {"body", body}};
    if (threadId)
        json.insert(QStringLiteral("thread_id"), *threadId);
    printLine(QStringLiteral("📧 Sending email: to=") + to + QStringLiteral(", subject=") + subject
              + QStringLiteral(", deviceId=") + deviceId);
    context().networkSession().send(
        mailPost(url, json, kSendTimeout, kSmallReplyBytes), [completion](const NetworkResult &result) {
            if (result.error && !result.error->isHttpStatus()) {
                printLine(QStringLiteral("❌ Network error sending email: ") + result.error->description);
                completion(false);
                return;
            }
            printLine(QStringLiteral("📧 Email send response status: ") + QString::number(result.response.statusCode));
            const QByteArray &data = result.response.body;
            if (data.isEmpty()) {
                printLine(QStringLiteral("❌ No data received from email send"));
                completion(false);
                return;
            }
            // The body may echo the message: only its size is logged.
            printLine(QStringLiteral("📧 Email send response size: %1 bytes").arg(data.size()));
            const QJsonDocument doc = QJsonDocument::fromJson(data);
            // object() on a document that is not an object gives an empty one, so this lookup is
            // harmless on bad JSON. A missing value, or one such as 1 or "true", fails the
            // isBool() test and counts as a failed send.
            const QJsonValue success = doc.object().value(QLatin1String("success"));
            if (!doc.isObject() || !success.isBool()) {
                printLine(QStringLiteral("❌ Could not parse email send response"));
                completion(false);
                return;
            }
            const QJsonValue error = doc.object().value(QLatin1String("error"));
            if (!success.toBool() && error.isString())
                printLine(QStringLiteral("❌ Email send failed: ") + error.toString());
            completion(success.toBool());
        });
}

void HomePage::summarizeEmailsClicked()
{
    if (!hasGmailAccess) {
        speakWithSystemVoice(QStringLiteral("Gmail is not connected. Please connect your Gmail account in Settings."));
        return;
    }
    context().updateStatus(QStringLiteral("🔊 Summarizing emails..."), DesignColors::primary());
    const QUrl url = backendPath(QStringLiteral("/gmail/summary"));
    QPointer<HomePage> weak(this);
    // Shared by the two ways to fail: called directly when the URL is unusable, and through
    // Dispatch::main when the reply is no good. It tests the page itself, so it may be queued as
    // it stands.
    const auto failed = [weak] {
        if (!weak)
            return;
        weak->context().updateStatus(QStringLiteral("❌ Failed to get email summary"), DesignColors::red());
        weak->speakWithSystemVoice(QStringLiteral("Sorry, I couldn't fetch your email summary."));
    };
    if (!usable(url)) {
        failed();
        return;
    }
    const QJsonObject body{{"device_user_id", DeviceIdManager::shared().deviceId()}, {"count", 5}};
    context().networkSession().send(
        mailPost(url, body, kSummaryTimeout, kSummaryReplyBytes), [weak, failed](const NetworkResult &result) {
            // No separate look at the network error is needed: an empty body or one that is not
            // JSON gives an undefined value here, which falls into the same failure branch as a
            // reply without a summary.
            const QJsonValue summary = QJsonDocument::fromJson(result.response.body).object().value(QLatin1String("summary"));
            if (!summary.isString()) {
                Dispatch::main(failed);
                return;
            }
            Dispatch::main([weak, text = summary.toString()] {
                if (!weak)
                    return;
                weak->context().updateStatus(QStringLiteral("🔊 Reading emails..."), DesignColors::primary());
                weak->speakWithSystemVoice(text);
                // The ready text returns after a fixed delay and is not tied to the end of the
                // speech. The handle is kept in m_delayedRuns.
                weak->m_delayedRuns << Scheduler::shared().after(kReadyAfter, [weak] {
                    if (weak)
                        weak->context().updateStatus(readyText(), DesignColors::primary());
                });
            });
        });
}

// ---- Contact autocomplete ----

void HomePage::fetchContactsForAutocomplete()
{
    QPointer<HomePage> weak(this);
    // The client is a temporary, gone at the end of this statement and so before a later reply.
    // The callback must therefore not refer to it. If the fetch fails, the contacts already cached
    // stay in use.
    ContactsClient(&context().networkSession())
        .fetchFrequent(DeviceIdManager::shared().deviceId(), [weak](std::optional<QList<ContactRecord>> contacts) {
            if (!contacts)
                return;
            Dispatch::main([weak, list = *contacts] {
                if (weak)
                    weak->cachedContacts = list;
            });
        });
}

void HomePage::searchContacts(const QString &query)
{
    // Counted up before the empty test, so that an empty query also makes earlier searches stale.
    // If "an" is search 4 and "ann" is search 5, an answer to 4 that comes last no longer matches
    // and is dropped.
    const quint64 generation = ++m_contactSearchGeneration;
    if (query.isEmpty()) {
        if (contactSuggestionsView)
            contactSuggestionsView->hide();
        return;
    }
    QPointer<HomePage> weak(this);
    ContactsClient(&context().networkSession())
        .search(DeviceIdManager::shared().deviceId(), query,
                [weak, generation](std::optional<QList<ContactRecord>> contacts) {
                    if (!contacts)
                        return;
                    Dispatch::main([weak, generation, list = *contacts] {
                        // Only the answer to the latest search sent is shown.
                        if (weak && generation == weak->m_contactSearchGeneration)
                            weak->showContactSuggestions(list);
                    });
                });
}

// Rebuilds the whole list from either source, cached matches or a server answer, so the later call
// wins. An empty list hides the view instead of leaving an empty box.
void HomePage::showContactSuggestions(const QList<ContactRecord> &contacts)
{
    QWidget *stack = contactSuggestionsStack;
    if (!stack)
        return;
    auto *layout = qobject_cast<QVBoxLayout *>(stack->layout());
    for (QWidget *row : stack->findChildren<QWidget *>(QStringLiteral("contact-suggestion"), Qt::FindDirectChildrenOnly)) {
        // Taken out of the layout explicitly before being detached, so the new rows are laid out
        // without the old ones.
        if (layout)
            layout->removeWidget(row);
        row->setParent(nullptr);
        row->deleteLater();
    }
    if (contacts.isEmpty()) {
        if (contactSuggestionsView)
            contactSuggestionsView->hide();
        return;
    }
    const int width = contactSuggestionsView ? contactSuggestionsView->contentsRect().width() : stack->width();
    for (qsizetype i = 0; i < contacts.size() && i < kSuggestionRows; ++i) {
        const ContactRecord &contact = contacts.at(i);
        auto *row = new HoverRowView(stack);
        row->setObjectName(QStringLiteral("contact-suggestion"));
        // contactSuggestionClicked reads the address back from this property, not from the label.
        row->setProperty("identifier", contact.email);
        row->setFixedSize(width, 36);
        row->setNormalBackgroundColor(Qt::transparent);
        row->hoverBackgroundColor = QColor::fromRgbF(0.95f, 0.95f, 0.95f);
        QLabel *name = cardLabel(contact.name, DesignTypography::systemFont(13, QFont::Medium), Qt::black, row);
        name->setObjectName(QStringLiteral("contact-suggestion-name"));
        name->setGeometry(flipFrame(12, 18, width - 24, 16, 36));
        QLabel *email = cardLabel(contact.email, DesignTypography::systemFont(11), Qt::gray, row);
        email->setObjectName(QStringLiteral("contact-suggestion-email"));
        email->setGeometry(flipFrame(12, 4, width - 24, 14, 36));
        QPointer<HomePage> weak(this);
        // The closure is stored in the row itself, so the plain row pointer cannot outlive its
        // target. The page can go first and is held weakly.
        row->onClick = [weak, row] {
            if (weak)
                weak->contactSuggestionClicked(row);
        };
        if (layout)
            layout->addWidget(row);
        row->show();
    }
    if (contactSuggestionsView) {
        contactSuggestionsView->show();
        contactSuggestionsView->raise();
    }
}

void HomePage::contactSuggestionClicked(QObject *row)
{
    const QString email = row ? row->property("identifier").toString() : QString();
    if (email.isEmpty())
        return;
    // Replaces everything typed in the field, not just the part that matched.
    if (currentToField)
        currentToField->setText(email);
    if (contactSuggestionsView)
        contactSuggestionsView->hide();
}

void HomePage::composeToTextChanged(QObject *field)
{
    auto *edit = qobject_cast<QLineEdit *>(field);
    if (!edit || edit->objectName() != QLatin1String("compose_to"))
        return;
    const QString text = edit->text();
    // Cached matches are shown at once, and the server's answer replaces them when it arrives.
    // With no cached contacts this step is skipped and the list waits for the server.
    if (!cachedContacts.isEmpty())
        showContactSuggestions(ContactRecord::matching(cachedContacts, text));
    // QString::size() counts UTF-16 units and would give 2 for a single emoji such as 😀, so the
    // minimum length is taken from GraphemeText instead.
    if (GraphemeText::count(text) >= 2)
        searchContacts(text);
    else
        // A shorter text makes any search still out stale.
        ++m_contactSearchGeneration;
}
