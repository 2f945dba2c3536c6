/*
 * Shows a failure text with a retry button in a tinted, rounded box, placing both by hand instead
 * of through a QLayout. heightForWidth() and layOut() repeat the same arithmetic, so a change to
 * one must be made in the other or the content no longer fits the reported height. A click
 * disables the button and then emits retryRequested; showFailure() makes it ready again.
 */
#include "design/LoadFailureNotice.h"

#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/Layer.h"
#include "design/WrappingLabel.h"

#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>

namespace {
constexpr int padding = 10;
constexpr int buttonWidth = 84;
constexpr int buttonHeight = 28;
// From this width on the button sits beside the text; sizeHint() also uses it as its smallest
// width.
constexpr int besideFrom = 300;
} // namespace

LoadFailureNotice::LoadFailureNotice(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loadFailureNotice"));
    Layer *layer = Layer::ensure(this);
    layer->setCornerRadius(10);
    layer->setBackgroundColor(QColor(0xFF, 0xF6, 0xF5));
    layer->setBorderColor(DesignColors::red());
    layer->setBorderWidth(1);

    label = new WrappingLabel(QString(), this);
    label->setObjectName(QStringLiteral("loadFailureText"));
    label->setFont(DesignTypography::systemFont(13));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, DesignColors::textDark());
    label->setPalette(p);

    retryButton = new QPushButton(QStringLiteral("Retry"), this);
    retryButton->setObjectName(QStringLiteral("loadFailureRetry"));
    retryButton->setCursor(Qt::PointingHandCursor);
    retryButton->setFont(DesignTypography::systemFont(12, QFont::DemiBold));
    connect(retryButton, &QPushButton::clicked, this, [this] {
        // Must come before the signal: a handler that fails at once and calls showFailure() would
        // otherwise have its ready button disabled again.
        setRetrying();
        emit retryRequested();
    });
    layOut();
}

QString LoadFailureNotice::failedText(const QString &what, const QString &reason)
{
    // Joined with + and not arg(), so a "%1" inside the reason stays plain text.
    return QStringLiteral("⚠️ Couldn't load ") + what + QStringLiteral(": ") + reason;
}

QString LoadFailureNotice::staleText(const QString &what, const QString &reason)
{
    return QStringLiteral("⚠️ Showing saved ") + what + QStringLiteral(": couldn't refresh (") + reason
        + QLatin1Char(')');
}

void LoadFailureNotice::showFailure(const QString &text)
{
    label->setText(text);
    label->setAccessibleName(text);
    retryButton->setText(QStringLiteral("Retry"));
    retryButton->setEnabled(true);
    // Tells a parent layout that the wanted height may have changed. The direct layOut() is needed
    // too, as no resize event comes when the size stays the same.
    updateGeometry();
    layOut();
}

void LoadFailureNotice::setRetrying()
{
    retryButton->setText(QStringLiteral("Retrying…"));
    retryButton->setEnabled(false);
}

QString LoadFailureNotice::text() const
{
    return label->text();
}

bool LoadFailureNotice::buttonBeside(int width) const
{
    return width >= besideFrom;
}

int LoadFailureNotice::heightForWidth(int width) const
{
    if (buttonBeside(width)) {
        // Three paddings: left, between and right. A width of 300 leaves 186 for the text, and a
        // text 18 high gives max(18, 28) + 20 = 48.
        const int textHeight = label->heightForWidth(width - 3 * padding - buttonWidth);
        return std::max(textHeight, buttonHeight) + 2 * padding;
    }
    // Stacked, with padding above, between and below: a text 40 high gives 40 + 28 + 30 = 98. The
    // text width is held at 1 or more for very narrow notices.
    return label->heightForWidth(std::max(1, width - 2 * padding)) + buttonHeight + 3 * padding;
}

QSize LoadFailureNotice::sizeHint() const
{
    const int w = std::max(width(), besideFrom);
    return QSize(w, heightForWidth(w));
}

void LoadFailureNotice::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void LoadFailureNotice::layOut()
{
    const int w = width();
    if (buttonBeside(w)) {
        const int textWidth = w - 3 * padding - buttonWidth;
        const int textHeight = label->heightForWidth(textWidth);
        const int h = std::max(textHeight, buttonHeight);
        // The lower of the two is centred against the taller: a text 18 high beside the 28 high
        // button starts at 10 + 5 = 15.
        label->setGeometry(padding, padding + (h - textHeight) / 2, textWidth, textHeight);
        retryButton->setGeometry(w - padding - buttonWidth, padding + (h - buttonHeight) / 2, buttonWidth, buttonHeight);
        return;
    }
    const int textWidth = std::max(1, w - 2 * padding);
    const int textHeight = label->heightForWidth(textWidth);
    label->setGeometry(padding, padding, textWidth, textHeight);
    retryButton->setGeometry(padding, 2 * padding + textHeight, buttonWidth, buttonHeight);
}
