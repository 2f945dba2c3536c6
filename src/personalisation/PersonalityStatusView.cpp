/*
 * Builds two fixed-size pages for the time around the upload, one with a spinner and one with an
 * error message and a button. The two static functions are the way to make a page: they call the
 * private constructor for size and background, then place the children. Frames are computed once
 * from the given size, with y counted upwards from the bottom edge and turned by flipFrame, so a
 * later resize does not move them.
 */
#include "personalisation/PersonalityStatusView.h"

#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/Geometry.h"
#include "design/Layer.h"
#include "design/PlainLabel.h"
#include "research/SpinnerView.h"

#include <QLabel>
#include <QPushButton>

namespace {

QLabel *makeLabel(QWidget *parent, const QString &text, const QFont &font, const QColor &color)
{
    return makePlainLabel(parent, text, font, color, Qt::AlignCenter);
}

} // namespace

PersonalityStatusView::PersonalityStatusView(const QSize &size, bool isError, QWidget *parent)
    : QWidget(parent), m_isError(isError)
{
    resize(size);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, DesignColors::bgWhite());
    setPalette(pal);
}

// tryAgainButton stays null on this page. Without a parent the caller owns the returned widget.
PersonalityStatusView *PersonalityStatusView::processing(const QSize &size, QWidget *parent)
{
    auto *page = new PersonalityStatusView(size, false, parent);
    page->setObjectName("personalityProcessing");
    const qreal W = size.width();
    const qreal H = size.height();
    auto *spinner = new SpinnerView(page);
    spinner->setGeometry(flipFrame((W - 40) / 2, H / 2 + 20, 40, 40, H));
    spinner->startAnimation();
    page->titleLabel = makeLabel(page, QStringLiteral("Creating your personality profile..."),
                                 DesignTypography::systemFont(18, QFont::Medium), DesignColors::textDark());
    page->titleLabel->setGeometry(flipFrame(20, H / 2 - 30, W - 40, 24, H));
    page->messageLabel = makeLabel(page, QStringLiteral("This may take a moment"), DesignTypography::systemFont(13),
                                   DesignColors::textMuted());
    page->messageLabel->setGeometry(flipFrame(20, H / 2 - 60, W - 40, 20, H));
    return page;
}

PersonalityStatusView *PersonalityStatusView::error(const QSize &size, const QString &message, QWidget *parent)
{
    auto *page = new PersonalityStatusView(size, true, parent);
    page->setObjectName("personalityError");
    const qreal W = size.width();
    const qreal H = size.height();
    makeLabel(page, QStringLiteral("😕"), DesignTypography::systemFont(48), DesignColors::textDark())
        ->setGeometry(flipFrame(0, H / 2 + 40, W, 60, H));
    page->titleLabel = makeLabel(page, QStringLiteral("Something went wrong"),
                                 DesignTypography::systemFont(20, QFont::DemiBold), DesignColors::textDark());
    page->titleLabel->setGeometry(flipFrame(20, H / 2, W - 40, 28, H));
    // The label is 30 high, room for a single line, so "A\nB" is shown as "A B".
    QString line = message;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    page->messageLabel = makeLabel(page, line, DesignTypography::systemFont(13), DesignColors::textMuted());
    page->messageLabel->setGeometry(flipFrame(40, H / 2 - 40, W - 80, 30, H));
    // Nothing is connected to the button here; whoever shows the page has to connect its clicked
    // signal.
    page->tryAgainButton = new QPushButton(QStringLiteral("Try Again"), page);
    page->tryAgainButton->setObjectName("tryAgainButton");
    page->tryAgainButton->setGeometry(flipFrame((W - 140) / 2, H / 2 - 100, 140, 40, H));
    page->tryAgainButton->setCursor(Qt::PointingHandCursor);
    // The colour and the rounded corners are drawn by the layer, which is why the style sheet
    // below keeps the button's own background transparent.
    Layer::ensure(page->tryAgainButton)->setBackgroundColor(DesignColors::primary());
    Layer::ensure(page->tryAgainButton)->setCornerRadius(8);
    page->tryAgainButton->setFont(DesignTypography::systemFont(14, QFont::DemiBold));
    page->tryAgainButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: white; }"));
    return page;
}
