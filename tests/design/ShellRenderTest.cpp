// Pictures of the shell's design pieces (sidebar items, the user menu, the start-up overlay), saved
// for a look and checked where a fault would show: clipped labels, hover looking selected, square
// edges on rounded or soft shapes.
#include "app/LoadingOverlayView.h"
#include "design/DesignColors.h"
#include "design/Layer.h"
#include "design/SidebarItemView.h"
#include "design/UserMenu.h"
#include "DesignTestSupport.h"
#include "PointerEvents.h"
#include "support/FakeScheduler.h"
#include "support/WindowPictures.h"

#include <QLabel>
#include <QPainter>
#include <gtest/gtest.h>

namespace {
// ASSERT_TRUE needs a function returning void, and it leaves only this helper: a failed save marks
// the test as failed, but the calling test goes on.
void save(const QImage &img, const QString &name)
{
    const QString path = renderDir() + "/" + name + ".png";
    ASSERT_TRUE(img.save(path)) << path.toStdString();
}

// A colour painted over another.
QColor over(const QColor &top, const QColor &bottom)
{
    // Plain source-over blending that treats the bottom colour as opaque. A channel of 0 at alpha
    // 0.12 over 1 gives 0.88.
    const qreal a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// Sums the differences of the three 0 to 255 channels, so the result runs from 0 to 765. A limit
// of 3 allows one step in each channel. Alpha is not compared.
int distance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The sidebar's rows, symbol and title; "---" is a separator.
const QList<QPair<QString, QString>> &sidebarRows()
{
    // The tests pick items by position with separators left out, so index 0 is Home, 1 is Research
    // and 3 is Calls. Reordering the rows changes which ones are selected, hovered and left plain.
    static const QList<QPair<QString, QString>> rows{
        {"house.fill", "Home"}, {"brain.head.profile", "Research"}, {"waveform.circle.fill", "Rellumo"},
        {"phone.fill", "Calls"}, {{}, "---"}, {"calendar", "Calendar"}, {"note.text", "Notes"},
        {"clock.arrow.circlepath", "History"}, {{}, "---"}, {"person.crop.circle", "Personality"},
        {{}, "---"}, {"terminal.fill", "Terminal"}, {"doc.text.fill", "Logs"}};
    return rows;
}
}

TEST(ShellRender, SidebarItemsAtEveryTextSize)
{
    for (const char *size : {"Small", "Medium", "Large"}) {
        SCOPED_TRACE(size);
        ScopedDefaults defaults;
        // Stored before any item is made, so the items are built under this text size.
        defaults.mem.setString("pref_fontSize", size);
        HostWindow host;
        QWidget *panel = new QWidget(&host.window);
        panel->setAutoFillBackground(true);
        QPalette pal = panel->palette();
        pal.setColor(QPalette::Window, DesignColors::bgSoft());
        panel->setPalette(pal);
        panel->resize(180, 560);
        panel->show();

        QList<SidebarItemView *> items;
        // Items are 38 high and step by 44, separators step by 14. Ten items and three separators
        // from 16 end at 498, inside the panel's 560.
        int y = 16;
        for (const auto &[symbol, title] : sidebarRows()) {
            if (title == "---") {
                auto *line = new QWidget(panel);
                line->setGeometry(25, y + 6, 120, 1);
                Layer::ensure(line)->setBackgroundColor(QColor::fromRgbF(0.89f, 0.91f, 0.937f, 0.4f));
                line->show();
                y += 14;
                // Separators never enter the items list, so the label checks below skip them.
                continue;
            }
            auto *item = new SidebarItemView(QString(), title, panel);
            item->setIconSymbol(symbol);
            item->setGeometry(15, y, 150, 38);
            item->show();
            items << item;
            y += 44;
        }
        SidebarItemView *selected = items[0], *hovered = items[1];
        selected->setSelected(true);
        sendEnter(hovered);
        sendEnter(selected);  // pointing at the selected row keeps its look
        // Colour changes may still be animating, so each layer under the panel is brought to its
        // end state first. Otherwise the picture could catch colours partway.
        for (Layer *l : panel->findChildren<Layer *>())
            l->finishAnimations();

        const QImage img = renderWidget(panel, 0, DesignColors::bgSoft());
        save(img, QStringLiteral("sidebar-items-%1").arg(QString::fromLatin1(size).toLower()));

        // Every title and icon fits its label whatever the text size (the rows use fixed sizes).
        for (SidebarItemView *item : items) {
            QLabel *title = item->titleLabel();
            // Measured with the label's own font, which is the one that grows with the text size
            // setting.
            const QFontMetrics fm(title->font());
            EXPECT_LE(fm.horizontalAdvance(title->text()), title->width()) << title->text().toStdString();
            EXPECT_LE(fm.height(), title->height()) << title->text().toStdString();
            // Titles must share one point size, so a long title may not be shrunk by itself to
            // fit.
            EXPECT_DOUBLE_EQ(title->font().pointSizeF(), items[0]->titleLabel()->font().pointSizeF());
            EXPECT_FALSE(item->iconLabel()->pixmap().isNull()) << title->text().toStdString();
            EXPECT_TRUE(item->rect().contains(item->iconLabel()->geometry()));
        }
        // Colours in the picture (2 pixels per point), on the row's left margin.
        auto rowPixel = [&](SidebarItemView *item) {
            // Item positions are relative to the panel and doubled to pixels. For the first item
            // that is x (15 + 6) * 2 = 42 and y (16 + 19) * 2 = 70.
            return img.pixelColor((item->x() + 6) * 2, (item->y() + item->height() / 2) * 2);
        };
        const QColor bg = DesignColors::bgSoft();
        // The item colours may be translucent, so they are blended over the panel's colour before
        // comparing.
        EXPECT_LE(distance(rowPixel(selected), over(selected->selectedBgColor(), bg)), 6);
        EXPECT_LE(distance(rowPixel(hovered), over(hovered->hoverBgColor(), bg)), 6);
        // A lower limit this time: a hovered row has to stay clearly different from the selected
        // one.
        EXPECT_GE(distance(rowPixel(selected), rowPixel(hovered)), 20);
        // Calls is neither hovered nor selected, so the bare panel colour must show there.
        EXPECT_LE(distance(rowPixel(items[3]), bg), 3);
    }
}

TEST(ShellRender, UserMenuIsARoundedPanel)
{
    ScopedDefaults defaults;
    HostWindow host;
    auto *row = new QWidget(&host.window);
    row->setGeometry(12, 220, 156, 52);
    row->show();
    UserMenu menu(QStringLiteral("User Menu"));
    menu.addItem("Settings", ",", "gearshape", [] {});
    menu.addItem("Modes", QString(), "square.stack.3d.up", [] {});
    menu.addItem("Preferences", QString(), "slider.horizontal.3", [] {});
    menu.popUp(row, QPointF(4, row->height() + 4));
    // Lights "Modes" and leaves "Settings" plain, so both looks can be checked in one picture.
    menu.setHighlighted(1);

    // On the sidebar's colour, as it opens over the sidebar.
    const QColor bg = DesignColors::bgSoft();
    QImage img(menu.size() * 2, QImage::Format_ARGB32_Premultiplied);
    // With a ratio of 2 the menu draws in points onto an image twice its size. pixelColor() still
    // counts real pixels, hence the doubled coordinates below.
    img.setDevicePixelRatio(2);
    img.fill(bg);
    // DrawChildren without DrawWindowBackground keeps Qt from filling the menu's whole rectangle
    // first, so the sidebar colour stays visible wherever the menu paints nothing, such as outside
    // its round corners.
    menu.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    save(img, "user-menu");

    EXPECT_LE(distance(img.pixelColor(1, 1), bg), 3) << "square corner";
    EXPECT_LE(distance(img.pixelColor(img.width() - 2, img.height() - 2), bg), 3) << "square corner";
    const QRect settings = menu.itemRect(0), modes = menu.itemRect(1);
    // Sampled close to the right edge of the item, away from its icon and title at the left.
    EXPECT_LE(distance(img.pixelColor((settings.right() - 2) * 2, settings.center().y() * 2), Qt::white), 3);
    QColor lit = DesignColors::primary();
    lit.setAlphaF(0.12f);
    EXPECT_LE(distance(img.pixelColor((modes.right() - 4) * 2, modes.center().y() * 2), over(lit, Qt::white)), 6);
    menu.close();
}

TEST(ShellRender, LoadingOverlayGlowHasNoEdge)
{
    ScopedDefaults defaults;
    FakeScheduler clock;
    QWidget window;
    window.resize(900, 650);
    auto *overlay = new LoadingOverlayView(window.rect(), &window);
    window.show();
    overlay->updateServiceStatus(true, std::nullopt, false, std::nullopt);
    // Lets pending show, layout and paint events run before the picture is taken.
    QCoreApplication::processEvents();

    QImage img = screenshot(&window, QStringLiteral("loading-overlay"));
    // If no screenshot comes back, the widget is rendered directly instead.
    if (img.isNull())
        img = window.grab().toImage();
    ASSERT_FALSE(img.isNull());
    save(img, "loading-overlay");

    // Across the glow view's border the picture changes no more than the background gradient does.
    const QRect glow = overlay->glowView()->geometry();
    // The picture may have any resolution, so window points are scaled to it: one 1800 pixels wide
    // gives a factor of 2.
    const qreal sx = img.width() / 900.0, sy = img.height() / 650.0;
    auto at = [&](int x, int y) { return img.pixelColor(int(x * sx), int(y * sy)); };
    struct Probe { QPoint inside, outside; const char *where; };
    // Each pair lies 2 points inside and 2 points outside the border, close enough that the
    // background gradient barely changes between them.
    const Probe probes[] = {
        {glow.topLeft() + QPoint(2, 2), glow.topLeft() - QPoint(2, 2), "top-left corner"},
        {glow.topRight() + QPoint(-2, 2), glow.topRight() + QPoint(2, -2), "top-right corner"},
        {QPoint(glow.left() + 2, glow.center().y()), QPoint(glow.left() - 2, glow.center().y()), "left edge"},
        {QPoint(glow.right() - 2, glow.center().y()), QPoint(glow.right() + 2, glow.center().y()), "right edge"},
    };
    for (const Probe &p : probes)
        EXPECT_LE(distance(at(p.inside.x(), p.inside.y()), at(p.outside.x(), p.outside.y())), 3) << p.where;
    // The glow itself shows, beside the logo.
    const QPoint inGlow(glow.center().x() - 70, glow.center().y());
    // Without this lower limit a glow that paints nothing would pass the edge checks. It compares
    // a point 70 left of the centre with one 10 outside the left edge at the same height.
    EXPECT_GE(distance(at(inGlow.x(), inGlow.y()), at(glow.left() - 10, inGlow.y())), 8);
}
