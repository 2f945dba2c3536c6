#include "incall/RellumoChatView.h"

#include "core/Dispatch.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "platform/Clipboard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
QString rgba(const QColor &color, qreal alpha = 1.0)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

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

RellumoChatView::RellumoChatView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("rellumo-chat"));
    setupUI();
}

void RellumoChatView::setupUI()
{
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#rellumo-chat{background:%1;border:1px solid %2;border-radius:12px;}")
                      .arg(rgba(RLTheme::bgCard()), rgba(RLTheme::borderSubtle())));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 6, 8, 4);
    outer->setSpacing(6);

    auto *legend = new QWidget(this);
    legend->setObjectName(QStringLiteral("rellumo-chat-legend"));
    legend->setAttribute(Qt::WA_StyledBackground);
    legend->setFixedHeight(26);
    legend->setStyleSheet(QStringLiteral("#rellumo-chat-legend{background:%1;border-radius:8px;}")
                              .arg(rgba(RLTheme::bgSecondary(), 0.6)));
    auto *legendRow = new QHBoxLayout(legend);
    legendRow->setContentsMargins(12, 0, 12, 0);
    legendRow->setSpacing(6);
    auto dot = [legend](const QColor &color) {
        auto *d = new QWidget(legend);
        d->setFixedSize(8, 8);
        d->setAttribute(Qt::WA_StyledBackground);
        d->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;").arg(rgba(color)));
        return d;
    };
    const QFont legendFont = DesignTypography::systemFont(10, QFont::DemiBold);
    legendRow->addWidget(dot(RLTheme::accentBlue()));
    legendRow->addWidget(plainLabel(QStringLiteral("Others"), legendFont, rgba(RLTheme::accentBlue(), 0.8), legend));
    legendRow->addStretch(1);
    legendRow->addWidget(plainLabel(QStringLiteral("You"), legendFont, rgba(RLTheme::accentGreen(), 0.8), legend));
    legendRow->addWidget(dot(RLTheme::accentGreen()));
    outer->addWidget(legend);

    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->setWidgetResizable(true);
    m_scrollView->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_scrollView->viewport()->setAutoFillBackground(false);
    m_stack = new QWidget;
    m_stack->setObjectName(QStringLiteral("rellumo-chat-stack"));
    m_stack->setStyleSheet(QStringLiteral("#rellumo-chat-stack{background:transparent;}"));
    m_stackLayout = new QVBoxLayout(m_stack);
    m_stackLayout->setContentsMargins(6, 4, 6, 4);
    m_stackLayout->setSpacing(6);
    m_stackLayout->setAlignment(Qt::AlignTop);
    m_scrollView->setWidget(m_stack);
    outer->addWidget(m_scrollView, 1);
}

QString RellumoChatView::emotionFromMetadata(const QString &metadata)
{
    static const QStringList emotions{"NEUTRAL", "ANGRY", "SAD", "HAPPY", "SURPRISE", "FEAR", "DISGUST"};
    QString text = metadata;
    text.remove(QStringLiteral("EMOTION_"));
    static const QRegularExpression separators(QStringLiteral("[ |·]"));
    for (const QString &piece : text.split(separators)) {
        const QString upper = piece.toUpper();
        if (emotions.contains(upper))
            return upper;
    }
    return {};
}

QString RellumoChatView::metadataLabelText(const QString &metadata)
{
    QString text = metadata;
    for (const char *prefix : {"GENDER_", "EMOTION_", "INTENT_", "AGE_"})
        text.remove(QLatin1String(prefix));
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(QStringLiteral(" · "));
}

void RellumoChatView::addMessage(const RLChatMessage &message)
{
    m_messages.append(message);
    const RLTranscriptEntry entry{message.timestamp, message.text, true, emotionFromMetadata(message.metadata)};
    if (message.channel == RLAudioChannel::microphone)
        m_micTranscripts.append(entry);
    else
        m_systemTranscripts.append(entry);
    addChatBubble(message);
    scrollToBottom();
}

void RellumoChatView::addChatBubble(const RLChatMessage &message)
{
    const bool mine = message.channel == RLAudioChannel::microphone;
    const QColor &accent = mine ? RLTheme::accentGreen() : RLTheme::accentBlue();
    auto *row = new QWidget(m_stack);
    row->setProperty("channel", rawValue(message.channel));
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(6);

    auto *avatar = plainLabel(mine ? QStringLiteral("🎤") : QStringLiteral("🖥"), DesignTypography::systemFont(12),
                              rgba(RLTheme::textPrimary()), row);
    avatar->setObjectName(QStringLiteral("avatar"));
    avatar->setFixedSize(28, 28);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setStyleSheet(QStringLiteral("#avatar{background:%1;border-radius:14px;}").arg(rgba(accent, 0.15)));

    auto *bubble = new QFrame(row);
    bubble->setObjectName(message.id);
    bubble->setProperty("bubble", true);
    bubble->setStyleSheet(QStringLiteral("QFrame[bubble=\"true\"]{background:%1;border:0.5px solid %2;"
                                         "border-radius:10px;}")
                              .arg(rgba(accent, 0.08), rgba(accent, 0.2)));
    auto *bubbleLayout = new QVBoxLayout(bubble);
    bubbleLayout->setContentsMargins(10, 8, 10, 5);
    bubbleLayout->setSpacing(3);
    auto *text = plainLabel(message.text, DesignTypography::systemFont(13), rgba(RLTheme::textPrimary()), bubble);
    text->setObjectName(QStringLiteral("message-text"));
    text->setWordWrap(true);
    const int width = m_scrollView->viewport()->width();
    const int maxWidth = std::max(60, int((width - 16) * 0.72 - 20));
    text->setMaximumWidth(maxWidth);
    // Short texts keep one line; long ones wrap at the limit.
    text->setMinimumWidth(std::min(maxWidth, QFontMetrics(text->font()).horizontalAdvance(message.text) + 2));
    bubbleLayout->addWidget(text);

    auto *meta = new QHBoxLayout;
    meta->setSpacing(4);
    auto *metaLabel = plainLabel(metadataLabelText(message.metadata),
                                 DesignTypography::monospacedSystemFont(8), rgba(RLTheme::textMuted(), 0.5), bubble);
    metaLabel->setObjectName(QStringLiteral("metadata"));
    metaLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto *time = plainLabel(message.timestamp.toString(QStringLiteral("HH:mm:ss")),
                            DesignTypography::monospacedSystemFont(8, QFont::DemiBold),
                            rgba(RLTheme::textMuted(), 0.6), bubble);
    time->setObjectName(QStringLiteral("time"));
    time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    time->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    meta->addWidget(metaLabel, 1);
    meta->addWidget(time);
    bubbleLayout->addLayout(meta);

    if (mine) {
        rowLayout->addStretch(1);
        rowLayout->addWidget(bubble, 0, Qt::AlignTop);
        rowLayout->addWidget(avatar, 0, Qt::AlignTop);
    } else {
        rowLayout->addWidget(avatar, 0, Qt::AlignTop);
        rowLayout->addWidget(bubble, 0, Qt::AlignTop);
        rowLayout->addStretch(1);
    }

    bubble->setContextMenuPolicy(Qt::CustomContextMenu);
    QPointer<QFrame> bubbleRef = bubble;
    const QString id = message.id;
    connect(bubble, &QWidget::customContextMenuRequested, this, [this, bubbleRef, id](const QPoint &pos) {
        if (!bubbleRef)
            return;
        QMenu *menu = makeBubbleMenu(id, bubbleRef);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(bubbleRef->mapToGlobal(pos));
    });
    m_stackLayout->addWidget(row);
}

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
    if (const auto d = delegate.lock())
        d->chatViewDidRequestPin(this, *message);
}

void RellumoChatView::copyMessageFromMenu(const QVariant &messageId)
{
    const RLChatMessage *message = findMessage(messageId);
    if (!message)
        return;
    const RLChatMessage copy = *message;
    Clipboard::shared().clear();
    Clipboard::shared().setText(copy.text);
    if (const auto d = delegate.lock())
        d->chatViewDidCopyMessage(this, copy);
}

void RellumoChatView::addSystemNotice(const QString &text)
{
    auto *notice = plainLabel(text, DesignTypography::systemFont(10, QFont::Medium), rgba(RLTheme::textMuted()),
                              m_stack);
    notice->setObjectName(QStringLiteral("notice"));
    notice->setAlignment(Qt::AlignCenter);
    m_stackLayout->addWidget(notice);
    scrollToBottom();
}

void RellumoChatView::clearAll()
{
    m_messages.clear();
    m_systemTranscripts.clear();
    m_micTranscripts.clear();
    while (QLayoutItem *item = m_stackLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

QList<QWidget *> RellumoChatView::rows() const
{
    QList<QWidget *> out;
    for (int i = 0; i < m_stackLayout->count(); ++i)
        if (QWidget *w = m_stackLayout->itemAt(i)->widget())
            out << w;
    return out;
}

void RellumoChatView::scrollToBottom()
{
    QPointer<RellumoChatView> self = this;
    Dispatch::main([self] {
        if (!self)
            return;
        QScrollBar *bar = self->m_scrollView->verticalScrollBar();
        bar->setValue(bar->maximum());
    });
}
