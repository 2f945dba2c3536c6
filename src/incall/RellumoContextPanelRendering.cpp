// What the context panel draws in its content stack, and how live-context replies feed it.
#include "incall/RellumoContextPanel.h"

#include "core/GraphemeText.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "incall/ClickableCard.h"
#include "incall/FloatingPanelParts.h"

#include <QCryptographicHash>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using FloatingPanelParts::cut;
using FloatingPanelParts::limitLines;
using FloatingPanelParts::plainLabel;

namespace {
// Style sheets take a colour as text, so the channels are written as 0 to 255 and the alpha as a
// fraction: pure red at 0.4 alpha becomes rgba(255, 0, 0, 0.4).
QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// The colour is taken by value, so the caller's copy keeps its own alpha. The new alpha is a
// fraction from 0 to 1.
QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

// Uses the fallback when the key is absent or its value is not a string; numbers are not
// converted. A string that is present but empty is returned as it is, so an empty "title" stays
// empty and does not become the fallback.
QString textOr(const QVariantMap &map, const char *key, const QString &fallback)
{
    const QVariant v = map.value(QString::fromLatin1(key));
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

// Reads a list from a reply without trusting its shape: a value that is not a list gives an empty
// result, and entries that are not maps are dropped with the order kept. A list of map, text, map
// gives two maps.
QList<QVariantMap> objectList(const QVariant &v)
{
    QList<QVariantMap> out;
    if (v.typeId() != QMetaType::QVariantList)
        return out;
    for (const QVariant &item : v.toList())
        if (item.typeId() == QMetaType::QVariantMap)
            out.append(item.toMap());
    return out;
}

// A QStringList is returned whole. In a QVariantList the entries that are not strings are left out
// instead of converted, so "budget", 7, "hiring" gives two texts; other values give an empty list.
QStringList textList(const QVariant &v)
{
    QStringList out;
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() != QMetaType::QVariantList)
        return out;
    for (const QVariant &item : v.toList())
        if (item.typeId() == QMetaType::QString)
            out.append(item.toString());
    return out;
}

// Takes at most the first eight keywords, so a list of twelve loses its last four, and joins them
// with two spaces into one line that the label can wrap.
QString keywordLine(const QStringList &keywords)
{
    QStringList parts;
    for (const QString &k : keywords.mid(0, 8))
        parts.append(QStringLiteral("⌕ ") + k);
    return parts.join(QStringLiteral("  "));
}

// A whole number; fractional, absent or non-numeric values count as 0.
qint64 wholeNumber(const QVariant &v)
{
    bool ok = false;
    const double d = v.typeId() == QMetaType::QString ? 0.0 : v.toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::floor(d) != d)
        return 0;
    return qint64(d);
}

// Matches the type exactly, including case. Types without a branch, among them the "pin", "memory"
// and "general" defaults used for cards below, get the muted colour.
QColor stripeColor(const QString &type)
{
    if (type == QLatin1String("relationship"))
        return RLTheme::accentBlue();
    if (type == QLatin1String("last_email"))
        return RLTheme::accentGreen();
    if (type == QLatin1String("unread"))
        return RLTheme::accentRed();
    if (type == QLatin1String("topics") || type == QLatin1String("document"))
        return RLTheme::accentPurple();
    if (type == QLatin1String("meeting"))
        return RLTheme::accentOrange();
    return RLTheme::textMuted();
}

// A row that runs an action when clicked anywhere on it (or pressed by keyboard or screen reader).
class ClickRow : public ClickableCard {
public:
    explicit ClickRow(std::function<void()> action)
    {
        onClick = std::move(action);
        setCursor(Qt::PointingHandCursor);
    }
};
}

// Live-context state

void RellumoContextPanel::updateWithLiveContext(const QVariantMap &reply)
{
    // The emails go back into a QVariantList because rebuildContextView() takes that type. Neither
    // they nor contextSummary are stored in a member here: they reach the screen through the call
    // at the end, and a reply that arrives with no contact selected does not show them.
    const QVariantList emails = [&] {
        QVariantList out;
        for (const QVariantMap &m : objectList(reply.value(QStringLiteral("emails"))))
            out.append(m);
        return out;
    }();
    const QString contextSummary = textOr(reply, "contextSummary", QString());
    const QStringList keywords = textList(reply.value(QStringLiteral("keywords")));
    // An empty or missing list leaves the earlier keywords in place, so a partial reply does not
    // blank what is on screen. Memories, documents, summary and suggestions follow the same rule;
    // clearLiveFeedback() is what empties them.
    if (!keywords.isEmpty())
        m_liveKeywords = keywords;
    const QList<QVariantMap> memories = objectList(reply.value(QStringLiteral("memoryItems")));
    if (!memories.isEmpty())
        m_liveMemoryItems = memories;
    const QList<QVariantMap> docs = objectList(reply.value(QStringLiteral("docItems")));
    if (!docs.isEmpty())
        m_liveDocItems = docs;
    // Pinned items differ from the other lists: the test is whether the reply holds a list, not
    // whether it has entries. An empty list therefore removes the pins, and a reply without the
    // key leaves them alone.
    if (reply.value(QStringLiteral("pinnedItems")).typeId() == QMetaType::QVariantList)
        m_pinnedItems = objectList(reply.value(QStringLiteral("pinnedItems")));
    // Trimmed before the test, so a summary of spaces or line breaks counts as empty and does not
    // replace the last real one.
    const QString summary = textOr(reply, "feedbackSummary", QString()).trimmed();
    if (!summary.isEmpty())
        m_liveFeedbackSummary = summary;
    const QStringList suggestions = textList(reply.value(QStringLiteral("suggestions")));
    if (!suggestions.isEmpty())
        m_liveSuggestions = suggestions;
    // With a contact open, the contact's view is rebuilt using the stored keywords and not just
    // those of this reply, so a reply without keywords keeps the Tracking section.
    if (m_selectedContact)
        rebuildContextView(emails, contextSummary, m_liveKeywords);
    else
        renderContent();
}

// The summary and the suggestions are updated separately, and an empty argument keeps the earlier
// value. A call with a new summary and no suggestions changes the summary alone.
void RellumoContextPanel::updateInlineFeedback(const QString &summary, const QStringList &suggestions)
{
    if (!summary.isEmpty())
        m_inlineSummary = summary;
    if (!suggestions.isEmpty())
        m_inlineSuggestions = suggestions;
    // The new values are stored in any case, but a redraw happens only in feedback mode with no
    // contact open, so an open contact's view is not rebuilt for them.
    if (m_contextMode == ContextMode::feedback && !m_selectedContact)
        renderContent();
}

void RellumoContextPanel::clearLiveFeedback()
{
    m_liveFeedbackSummary.clear();
    m_liveSuggestions.clear();
    m_liveMemoryItems.clear();
    m_liveDocItems.clear();
    m_liveKeywords.clear();
    m_pinnedItems.clear();
    renderContent();
}

void RellumoContextPanel::trackMetadata(RLAudioChannel, const QString &, const QString &)
{
    if (m_contextMode == ContextMode::feedback && !m_selectedContact)
        renderContent();
}

// Replaces the whole list, so an empty argument removes the pins. Entries that are not maps are
// skipped.
void RellumoContextPanel::updatePinnedItems(const QVariantList &items)
{
    m_pinnedItems.clear();
    for (const QVariant &item : items)
        if (item.typeId() == QMetaType::QVariantMap)
            m_pinnedItems.append(item.toMap());
    if (m_contextMode == ContextMode::feedback && !m_selectedContact)
        showFeedback();
}

// Toggles

void RellumoContextPanel::toggleFeedbackSection()
{
    m_isFeedbackExpanded = !m_isFeedbackExpanded;
    renderContent();
}

void RellumoContextPanel::toggleMemoriesSection()
{
    m_isMemoriesSectionExpanded = !m_isMemoriesSectionExpanded;
    renderContent();
}

// The set holds the identifiers of the open cards. The redraw destroys the old cards, and
// addMemoryCard() reads the set again when it builds new ones, so the state has to live here and
// not in the widgets.
void RellumoContextPanel::toggleMemoryExpansion(const QString &identifier)
{
    if (identifier.isEmpty())
        return;
    if (m_expandedMemoryIds.contains(identifier))
        m_expandedMemoryIds.remove(identifier);
    else
        m_expandedMemoryIds.insert(identifier);
    renderContent();
}

// Stack upkeep

QList<QWidget *> RellumoContextPanel::contentRows() const
{
    QList<QWidget *> rows;
    // Layout items without a widget, such as spacers, are skipped, so fitStack() measures real
    // rows only.
    for (int i = 0; i < m_stackLayout->count(); ++i)
        if (QWidget *w = m_stackLayout->itemAt(i)->widget())
            rows.append(w);
    return rows;
}

void RellumoContextPanel::clearStack(bool keepFirst)
{
    // fitStack() sets this minimum from the rows it measured. It is dropped first, or the emptied
    // stack would keep the height of its old content.
    m_stackView->setMinimumHeight(0);
    const int keep = keepFirst && m_stackLayout->count() > 0 ? 1 : 0;
    // Rows are taken from the end, so the first one keeps index 0 and survives when keep is 1.
    // takeAt() hands the item over to the caller, and deleting an item does not delete its widget,
    // hence the two deletes. Pointers obtained earlier from contentRows() are invalid afterwards.
    while (m_stackLayout->count() > keep) {
        QLayoutItem *item = m_stackLayout->takeAt(m_stackLayout->count() - 1);
        delete item->widget();
        delete item;
    }
}

void RellumoContextPanel::addRow(QWidget *row, int inset)
{
    // A row `inset` narrower than the stack, on its leading edge.
    if (inset > 0)
        row->setContentsMargins(0, 0, inset, 0);
    // The layout gives the row its parent, so builders can create rows without one. A child added
    // to a parent that is already visible has to be shown explicitly.
    m_stackLayout->addWidget(row);
    row->show();
    fitStack();
}

// Gives the stack a minimum height equal to the sum of its rows and the gaps between them, so the
// scroll area scrolls instead of squeezing the rows. It runs after each added row and on each
// resize.
void RellumoContextPanel::fitStack()
{
    // Wrapped text grows taller as it gets narrower, so heights are measured against the width the
    // viewport has now.
    const int width = m_scrollView->viewport()->width();
    int height = 0;
    const QList<QWidget *> rows = contentRows();
    for (QWidget *row : rows) {
        // Rows with wrapped text report a height for the given width; others give their size hint.
        // The result is raised to the minimum size hint and then held within the row's own limits,
        // so a header fixed at 20 counts as 20 whatever its label asks for.
        const int wanted = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
        height += std::clamp(std::max(wanted, row->minimumSizeHint().height()), row->minimumHeight(), row->maximumHeight());
    }
    // There is one gap fewer than there are rows: heights of 20, 48 and 32 with a spacing of 6
    // give 100 + 12 = 112. The guard keeps an empty stack at 0 instead of subtracting a gap.
    if (!rows.isEmpty())
        height += m_stackLayout->spacing() * int(rows.size() - 1);
    m_stackView->setMinimumHeight(height);
}

void RellumoContextPanel::resizeEvent(QResizeEvent *event)
{
    // The base class goes first; the heights are then measured again because a new width changes
    // where labels wrap.
    QWidget::resizeEvent(event);
    fitStack();
}

// A maxLines of 0 means the text may take as many lines as it needs. The inset narrows the row
// from the right, as addRow() does it.
void RellumoContextPanel::addWrappingLabel(const QString &text, const QFont &font, const QColor &color, int inset,
                                           int maxLines)
{
    QLabel *label = plainLabel(text, font, color);
    label->setWordWrap(true);
    if (maxLines > 0)
        limitLines(label, maxLines);
    addRow(label, inset);
}

void RellumoContextPanel::addSectionHeader(const QString &title)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("sectionHeader"));
    row->setFixedHeight(20);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(4, 0, 4, 0);
    h->setSpacing(8);
    QLabel *label = plainLabel(title, DesignTypography::systemFont(10, QFont::Bold), RLTheme::textMuted());
    label->setObjectName(QStringLiteral("sectionTitle"));
    h->addWidget(label);
    // The thin line takes the width left over by the title, because it is the only item in the row
    // with a stretch factor.
    auto *rule = new QFrame;
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(css(RLTheme::borderSubtle())));
    h->addWidget(rule, 1, Qt::AlignVCenter);
    addRow(row);
}

// The row is appended like any other, so it ends up on top only if the stack is empty.
// rebuildContextView() calls this in just that case and afterwards keeps the row by clearing with
// keepFirst.
void RellumoContextPanel::addBackButton()
{
    auto *row = new ClickRow([this] { backClicked(); });
    row->setObjectName(QStringLiteral("backRow"));
    row->setFixedHeight(24);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(8, 0, 0, 0);
    h->addWidget(plainLabel(QStringLiteral("← All Contacts"), DesignTypography::systemFont(11, QFont::Medium),
                            RLTheme::accentBlue()));
    addRow(row);
}

// Builds one card from a map with the keys icon, title, detail, type and, optionally, source. The
// type picks the stripe colour, and "document" also changes the text sizes, the minimum height and
// the line limit.
void RellumoContextPanel::addMemoryCard(const QVariantMap &card)
{
    const QString icon = textOr(card, "icon", QStringLiteral("📌"));
    const QString title = textOr(card, "title", QString());
    const QString detail = textOr(card, "detail", QString());
    const QString type = textOr(card, "type", QStringLiteral("general"));
    // Without a "source" the card is known by what it shows, so its expansion survives redraws.
    QString identifier = textOr(card, "source", QString());
    // The separator between the parts keeps "ab" + "c" apart from "a" + "bc". The icon is not part
    // of the identifier. Two cards with the same type, title and detail share one and so open and
    // close together, while a card whose detail changes gets a new one and comes back collapsed.
    if (identifier.isEmpty())
        identifier = QStringLiteral("card-")
            + QString::fromLatin1(QCryptographicHash::hash((type + QChar(0x1f) + title + QChar(0x1f) + detail).toUtf8(),
                                                           QCryptographicHash::Sha1)
                                      .toHex()
                                      .left(16));
    const bool expanded = m_expandedMemoryIds.contains(identifier);
    const bool document = type == QLatin1String("document");

    auto *view = new QFrame;
    view->setObjectName(QStringLiteral("memoryCard"));
    view->setProperty("identifier", identifier);
    // Four points narrower than the stack.
    view->setStyleSheet(QStringLiteral("QFrame#memoryCard { background: %1; border-radius: 6px; margin-right: 4px; }")
                            .arg(css(RLTheme::bgSecondary())));
    // A document with detail text gets at least 60, other cards 32.
    const int minHeight = document && !detail.isEmpty() ? 60 : 32;
    view->setMinimumHeight(minHeight);
    auto *h = new QHBoxLayout(view);
    // The top and bottom margins add up to 10. That is the amount taken off the spacer below: a
    // minimum of 60 needs a spacer of 50, so changing these margins means changing that number
    // too.
    h->setContentsMargins(0, 4, 4, 6);
    h->setSpacing(6);
    // The stack sizes rows by height for width, which knows nothing of a minimum height.
    h->addItem(new QSpacerItem(0, minHeight - 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
    auto *stripe = new QFrame;
    stripe->setObjectName(QStringLiteral("stripe"));
    stripe->setFixedWidth(3);
    stripe->setProperty("stripeColor", stripeColor(type));
    stripe->setStyleSheet(QStringLiteral("QFrame#stripe { background: %1; border-radius: 1px; }").arg(css(stripeColor(type))));
    h->addWidget(stripe);
    QLabel *iconLabel = plainLabel(icon, DesignTypography::systemFont(13), Qt::black);
    h->addWidget(iconLabel, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 2, 0, 0);
    texts->setSpacing(document && !detail.isEmpty() ? 4 : 2);
    auto *titleLabel = new ElidingLabel(title);
    titleLabel->setObjectName(QStringLiteral("title"));
    // Document cards reverse the emphasis: the title is small and muted and the detail is larger
    // and in the primary colour. On other cards the title stands out.
    titleLabel->setFont(DesignTypography::systemFont(document ? 10 : 11, QFont::DemiBold));
    QPalette pal = titleLabel->palette();
    pal.setColor(QPalette::WindowText, document ? RLTheme::textMuted() : RLTheme::textPrimary());
    titleLabel->setPalette(pal);
    texts->addWidget(titleLabel);
    QLabel *detailLabel = plainLabel(detail, DesignTypography::systemFont(document ? 11 : 10),
                                     document ? RLTheme::textPrimary() : RLTheme::textSecondary());
    detailLabel->setObjectName(QStringLiteral("detail"));
    detailLabel->setWordWrap(true);
    // 0 stands for no limit. A collapsed document shows four lines and other collapsed cards
    // three.
    const int lines = expanded ? 0 : (document ? 4 : 3);
    detailLabel->setProperty("maxLines", lines);
    if (lines > 0)
        limitLines(detailLabel, lines);
    texts->addWidget(detailLabel);
    h->addLayout(texts, 1);
    auto *chevron = new QToolButton;
    chevron->setObjectName(identifier);
    chevron->setText(expanded ? QStringLiteral("⌃") : QStringLiteral("⌄"));
    chevron->setAccessibleDescription(QStringLiteral("Toggle expansion"));
    // One on every card: read with what it opens or closes, and whether it is open.
    chevron->setAccessibleName((expanded ? QStringLiteral("Collapse ") : QStringLiteral("Expand ")) + title);
    chevron->setAutoRaise(true);
    chevron->setFixedSize(16, 16);
    chevron->setStyleSheet(QStringLiteral("QToolButton { border: none; color: %1; }").arg(css(RLTheme::textMuted())));
    // The identifier is captured by value because the local variable is gone by the time of the
    // click. The handler changes the stored set, not this card; the redraw then builds a card in
    // the new state.
    connect(chevron, &QToolButton::clicked, this, [this, identifier] { toggleMemoryExpansion(identifier); });
    h->addWidget(chevron, 0, Qt::AlignTop);
    addRow(view);
}

// Draws one email. The caller decides isRelevant, which controls the border and the emphasis of
// the subject; the score is read here for the star.
void RellumoContextPanel::addEmailCard(const QVariantMap &email, bool isRelevant)
{
    const QString subject = textOr(email, "subject", QStringLiteral("(No subject)"));
    const QString snippet = textOr(email, "snippet", QString());
    const QString direction = textOr(email, "direction", QStringLiteral("incoming"));
    const qint64 score = wholeNumber(email.value(QStringLiteral("relevanceScore")));

    auto *view = new QFrame;
    view->setObjectName(QStringLiteral("emailCard"));
    view->setProperty("relevant", isRelevant);
    // The border text is completed with its own colour first, and the outer call then fills both
    // places at once. For a card that is not relevant the second place becomes empty.
    view->setStyleSheet(QStringLiteral("QFrame#emailCard { background: %1; border-radius: 6px; margin-right: 4px; %2 }")
                            .arg(css(RLTheme::bgSecondary()),
                                 isRelevant ? QStringLiteral("border: 1px solid %1;").arg(css(withAlpha(RLTheme::accentPurple(), 0.4)))
                                            : QString()));
    view->setMinimumHeight(46);
    auto *h = new QHBoxLayout(view);
    h->setContentsMargins(6, 6, 6, 6);
    h->setSpacing(4);
    // Works like the spacer in addMemoryCard(): the margins of 6 above and below make 12, leaving
    // 34 of the minimum height of 46.
    h->addItem(new QSpacerItem(0, 46 - 12, QSizePolicy::Fixed, QSizePolicy::Fixed));
    // A missing direction was already read as "incoming". Other values than that exact word are
    // drawn as outgoing.
    const bool incoming = direction == QLatin1String("incoming");
    h->addWidget(plainLabel(incoming ? QStringLiteral("↙") : QStringLiteral("↗"), DesignTypography::systemFont(12),
                            incoming ? RLTheme::accentBlue() : RLTheme::accentGreen()),
                 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *top = new QHBoxLayout;
    auto *subjectLabel = new ElidingLabel(subject);
    subjectLabel->setObjectName(QStringLiteral("subject"));
    subjectLabel->setFont(DesignTypography::systemFont(11, isRelevant ? QFont::DemiBold : QFont::Medium));
    QPalette pal = subjectLabel->palette();
    pal.setColor(QPalette::WindowText, isRelevant ? RLTheme::textPrimary() : RLTheme::textSecondary());
    subjectLabel->setPalette(pal);
    top->addWidget(subjectLabel, 1);
    // The star needs both the flag and a positive score. Otherwise a fixed gap of 24 keeps the
    // subject from running to the card's right edge.
    if (isRelevant && score > 0) {
        QLabel *star = plainLabel(QStringLiteral("★") + QString::number(score), DesignTypography::systemFont(9),
                                  RLTheme::accentPurple());
        star->setObjectName(QStringLiteral("star"));
        top->addWidget(star, 0, Qt::AlignTop);
    } else {
        top->addSpacing(24);
    }
    texts->addLayout(top);
    // Two limits apply: at most 80 user-perceived characters are taken, and the label then shows
    // at most two lines of them.
    QLabel *snippetLabel = plainLabel(GraphemeText::prefix(snippet, 80), DesignTypography::systemFont(10), RLTheme::textMuted());
    snippetLabel->setWordWrap(true);
    limitLines(snippetLabel, 2);
    texts->addWidget(snippetLabel);
    h->addLayout(texts, 1);
    addRow(view);
}

// Views

void RellumoContextPanel::showFeedback()
{
    // Starts from an empty stack, back button included. The rows follow in a fixed order: inline
    // feedback, keywords, documents, pinned items, memories. A section without data adds no row.
    clearStack();
    if (!m_inlineSummary.isEmpty() || !m_inlineSuggestions.isEmpty()) {
        auto *header = new ClickRow([this] { toggleFeedbackSection(); });
        header->setObjectName(QStringLiteral("feedbackHeader"));
        header->setFixedHeight(22);
        auto *h = new QHBoxLayout(header);
        h->setContentsMargins(4, 0, 0, 0);
        h->setSpacing(4);
        h->addWidget(plainLabel(m_isFeedbackExpanded ? QStringLiteral("▾") : QStringLiteral("▸"),
                                DesignTypography::systemFont(10, QFont::Bold), RLTheme::accentBlue()));
        h->addWidget(plainLabel(QStringLiteral("Live Feedback"), DesignTypography::systemFont(10, QFont::Bold),
                                RLTheme::accentBlue()));
        h->addSpacing(2);
        auto *dot = new QFrame;
        // A radius of half the side turns the 6 by 6 frame into a circle.
        dot->setFixedSize(6, 6);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(css(FloatingPanelParts::systemGreen())));
        h->addWidget(dot, 0, Qt::AlignVCenter);
        h->addStretch(1);
        addRow(header);
        if (m_isFeedbackExpanded) {
            if (!m_inlineSummary.isEmpty())
                addWrappingLabel(cut(m_inlineSummary, 101, 97), DesignTypography::systemFont(10, QFont::Medium),
                                 RLTheme::textPrimary(), 8, 2);
            // At most three suggestions are drawn. The first gets the arrow and the accent colour,
            // the others a bullet and smaller text. The explicit qsizetype is needed because
            // std::min cannot deduce one type from an int and the list's size.
            for (int i = 0; i < std::min<qsizetype>(3, m_inlineSuggestions.size()); ++i) {
                const QString text = cut(m_inlineSuggestions[i], 66, 62);
                if (i == 0)
                    addWrappingLabel(QStringLiteral("➤ ") + text, DesignTypography::systemFont(10, QFont::DemiBold),
                                     RLTheme::accentBlue(), 12, 2);
                else
                    addWrappingLabel(QStringLiteral("• ") + text, DesignTypography::systemFont(9.5), RLTheme::textSecondary(), 12, 2);
            }
        } else if (!m_inlineSuggestions.isEmpty() && !m_inlineSuggestions.first().isEmpty()) {
            // While the section is folded, one line previews the first suggestion, up to 45
            // user-perceived characters. Nothing is drawn if that suggestion is empty.
            auto *line = new ElidingLabel(QStringLiteral("  ➤ ") + GraphemeText::prefix(m_inlineSuggestions.first(), 45)
                                          + QChar(0x2026));
            line->setFont(DesignTypography::systemFont(9));
            QPalette pal = line->palette();
            pal.setColor(QPalette::WindowText, withAlpha(RLTheme::accentBlue(), 0.7));
            line->setPalette(pal);
            addRow(line, 8);
        }
    }
    if (!m_liveKeywords.isEmpty())
        addWrappingLabel(keywordLine(m_liveKeywords), DesignTypography::systemFont(9, QFont::Medium),
                         withAlpha(RLTheme::accentPurple(), 0.7), 8);
    if (!m_liveDocItems.isEmpty()) {
        addSectionHeader(QStringLiteral("Selected Documents"));
        // At most three documents. The map is built anew with just these four keys, so a "source"
        // in the item is not passed on and addMemoryCard() derives the identifier from the
        // content.
        for (const QVariantMap &item : m_liveDocItems.mid(0, 3))
            addMemoryCard({{"icon", QStringLiteral("📄")}, {"type", QStringLiteral("document")},
                           {"title", textOr(item, "title", QStringLiteral("Document"))},
                           {"detail", textOr(item, "detail", QString())}});
    }
    if (!m_pinnedItems.isEmpty()) {
        addSectionHeader(QStringLiteral("📌 Pinned"));
        // At most four pins. An item's own icon and type win over the defaults, so a pin of type
        // "meeting" gets the meeting stripe.
        for (const QVariantMap &item : m_pinnedItems.mid(0, 4))
            addMemoryCard({{"icon", textOr(item, "icon", QStringLiteral("📌"))}, {"type", textOr(item, "type", QStringLiteral("pin"))},
                           {"title", textOr(item, "title", QStringLiteral("Pinned"))},
                           {"detail", textOr(item, "detail", QString())}});
    }
    if (!m_liveMemoryItems.isEmpty()) {
        auto *header = new ClickRow([this] { toggleMemoriesSection(); });
        header->setObjectName(QStringLiteral("memoriesHeader"));
        header->setFixedHeight(22);
        auto *h = new QHBoxLayout(header);
        h->setContentsMargins(4, 0, 0, 0);
        h->setSpacing(4);
        h->addWidget(plainLabel(m_isMemoriesSectionExpanded ? QStringLiteral("▾") : QStringLiteral("▸"),
                                DesignTypography::systemFont(10, QFont::Bold), RLTheme::textMuted()));
        h->addWidget(plainLabel(QStringLiteral("Memories"), DesignTypography::systemFont(10, QFont::Bold), RLTheme::textMuted()));
        h->addSpacing(2);
        // The badge counts the whole list although at most six cards are drawn: ten memories show
        // a 10 above six cards.
        QLabel *badge = plainLabel(QString::number(m_liveMemoryItems.size()),
                                   DesignTypography::monospacedSystemFont(9, QFont::DemiBold), RLTheme::accentPurple());
        badge->setObjectName(QStringLiteral("badge"));
        badge->setAlignment(Qt::AlignCenter);
        badge->setMinimumWidth(20);
        // The height of 16 matches the radius of 8 in the style sheet and gives round ends; change
        // both together.
        badge->setFixedHeight(16);
        badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 8px; padding: 0 4px; color: %2; }")
                                 .arg(css(withAlpha(RLTheme::accentPurple(), 0.1)), css(RLTheme::accentPurple())));
        h->addWidget(badge, 0, Qt::AlignVCenter);
        h->addStretch(1);
        addRow(header);
        if (m_isMemoriesSectionExpanded) {
            for (const QVariantMap &item : m_liveMemoryItems.mid(0, 6))
                addMemoryCard({{"icon", textOr(item, "icon", QStringLiteral("🧠"))},
                               {"type", textOr(item, "type", QStringLiteral("memory"))},
                               {"title", textOr(item, "title", QStringLiteral("Memory"))},
                               {"detail", textOr(item, "detail", QString())}});
        } else {
            // The folded section previews the title of the first memory. No default title is used
            // here, so a first memory without one adds no line.
            const QString first = textOr(m_liveMemoryItems.first(), "title", QString());
            if (!first.isEmpty()) {
                auto *line = new ElidingLabel(QStringLiteral("  ") + first + QChar(0x2026));
                line->setFont(DesignTypography::systemFont(9));
                QPalette pal = line->palette();
                pal.setColor(QPalette::WindowText, RLTheme::textMuted());
                line->setPalette(pal);
                addRow(line, 8);
            }
        }
    }
}

void RellumoContextPanel::rebuildContextView(const QVariantList &emails, const QString &summary, const QStringList &keywords)
{
    // The first row is kept whatever it is, and the back button is added only to an empty stack.
    // Coming from the feedback view, the stack must be emptied before this call, or that view's
    // first row stays on top and there is no back button.
    if (m_stackLayout->count() > 0)
        clearStack(true);
    else
        addBackButton();
    if (!keywords.isEmpty()) {
        addSectionHeader(QStringLiteral("Tracking"));
        addWrappingLabel(keywordLine(keywords), DesignTypography::systemFont(10), RLTheme::accentPurple(), 12);
    }
    // Uses the summary and suggestions stored from live-context replies, whereas showFeedback()
    // draws the inline ones. The summary is shown in full, the suggestions up to three.
    if (!m_liveFeedbackSummary.isEmpty() || !m_liveSuggestions.isEmpty()) {
        addSectionHeader(QStringLiteral("Live Feedback"));
        if (!m_liveFeedbackSummary.isEmpty())
            addWrappingLabel(m_liveFeedbackSummary, DesignTypography::systemFont(10), RLTheme::textSecondary(), 12);
        for (const QString &s : m_liveSuggestions.mid(0, 3))
            addWrappingLabel(QStringLiteral("• ") + s, DesignTypography::systemFont(10), RLTheme::textSecondary(), 12);
    }
    if (!m_liveMemoryItems.isEmpty()) {
        addSectionHeader(QStringLiteral("Relevant memories"));
        // Up to six memories are listed without a fold. The cards are built with the same type,
        // title and detail as in showFeedback(), so their identifiers match and a card opened in
        // one view is open in the other.
        for (const QVariantMap &item : m_liveMemoryItems.mid(0, 6))
            addMemoryCard({{"icon", textOr(item, "icon", QStringLiteral("🧠"))},
                           {"type", textOr(item, "type", QStringLiteral("memory"))},
                           {"title", textOr(item, "title", QStringLiteral("Memory"))},
                           {"detail", textOr(item, "detail", QString())}});
    }
    if (!m_liveDocItems.isEmpty()) {
        addSectionHeader(QStringLiteral("Selected documents"));
        for (const QVariantMap &item : m_liveDocItems.mid(0, 3))
            addMemoryCard({{"icon", QStringLiteral("📄")}, {"type", QStringLiteral("document")},
                           {"title", textOr(item, "title", QStringLiteral("Document"))},
                           {"detail", textOr(item, "detail", QString())}});
    }
    if (!summary.isEmpty()) {
        addSectionHeader(QStringLiteral("Context"));
        addWrappingLabel(summary, DesignTypography::systemFont(10), RLTheme::textSecondary(), 12);
    }
    if (!emails.isEmpty()) {
        addSectionHeader(QStringLiteral("Relevant Emails"));
        // Each email gets a card, with no upper limit here. A score of 7 makes it relevant and
        // shows ★7; a score that is absent, 0, 2.5 or the text "7" gives a plain card.
        for (const QVariant &e : emails) {
            const QVariantMap m = e.toMap();
            addEmailCard(m, wholeNumber(m.value(QStringLiteral("relevanceScore"))) > 0);
        }
    }
}
