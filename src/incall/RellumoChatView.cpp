/*
 * Shows a call as a list of bubbles under a small legend and answers the menu on each bubble. A
 * message is stored first, then turned into a transcript entry for its side, then measured and
 * appended to the model as a row. Notices go to the model alone, so a row's index is not an index
 * into the stored messages, and the menu finds its message by id. Choices from the menu are
 * reported through a weakly held delegate. clearAll has to empty the stored lists, the model and
 * the cached layouts together.
 */
#include "incall/RellumoChatView.h"

#include "core/Dispatch.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "incall/RellumoChatBubbleDelegate.h"
#include "incall/RellumoChatModel.h"
#include "platform/Clipboard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {
// Plain text is set explicitly because QLabel otherwise guesses the format and could read markup
// in the text.
QLabel *plainLabel(const QString &text, const QFont &font, const QString &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(color));
    return label;
}
} // namespace

// The object name must match the selector in setupUI's style sheet, which limits the background
// and border to this widget and keeps them off its children.
RellumoChatView::RellumoChatView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("rellumo-chat"));
    setupUI();
}

void RellumoChatView::setupUI()
{
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#rellumo-chat{background:%1;border:1px solid %2;border-radius:12px;}")
                      .arg(DesignColors::css(RLTheme::bgCard()), DesignColors::css(RLTheme::borderSubtle())));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 6, 8, 4);
    outer->setSpacing(6);

    auto *legend = new QWidget(this);
    legend->setObjectName(QStringLiteral("rellumo-chat-legend"));
    legend->setAttribute(Qt::WA_StyledBackground);
    legend->setFixedHeight(26);
    legend->setStyleSheet(QStringLiteral("#rellumo-chat-legend{background:%1;border-radius:8px;}")
                              .arg(DesignColors::css(RLTheme::bgSecondary(), 0.6)));
    auto *legendRow = new QHBoxLayout(legend);
    legendRow->setContentsMargins(12, 0, 12, 0);
    legendRow->setSpacing(6);
    // A square of 8 with a corner radius of 4 comes out as a circle.
    auto dot = [legend](const QColor &color) {
        auto *d = new QWidget(legend);
        d->setFixedSize(8, 8);
        d->setAttribute(Qt::WA_StyledBackground);
        d->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;").arg(DesignColors::css(color)));
        return d;
    };
    const QFont legendFont = DesignTypography::systemFont(10, QFont::DemiBold);
    legendRow->addWidget(dot(RLTheme::accentBlue()));
    legendRow->addWidget(plainLabel(QStringLiteral("Others"), legendFont, DesignColors::css(RLTheme::accentBlue(), 0.8), legend));
    // The stretch pushes "You" to the right edge, so the legend mirrors the sides the bubbles
    // take.
    legendRow->addStretch(1);
    legendRow->addWidget(plainLabel(QStringLiteral("You"), legendFont, DesignColors::css(RLTheme::accentGreen(), 0.8), legend));
    legendRow->addWidget(dot(RLTheme::accentGreen()));
    outer->addWidget(legend);

    // The model comes first because the delegate keeps a pointer to it. Both have this view as
    // parent, since setModel and setItemDelegate do not take ownership.
    m_model = new RellumoChatModel(this);
    m_bubbleDelegate = new RellumoChatBubbleDelegate(m_model, this);
    m_listView = new QListView(this);
    m_listView->setObjectName(QStringLiteral("rellumo-chat-list"));
    m_listView->setAccessibleName(QStringLiteral("Conversation"));
    m_listView->setModel(m_model);
    m_listView->setItemDelegate(m_bubbleDelegate);
    m_listView->setFrameShape(QFrame::NoFrame);
    m_listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Rows differ in height and one bubble can be taller than the list, so scrolling moves by
    // pixels; by item, its middle could not be reached.
    m_listView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_listView->setSelectionMode(QAbstractItemView::NoSelection);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listView->setFocusPolicy(Qt::NoFocus);
    // Uniform sizes would make the view apply one row's height to the rest.
    m_listView->setUniformItemSizes(false);
    m_listView->setLayoutMode(QListView::SinglePass);
    m_listView->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
    // The list and its viewport both stay clear, so the card's background shows through.
    m_listView->viewport()->setAutoFillBackground(false);
    m_listView->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area the signal's position is in viewport coordinates, which is what
    // showBubbleMenu expects.
    connect(m_listView, &QWidget::customContextMenuRequested, this, &RellumoChatView::showBubbleMenu);
    outer->addWidget(m_listView, 1);
}

// "AGE_30_45 EMOTION_HAPPY" loses the prefix, splits into "AGE_30_45" and "HAPPY", and gives
// "HAPPY". A piece must equal one of the words whole, in either case, so "unhappy" does not count.
QString RellumoChatView::emotionFromMetadata(const QString &metadata)
{
    static const QStringList emotions{"NEUTRAL", "ANGRY", "SAD", "HAPPY", "SURPRISE", "FEAR", "DISGUST"};
    QString text = metadata;
    text.remove(QStringLiteral("EMOTION_"));
    // Adjacent separators leave empty pieces, which match none of the words and do no harm.
    static const QRegularExpression separators(QStringLiteral("[ |·]"));
    for (const QString &piece : text.split(separators)) {
        const QString upper = piece.toUpper();
        if (emotions.contains(upper))
            return upper;
    }
    return {};
}

// "AGE_30_45 GENDER_FEMALE EMOTION_HAPPY" becomes "30_45 · FEMALE · HAPPY". Prefixes are removed
// wherever they stand, in upper case only, and empty metadata gives an empty label.
QString RellumoChatView::metadataLabelText(const QString &metadata)
{
    QString text = metadata;
    for (const char *prefix : {"GENDER_", "EMOTION_", "INTENT_", "AGE_"})
        text.remove(QLatin1String(prefix));
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return text.split(whiteSpace, Qt::SkipEmptyParts).join(QStringLiteral(" · "));
}

void RellumoChatView::addMessage(const RLChatMessage &message)
{
    m_messages.append(message);
    const RLTranscriptEntry entry{message.timestamp, message.text, true, emotionFromMetadata(message.metadata)};
    // A channel other than the microphone counts as the other side, the same split that paint and
    // geometry make.
    if (message.channel == RLAudioChannel::microphone)
        m_micTranscripts.append(entry);
    else
        m_systemTranscripts.append(entry);
    // The message is already in m_messages here, so the menu of the new bubble can find it by id.
    addChatBubble(message);
    scrollToBottom();
}

// Whether the row is the first is read before it is appended. That answer decides the top margin
// in the stored height and must agree with the row index of 0 that painting tests.
void RellumoChatView::addChatBubble(const RLChatMessage &message)
{
    RellumoChatModel::Row row;
    row.id = message.id;
    row.text = message.text;
    row.channel = message.channel;
    row.metadataLabel = metadataLabelText(message.metadata);
    row.time = message.timestamp.toString(QStringLiteral("HH:mm:ss"));
    // The text's width limit follows the chat's width when the row is added.
    RellumoChatBubbleDelegate::measure(row, m_listView->viewport()->width(), m_model->rowCount() == 0);
    m_model->append(row);
}

// Opens the menu over the bubble itself and not over the avatar or the empty space beside it. A
// notice has an empty bubble rectangle, which contains no point, so it gets no menu.
void RellumoChatView::showBubbleMenu(const QPoint &pos)
{
    const QModelIndex index = m_listView->indexAt(pos);
    if (!index.isValid() || !bubbleRect(index.row()).contains(pos))
        return;
    QMenu *menu = makeBubbleMenu(m_model->row(index.row()).id, m_listView->viewport());
    // popup returns at once, so the menu has to delete itself when it closes. This is set here
    // because makeBubbleMenu leaves the lifetime to its caller.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_listView->viewport()->mapToGlobal(pos));
}

int RellumoChatView::rowCount() const
{
    return m_model->rowCount();
}

// The rectangle follows scrolling, because visualRect gives the row's current place; it holds
// until the list next moves or changes.
QRect RellumoChatView::bubbleRect(int row) const
{
    if (row < 0 || row >= m_model->rowCount() || m_model->row(row).notice)
        return {};
    const QRect rect = m_listView->visualRect(m_model->index(row));
    return RellumoChatBubbleDelegate::geometry(m_model->row(row), rect, row == 0).bubble;
}

QRect RellumoChatView::avatarRect(int row) const
{
    if (row < 0 || row >= m_model->rowCount() || m_model->row(row).notice)
        return {};
    const QRect rect = m_listView->visualRect(m_model->index(row));
    return RellumoChatBubbleDelegate::geometry(m_model->row(row), rect, row == 0).avatar;
}

// The actions carry the id and not a pointer or row, so a message cleared while the menu is open
// is simply not found. The connections end with the menu, and the guarded pointer covers a menu
// whose parent outlives this view.
QMenu *RellumoChatView::makeBubbleMenu(const QString &messageId, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *pin = menu->addAction(QStringLiteral("📌 Pin to Context"));
    pin->setData(messageId);
    QAction *copy = menu->addAction(QStringLiteral("📋 Copy Text"));
    copy->setData(messageId);
    QPointer<RellumoChatView> self = this;
    connect(pin, &QAction::triggered, menu, [self, pin] {
        if (self)
            self->pinMessageFromMenu(pin->data());
    });
    connect(copy, &QAction::triggered, menu, [self, copy] {
        if (self)
            self->copyMessageFromMenu(copy->data());
    });
    return menu;
}

// Accepts a string id and nothing else, then searches from the oldest message, so the first of two
// equal ids wins. The pointer leads into m_messages and holds until that list changes.
const RLChatMessage *RellumoChatView::findMessage(const QVariant &messageId) const
{
    if (messageId.typeId() != QMetaType::QString)
        return nullptr;
    const QString id = messageId.toString();
    for (const RLChatMessage &message : m_messages)
        if (message.id == id)
            return &message;
    return nullptr;
}

void RellumoChatView::pinMessageFromMenu(const QVariant &messageId)
{
    const RLChatMessage *message = findMessage(messageId);
    if (!message)
        return;
    // Locking gives a shared owner for the length of the call; with no delegate left, nothing is
    // reported.
    if (const auto d = delegate.lock())
        d->chatViewDidRequestPin(this, *message);
}

void RellumoChatView::copyMessageFromMenu(const QVariant &messageId)
{
    const RLChatMessage *message = findMessage(messageId);
    if (!message)
        return;
    // Copied out of the list, so the text and the reported message stay valid if the chat changes
    // during these calls.
    const RLChatMessage copy = *message;
    Clipboard::copy(copy.text);
    if (const auto d = delegate.lock())
        d->chatViewDidCopyMessage(this, copy);
}

// A notice has no id, time or metadata and is added to neither the messages nor the transcripts,
// so it exists as a model row alone.
void RellumoChatView::addSystemNotice(const QString &text)
{
    RellumoChatModel::Row row;
    row.notice = true;
    row.text = text;
    RellumoChatBubbleDelegate::measure(row, m_listView->viewport()->width(), m_model->rowCount() == 0);
    m_model->append(row);
    scrollToBottom();
}

void RellumoChatView::clearAll()
{
    m_messages.clear();
    m_systemTranscripts.clear();
    m_micTranscripts.clear();
    m_model->clear();
    // Layouts are kept under row indexes, which start again from 0 for the next messages.
    m_bubbleDelegate->forgetLayouts();
}

// The scroll is handed to Dispatch::main, and the guarded pointer turns it into a no-op if the
// view is gone when it runs.
void RellumoChatView::scrollToBottom()
{
    QPointer<RellumoChatView> self = this;
    Dispatch::main([self] {
        if (self)
            self->m_listView->scrollToBottom();
    });
}
