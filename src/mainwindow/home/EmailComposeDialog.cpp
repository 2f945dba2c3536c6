/*
 * Builds the window for writing a new mail or a reply and places its fields by hand. A message
 * passed to the constructor makes it a reply, with recipient, subject and quoted text filled in
 * and the cursor above the quote. The code here sends no mail: the buttons pass on to
 * sendRequested and cancelRequested, and setSending switches the Send button between its idle and
 * busy looks. Positions come from one layout method, run once at construction and again on each
 * resize.
 */
#include "mainwindow/home/EmailComposeDialog.h"

#include "design/AccessibleControls.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/Geometry.h"
#include "mainwindow/home/GmailMessage.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(DesignTypography::systemFont(12, QFont::Medium));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(DesignColors::css(QColor::fromRgbF(0.4, 0.4, 0.4))));
    return label;
}

// The identifier serves both as object name and as the "identifier" property, so the field can be
// found by either.
QLineEdit *lineField(const QString &placeholder, const QString &identifier, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(identifier);
    field->setProperty("identifier", identifier);
    field->setPlaceholderText(placeholder);
    field->setFont(DesignTypography::systemFont(14));
    field->setStyleSheet(QStringLiteral("QLineEdit { color: black; background: white; border: 1px solid %1;"
                                        " border-radius: 6px; padding: 0 6px; }")
                             .arg(DesignColors::css(DesignColors::border())));
    return field;
}

} // namespace

// Whether a map was passed decides the mode, not what it contains: an empty map still opens as a
// reply, with the reply's title and height.
EmailComposeDialog::EmailComposeDialog(const std::optional<QVariantMap> &replyTo, QWidget *parent)
    : QDialog(parent), m_isReply(replyTo.has_value())
{
    setWindowTitle(m_isReply ? QStringLiteral("Reply") : QStringLiteral("Compose Email"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_StyledBackground, true);
    // The type selector limits the white to the dialog; a bare rule would apply to its child
    // widgets as well.
    setStyleSheet(QStringLiteral("EmailComposeDialog { background: white; }"));
    // Kept on the dialog for whoever handles sending. It is empty for a new mail and for a reply
    // whose message has no thread id.
    setProperty("threadId", replyTo ? GmailMessage::text(*replyTo, QStringLiteral("threadId")).value_or(QString()) : QString());

    m_toLabel = fieldLabel(QStringLiteral("To"), this);
    m_to = lineField(QStringLiteral("Start typing to search contacts..."), QStringLiteral("compose_to"), this);

    m_suggestions = new QScrollArea(this);
    AccessibleControls::scrollsItsControls(m_suggestions);
    m_suggestions->setObjectName(QStringLiteral("compose_suggestions"));
    m_suggestions->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_suggestions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the stack follow the list's width. With the horizontal bar switched off, a wider stack
    // could not be scrolled sideways.
    m_suggestions->setWidgetResizable(true);
    m_suggestions->setStyleSheet(QStringLiteral("#compose_suggestions { background: white; border: 1px solid %1;"
                                                " border-radius: 8px; }")
                                     .arg(DesignColors::css(DesignColors::border())));
    auto *shadow = new QGraphicsDropShadowEffect(m_suggestions);
    shadow->setColor(QColor(0, 0, 0, 26));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 2);
    m_suggestions->setGraphicsEffect(shadow);
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    m_stack = new QWidget;
    m_stack->setObjectName(QStringLiteral("compose_suggestions_stack"));
    m_stack->setStyleSheet(QStringLiteral("#compose_suggestions_stack { background: white; }"));
    auto *stackLayout = new QVBoxLayout(m_stack);
    stackLayout->setContentsMargins(0, 4, 0, 4);
    stackLayout->setSpacing(2);
    stackLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_suggestions->setWidget(m_stack);
    m_suggestions->hide();

    m_subjectLabel = fieldLabel(QStringLiteral("Subject"), this);
    m_subject = lineField(QStringLiteral("Email subject"), QStringLiteral("compose_subject"), this);
    m_messageLabel = fieldLabel(QStringLiteral("Message"), this);

    m_message = new QTextEdit(this);
    m_message->setObjectName(QStringLiteral("compose_body"));
    m_message->setProperty("identifier", QStringLiteral("compose_body"));
    m_message->setAcceptRichText(true);
    m_message->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_message->setLineWrapMode(QTextEdit::WidgetWidth);
    m_message->setFont(DesignTypography::systemFont(14));
    m_message->setStyleSheet(QStringLiteral("QTextEdit { color: black; background: white; border: 1px solid %1;"
                                            " border-radius: 6px; }")
                                 .arg(DesignColors::css(DesignColors::border())));

    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("compose_cancel"));
    m_cancel->setFont(DesignTypography::systemFont(13));
    // Push buttons in a dialog are auto-default, so Cancel would become the Enter button when
    // focused. Turning this off keeps that role with Send.
    m_cancel->setAutoDefault(false);
    m_send = new QPushButton(QStringLiteral("Send"), this);
    m_send->setObjectName(QStringLiteral("compose_send"));
    m_send->setFont(DesignTypography::systemFont(13, QFont::DemiBold));
    m_send->setDefault(true);
    // The second rule gives the paler blue that shows while setSending has the button disabled.
    m_send->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 6px; }"
                                         " QPushButton:disabled { background: %2; }")
                              .arg(DesignColors::css(QColor(10, 132, 255)), DesignColors::css(QColor(10, 132, 255, 128))));
    // The list lies over the Subject row while it shows.
    m_suggestions->raise();

    if (replyTo) {
        m_to->setText(GmailMessage::text(*replyTo, QStringLiteral("from")).value_or(QString()));
        m_subject->setText(GmailMessage::replySubject(*replyTo));
        // The body becomes an empty line in the typing format followed by the quote in smaller
        // grey. Formats are passed with each insertion so that neither part takes over the other's
        // look.
        QTextCursor cursor(m_message->document());
        QTextCharFormat typed;
        typed.setFont(DesignTypography::systemFont(14));
        typed.setForeground(Qt::black);
        cursor.insertText(QStringLiteral("\n"), typed);
        QTextCharFormat quoted;
        quoted.setFont(DesignTypography::systemFont(12));
        quoted.setForeground(QColor::fromRgbF(0.5, 0.5, 0.5));
        cursor.insertText(GmailMessage::replyQuote(*replyTo), quoted);
        // A second cursor is needed because the first now stands behind the quote, while the
        // answer belongs above it.
        QTextCursor start(m_message->document());
        start.movePosition(QTextCursor::Start);
        start.setCharFormat(typed);
        m_message->setTextCursor(start);
        // Set once the cursor is in place, since the editor's current format follows the cursor.
        // Typing then starts in 14-point black.
        m_message->setCurrentCharFormat(typed);
    }

    connect(m_send, &QPushButton::clicked, this, &EmailComposeDialog::sendRequested);
    connect(m_cancel, &QPushButton::clicked, this, &EmailComposeDialog::cancelRequested);

    resize(contentWidth, m_isReply ? replyHeight : newHeight);
    setMinimumSize(420, 320);
    // Called directly because a widget that is not shown yet gets its resize event only later;
    // until then the fields would have no proper geometry.
    layoutViews();
}

// Disabling Send prevents a second click while a mail is on its way. Cancel stays usable. The
// caller has to pass false after a failed attempt, or the button remains disabled.
void EmailComposeDialog::setSending(bool sending)
{
    m_send->setEnabled(!sending);
    m_send->setText(sending ? QStringLiteral("Sending...") : QStringLiteral("Send"));
}

void EmailComposeDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layoutViews();
}

// Offsets count from the bottom edge, as in the results panel, so fields tied to H keep their
// distance from the top. The To label starts at 20 and its field covers 40 to 68 at whatever
// height the dialog has.
void EmailComposeDialog::layoutViews()
{
    const int W = width();
    const int H = height();
    m_toLabel->setGeometry(flipFrame(24, H - 40, 60, 20, H));
    m_to->setGeometry(flipFrame(24, H - 68, W - 48, 28, H));
    // Covers 78 to 178 from the top, right across the Subject label and field, which is why the
    // list has to be raised above them.
    m_suggestions->setGeometry(flipFrame(24, H - 178, W - 48, 100, H));
    m_subjectLabel->setGeometry(flipFrame(24, H - 108, 60, 20, H));
    m_subject->setGeometry(flipFrame(24, H - 136, W - 48, 28, H));
    m_messageLabel->setGeometry(flipFrame(24, H - 176, 80, 20, H));
    // The editor takes up the changing height: it starts 194 below the top and ends 60 above the
    // bottom, leaving room for the buttons. At the minimum height of 320 it is 320 - 254 = 66
    // high, and max() keeps it from turning negative.
    m_message->setGeometry(flipFrame(24, 60, W - 48, std::max(0, H - 254), H));
    // Cancel ends at W - 110 and Send starts at W - 100, so the two stay 10 apart and move with
    // the right edge.
    m_cancel->setGeometry(flipFrame(W - 195, 16, 85, 32, H));
    m_send->setGeometry(flipFrame(W - 100, 16, 85, 32, H));
}
