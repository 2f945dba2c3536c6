/*
 * Builds the invitation page in one pass: logo, title, description, three benefit rows, start
 * button and a closing note. The constructor places everything by hand from the size it is given,
 * and no later resize moves the parts. Frames are written with y counted from the bottom and go
 * through flipFrame to become Qt's top-down ones. No click handling is set up here; the public
 * startButton pointer is there for the owner to connect.
 */
#include "personalisation/PersonalityIntroView.h"

#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/Geometry.h"
#include "design/HoverButton.h"
#include "design/InteractiveLogo.h"
#include "design/Layer.h"

#include <QLabel>

namespace {

QLabel *makeLabel(QWidget *parent, const QString &text, const QFont &font, const QColor &color,
                  Qt::Alignment alignment = Qt::AlignCenter)
{
    // The parent owns the label. The text format is fixed to plain text because QLabel would
    // otherwise guess whether a string is rich text.
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setAlignment(alignment);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

QColor blend(const QColor &c, const QColor &towards, float fraction)
{
    const QColor a = c.toRgb();
    const QColor b = towards.toRgb();
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * fraction, a.greenF() + (b.greenF() - a.greenF()) * fraction,
                            a.blueF() + (b.blueF() - a.blueF()) * fraction);
}

} // namespace

PersonalityIntroView::PersonalityIntroView(const QSize &size, QWidget *parent) : QWidget(parent)
{
    resize(size);
    const qreal W = size.width();
    const qreal H = size.height();
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, DesignColors::bgWhite());
    setPalette(pal);

    // The sized logo starts its welcome animation itself.
    logo = new InteractiveLogo(InteractiveLogo::Size::large, false, this);
    const qreal w = logo->intrinsicContentSize().width();
    // Heights are taken off H, so the content hangs from the top whatever the view's height: the
    // logo covers 60 to 120 from the top, and the closing note ends at 505.
    logo->setGeometry(flipFrame((W - w) / 2, H - 120, w, 60, H));

    makeLabel(this, QStringLiteral("Get to Know You"), DesignTypography::systemFont(28, QFont::Bold),
              DesignColors::textDark())
        ->setGeometry(flipFrame(20, H - 160, W - 40, 36, H));
    auto *description = makeLabel(this,
                                  QStringLiteral("Take a quick personality test to help Quovell understand your "
                                                 "communication style. Answer 5 questions by voice — up to 20 seconds each."),
                                  DesignTypography::systemFont(15), DesignColors::textMuted());
    description->setWordWrap(true);
    description->setGeometry(flipFrame(40, H - 260, W - 80, 60, H));

    const struct {
        const char *emoji;
        const char *text;
    } rows[] = {{"🎯", "Personalized responses that match your style"},
                {"⚡", "Faster, more natural conversations"},
                {"✨", "Smarter formatting based on your preferences"}};
    for (int i = 0; i < 3; ++i) {
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("featureRow_%1").arg(i + 1));
        // Rows are 30 high at a pitch of 35, so their tops lie at 310, 345 and 380. The last ends
        // at 410, 15 above the button.
        row->setGeometry(flipFrame((W - 400) / 2, H - 340 - 35 * i, 400, 30, H));
        makeLabel(row, QString::fromUtf8(rows[i].emoji), DesignTypography::systemFont(18), DesignColors::textDark(),
                  Qt::AlignLeft | Qt::AlignVCenter)
            ->setGeometry(flipFrame(0, 4, 30, 24, 30));
        makeLabel(row, QString::fromUtf8(rows[i].text), DesignTypography::systemFont(14), DesignColors::textDark(),
                  Qt::AlignLeft | Qt::AlignVCenter)
            ->setGeometry(flipFrame(35, 4, 365, 24, 30));
    }

    const QColor primary = DesignColors::primary();
    startButton = new HoverButton(QStringLiteral("✨ Start Personality Test"), this);
    startButton->setObjectName("startPersonalityTest");
    startButton->setGeometry(flipFrame((W - 240) / 2, H - 475, 240, 50, H));
    // Hover lightens and pressing darkens the same base colour, so changing primary changes all
    // three states.
    startButton->normalBackgroundColor = primary;
    startButton->hoverBackgroundColor = blend(primary, Qt::white, 0.15f);
    startButton->pressedBackgroundColor = blend(primary, Qt::black, 0.2f);
    startButton->hoverScale = 1.03;
    startButton->pressedScale = 0.96;
    startButton->layer()->setBackgroundColor(primary);
    // Half the button's height of 50, which makes the ends round; change both together.
    startButton->layer()->setCornerRadius(25);
    startButton->layer()->setShadowColor(primary);
    startButton->layer()->setShadowOpacity(0.4);
    startButton->layer()->setShadowOffset(flipOffset(QPointF(0, 3)));
    startButton->layer()->setShadowRadius(8);
    startButton->setCursor(Qt::PointingHandCursor);
    startButton->setFont(DesignTypography::systemFont(16, QFont::DemiBold));
    // The button's own face stays transparent so that it does not cover the layer's colour and
    // rounded corners.
    startButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: white; }"));

    makeLabel(this, QStringLiteral("Takes about 2-3 minutes"), DesignTypography::systemFont(12), DesignColors::textMuted())
        ->setGeometry(flipFrame(0, H - 505, W, 18, H));
}
