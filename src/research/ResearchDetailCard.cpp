/*
 * Builds the whole card once, in the constructor, from the session passed in; nothing here
 * refreshes it afterwards. The parts are placed by fixed frames computed from the width and the
 * card height, with no layout, so resizing the card later would not move them. Long content is
 * held in the summary box and in a scrolling list with one row per source. The card neither closes
 * itself nor touches the clipboard: its two buttons only raise signals, and the static text
 * helpers work without a card.
 */
#include "research/ResearchDetailCard.h"
#include "core/UserLocale.h"

#include "design/AccessibleControls.h"
#include "design/DesignColors.h"
#include "design/FlippedView.h"
#include "design/Geometry.h"
#include "design/HoverButton.h"
#include "design/HoverRowView.h"
#include "design/Symbols.h"
#include "platform/Workspace.h"
#include "research/ResearchView.h"
#include "research/ResearchViewStyle.h"
#include "research/TruncatingLabel.h"

#include <QLocale>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>

using namespace ResearchViewStyle;

namespace {
const QColor systemBlue(0, 122, 255);

QColor blend(const QColor &from, const QColor &to, qreal fraction)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * fraction,
                            from.greenF() + (to.greenF() - from.greenF()) * fraction,
                            from.blueF() + (to.blueF() - from.blueF()) * fraction);
}

QScrollArea *makeScrollView(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content keeps the size it is given, so the caller has to resize it; its height then
    // decides whether the scroll bar appears.
    scroll->setWidgetResizable(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

TruncatingLabel *lineLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new TruncatingLabel(parent);
    label->setFont(font);
    setTextColor(label, color);
    label->setFullText(text);
    return label;
}
} // namespace

// Sources are joined, not terminated, so the text has no final line break after the last one. With
// no sources it ends right after the "Sources:" line.
QString ResearchDetailCard::copyText(const ResearchSession &session)
{
    QStringList lines;
    for (const ResearchSession::ResearchSource &s : session.sources)
        lines << QStringLiteral("• ") + s.title + QStringLiteral(": ") + s.url;
    return QStringLiteral("Research: ") + session.query + QStringLiteral("\n\nSummary:\n") + session.summary
           + QStringLiteral("\n\nSources:\n") + lines.join(QLatin1Char('\n'));
}

QString ResearchDetailCard::dateText(const QString &createdAt)
{
    // Stricter than Qt's own ISO parsing: a zone is required and fractions of a second are
    // refused, so "2024-05-01T10:00:00Z" is formatted while "2024-05-01T10:00:00.5Z" or a bare
    // date comes back unchanged.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:?\\d{2})$"));
    const QDateTime parsed = form.match(createdAt).hasMatch() ? QDateTime::fromString(createdAt, Qt::ISODate)
                                                              : QDateTime();
    // Also catches text that has the right form but names no real moment, such as month 13.
    if (!parsed.isValid())
        return createdAt;
    // Medium date (abbreviated month) and short time, in the user's locale and zone.
    return UserLocale::dateTime(parsed, QStringLiteral("MMM d, yyyy"), QStringLiteral(", "));
}

ResearchDetailCard::ResearchDetailCard(const ResearchSession &session, int w, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
{
    const int H = cardHeight;
    setObjectName(QStringLiteral("researchDetailPanel"));
    // A QWidget subclass does not paint its style sheet background without this attribute. The
    // selector below uses the object name, so the white fill and the radius are not applied to the
    // children.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#researchDetailPanel { background-color: white; border-radius: 16px; }"));
    resize(w, H);

    auto *close = new HoverButton(this);
    close->setObjectName(QStringLiteral("detailCloseButton"));
    close->setFlat(true);
    close->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    Symbols::apply(close, QStringLiteral("xmark"), 14, DesignColors::textMuted());
    close->setAccessibleName(QStringLiteral("Close"));
    close->setAccessibleDescription(QStringLiteral("Close"));
    close->setGeometry(flipFrame(w - 36, 460, 20, 20, H));
    // Signal to signal: whoever owns the card decides what closing means.
    connect(close, &QPushButton::clicked, this, &ResearchDetailCard::closeRequested);
    m_closeButton = close;

    plainLabel(QStringLiteral("🧠 Research Results"), systemFont(18, QFont::DemiBold), DesignColors::textDark(), this)
        ->setGeometry(flipFrame(24, 458, 250, 24, H));
    auto *query = lineLabel(session.query, systemFont(15, QFont::Medium), DesignColors::textDark(), this);
    query->setObjectName(QStringLiteral("detailQuery"));
    query->setGeometry(flipFrame(24, 425, w - 48, 22, H));
    auto *date = plainLabel(dateText(session.createdAt), systemFont(11), DesignColors::textMuted(), this);
    date->setObjectName(QStringLiteral("detailDate"));
    date->setGeometry(flipFrame(24, 405, 200, 16, H));

    const QColor primary = DesignColors::primary();
    plainLabel(QStringLiteral("Summary"), systemFont(13, QFont::DemiBold), primary, this)
        ->setGeometry(flipFrame(24, 375, 100, 18, H));
    auto *summary = new QPlainTextEdit(this);
    summary->setObjectName(QStringLiteral("detailSummary"));
    summary->setReadOnly(true);
    // Must follow setReadOnly, which replaces the interaction flags; this keeps selection by
    // keyboard as well as by mouse.
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    summary->setFrameShape(QFrame::NoFrame);
    summary->setFont(systemFont(13));
    summary->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: %1; color: %2; padding: 10px; }")
                               .arg(css(QColor::fromRgbF(0.97, 0.97, 0.97)), css(DesignColors::textDark())));
    // Set as plain text, so markup in a summary is shown literally.
    summary->setPlainText(session.summary);
    summary->setGeometry(flipFrame(24, 220, w - 48, 150, H));

    const int n = int(session.sources.size());
    auto *heading = plainLabel(QStringLiteral("Sources (%1)").arg(n), systemFont(13, QFont::DemiBold), primary, this);
    heading->setObjectName(QStringLiteral("detailSourcesHeading"));
    heading->setGeometry(flipFrame(24, 190, 150, 18, H));

    auto *scroll = makeScrollView(this);
    AccessibleControls::scrollsItsControls(scroll);
    scroll->setGeometry(flipFrame(24, 60, w - 48, 120, H));
    // Has no parent until setWidget below hands it to the scroll area, which then owns it.
    auto *list = new FlippedView;
    list->setObjectName(QStringLiteral("detailSources"));
    for (int i = 0; i < n; ++i) {
        const ResearchSession::ResearchSource &source = session.sources.at(i);
        auto *row = new HoverRowView(list);
        row->setObjectName(QStringLiteral("detailSourceRow"));
        // Set on every row, including those whose address does not open.
        row->setProperty("url", source.url);
        row->setNormalBackgroundColor(QColor::fromRgbF(0.97, 0.97, 0.97));
        row->hoverBackgroundColor = QColor::fromRgbF(0.94, 0.94, 0.94);
        row->pressedBackgroundColor = QColor::fromRgbF(0.94, 0.94, 0.94);
        if (Layer *layer = Layer::of(row))
            layer->setCornerRadius(8);
        // Rows are 50 high at a step of 55, which leaves gaps of 5: the first is at 5, the second
        // at 60. The 50 passed to flipFrame for the two labels is this row height and must change
        // with it.
        row->setGeometry(0, 5 + 55 * i, w - 68, 50);
        lineLabel(source.title, systemFont(12, QFont::Medium), DesignColors::textDark(), row)
            ->setGeometry(flipFrame(10, 28, w - 100, 16, 50));
        lineLabel(source.url, systemFont(10), systemBlue, row)->setGeometry(flipFrame(10, 6, w - 100, 14, 50));
        // Only web pages open; other addresses stay text.
        if (ResearchView::isOpenableURL(source.url)) {
            const QUrl url(source.url);
            // The lambda holds its own copy of the address, since the session reference is only
            // good during construction while a click comes later.
            row->onClick = [url] { Workspace::shared().openURL(url); };
        }
    }
    // Tall enough for all rows, but never shorter than the visible area: two sources need 115 and
    // get the full 120, three need 170 and scroll. The width is 20 less than the scroll area's,
    // leaving room for the scroll bar. The scroll area's geometry must already be set, as its
    // height is read here.
    list->resize(w - 68, std::max(5 + 55 * n, scroll->height()));
    scroll->setWidget(list);
    // Has to come after setWidget, which turns the background fill on for the widget it takes.
    list->setAutoFillBackground(false);

    auto *copy = new HoverButton(QStringLiteral("📋 Copy"), this);
    copy->setObjectName(QStringLiteral("detailCopyButton"));
    copy->setFont(systemFont(12, QFont::Medium));
    copy->setStyleSheet(QStringLiteral("QPushButton { border: none; color: white; background: transparent; }"));
    copy->normalBackgroundColor = primary;
    // Both shades are derived from the primary colour, lighter under the pointer and darker when
    // pressed, so they follow a change of it.
    copy->hoverBackgroundColor = blend(primary, Qt::white, 0.15);
    copy->pressedBackgroundColor = blend(primary, Qt::black, 0.2);
    copy->layer()->setBackgroundColor(primary);
    copy->layer()->setCornerRadius(8);
    copy->setGeometry(flipFrame(w - 100, 20, 80, 30, H));
    connect(copy, &QPushButton::clicked, this, &ResearchDetailCard::copyRequested);
    m_copyButton = copy;
}
