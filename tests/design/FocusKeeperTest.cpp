#include "design/AccessibleControls.h"
#include "design/FocusKeeper.h"
#include "PointerEvents.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One row per name under the area, one under the other: "Open <name>" and "Delete" right of it.
void addRows(QWidget *area, const QStringList &names)
{
    for (int i = 0; i < names.size(); ++i) {
        auto *row = new QWidget(area);
        row->setGeometry(0, 40 * i, 300, 36);
        new QPushButton(QStringLiteral("Open ") + names.at(i), row);
        (new QPushButton(QStringLiteral("Delete"), row))->move(200, 0);
        row->show();
    }
}

// A field, a list of rows ("Open <name>" and "Delete" on each) and a field after it, in a window
// that has the keyboard. The rows are built anew as a refresh builds them: the old ones hidden and
// dropped, the new ones made after every other widget of the window.
struct List {
    // Every control the focus went to, in turn (it outlives the window, which hears of it to the end).
    QList<QPointer<QWidget>> focused;
    HostWindow host;
    QLineEdit *before = new QLineEdit(&host.window);
    QWidget *area = new QWidget(&host.window);
    QLineEdit *after = new QLineEdit(&host.window);

    List()
    {
        before->setGeometry(0, 0, 200, 24);
        area->setGeometry(0, 30, 300, 200);
        after->setGeometry(0, 240, 200, 24);
        for (QWidget *w : {static_cast<QWidget *>(before), area, static_cast<QWidget *>(after)})
            w->show();
        QObject::connect(qApp, &QApplication::focusChanged, area, [this](QWidget *, QWidget *now) { focused << now; });
    }

    void rebuild(const QStringList &names)
    {
        const FocusKeeper keeper(area);
        for (QWidget *row : area->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        // A widget made later comes last in its window's order: one made after the field below.
        delete after;
        after = new QLineEdit(&host.window);
        after->setGeometry(0, 240, 200, 24);
        after->show();
        addRows(area, names);
    }

    QPushButton *button(const QString &text, const QString &rowOpen) const
    {
        for (auto *b : area->findChildren<QPushButton *>()) {
            auto *open = b->parentWidget()->findChildren<QPushButton *>().value(0);
            if (b->text() == text && open && open->text() == rowOpen && b->isVisible())
                return b;
        }
        return nullptr;
    }

    QString focusedText() const
    {
        auto *b = qobject_cast<QPushButton *>(QApplication::focusWidget());
        if (!b)
            return QApplication::focusWidget() == after ? QStringLiteral("<field after>") : QStringLiteral("<other>");
        return b->text() + QStringLiteral(" in ") + b->parentWidget()->findChildren<QPushButton *>().value(0)->text();
    }

    // Where Tab goes from the focused control, count times.
    QStringList tabs(int count, bool forward = true)
    {
        QStringList out;
        for (int i = 0; i < count; ++i) {
            QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab);
            if (QApplication::focusWidget() == before)
                out << QStringLiteral("<field before>");
            else
                out << focusedText();
        }
        return out;
    }
};

} // namespace

// A list built anew under the focus keeps it on the same control of the same row, wherever the row
// went, or gives it to the control that took the place of one gone; the focus never passes through
// a control outside the list on its way, and Tab goes on from it through the list in reading order.
TEST(FocusKeeper, AListBuiltAnewKeepsTheFocusOnTheSameControlOrItsSuccessor)
{
    struct Case {
        const char *what;
        QStringList before;
        QString control, row;
        QStringList after;
        QString expected;
    };
    const QList<Case> cases = {
        {"same rows", {"A", "B", "C"}, "Delete", "Open B", {"A", "B", "C"}, "Delete in Open B"},
        {"a row added above", {"A", "B", "C"}, "Open B", "Open B", {"X", "A", "B", "C"}, "Open B in Open B"},
        {"rows reordered", {"A", "B", "C"}, "Delete", "Open B", {"C", "B", "A"}, "Delete in Open B"},
        {"its row gone", {"A", "B", "C"}, "Open B", "Open B", {"A", "C"}, "Open C in Open C"},
        {"the last row gone", {"A", "B", "C"}, "Delete", "Open C", {"A", "B"}, "Delete in Open B"},
        {"every row gone", {"A"}, "Open A", "Open A", {}, "<field after>"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        List list;
        list.rebuild(k.before);
        QPushButton *start = list.button(k.control, k.row);
        ASSERT_TRUE(start);
        start->setFocus(Qt::TabFocusReason);
        list.focused.clear();
        list.rebuild(k.after);
        EXPECT_EQ(list.focusedText().toStdString(), k.expected.toStdString());
        for (const QPointer<QWidget> &w : std::as_const(list.focused)) {
            EXPECT_TRUE(!w || list.area->isAncestorOf(w) || (k.after.isEmpty() && w == list.after))
                << "the focus went to " << w->metaObject()->className();
        }
    }

    // Tab and Shift+Tab go through the new rows where the list stands, not after the field made last.
    List list;
    list.rebuild({"A", "B"});
    list.before->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(list.tabs(5).join(" → ").toStdString(),
              "Open A in Open A → Delete in Open A → Open B in Open B → Delete in Open B → <field after>");
    EXPECT_EQ(list.tabs(2, false).join(" → ").toStdString(), "Delete in Open B → Open B in Open B");
}

// Rows made out of their order on screen (as they scroll into view) are put into Tab's order as
// they read, top to bottom and left to right.
TEST(FocusKeeper, RowsTakeTabsOrderAsTheyRead)
{
    List list;
    const QList<QPoint> places = {QPoint(0, 80), QPoint(0, 0), QPoint(150, 40), QPoint(0, 40)};
    for (const QPoint &p : places) {
        auto *b = new QPushButton(QStringLiteral("%1,%2").arg(p.x()).arg(p.y()), list.area);
        b->setGeometry(QRect(p, QSize(100, 30)));
        b->show();
    }
    FocusKeeper::placeInTabOrder(list.area);
    list.before->setFocus(Qt::TabFocusReason);
    QStringList order;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto *b = qobject_cast<QPushButton *>(QApplication::focusWidget());
        order << (b ? b->text() : QStringLiteral("<other>"));
    }
    EXPECT_EQ(order.join(" → ").toStdString(), "0,0 → 0,40 → 150,40 → 0,80");
}

namespace {

// A window's first control (as a sidebar's row is), then a page: a Refresh button, a list of who is
// online drawn above a call history. Each list is built anew as a refresh builds it.
struct TwoLists {
    QList<QPointer<QWidget>> focused;
    HostWindow host;
    QPushButton *sidebar = new QPushButton(QStringLiteral("Home"), &host.window);
    QPushButton *refresh = new QPushButton(QStringLiteral("Refresh"), &host.window);
    QWidget *online = new QWidget(&host.window);
    QWidget *history = new QWidget(&host.window);

    TwoLists()
    {
        host.window.resize(500, 400);
        sidebar->setGeometry(0, 0, 80, 24);
        refresh->setGeometry(100, 0, 80, 24);
        online->setGeometry(100, 30, 380, 40);
        history->setGeometry(100, 80, 380, 300);
        for (QWidget *w : {static_cast<QWidget *>(sidebar), static_cast<QWidget *>(refresh), online, history})
            w->show();
        QObject::connect(qApp, &QApplication::focusChanged, online, [this](QWidget *, QWidget *now) { focused << now; });
    }

    // Cards side by side online, rows one under the other in the history.
    void fill(QWidget *list, const QStringList &names)
    {
        const FocusKeeper keeper(list);
        qDeleteAll(list->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
        for (int i = 0; i < names.size(); ++i) {
            auto *b = new QPushButton(names.at(i), list);
            b->setGeometry(list == online ? QRect(90 * i, 0, 80, 30) : QRect(0, 40 * i, 200, 30));
            b->show();
        }
    }

    QPushButton *button(const QString &text) const
    {
        for (auto *b : host.window.findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    static QString focusedText()
    {
        auto *b = qobject_cast<QPushButton *>(QApplication::focusWidget());
        return b ? b->text() : QStringLiteral("<none>");
    }
};

} // namespace

// Each list's controls take the list's own place in Tab's order, whichever list was built first:
// the list drawn above is Tabbed first.
TEST(FocusKeeper, EachListsControlsTakeTheListsPlaceWhicheverWasBuiltFirst)
{
    for (const bool historyFirst : {true, false}) {
        SCOPED_TRACE(historyFirst ? "history first" : "online first");
        TwoLists page;
        if (historyFirst)
            page.fill(page.history, {"Call back Bob", "Call back Eve"});
        page.fill(page.online, {"Call Ada", "Call Grace"});
        if (!historyFirst)
            page.fill(page.history, {"Call back Bob", "Call back Eve"});
        page.refresh->setFocus(Qt::TabFocusReason);
        QStringList order;
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << TwoLists::focusedText();
        }
        EXPECT_EQ(order.join(" → ").toStdString(), "Call Ada → Call Grace → Call back Bob → Call back Eve → Home");
    }
}

// A list left empty under the focus gives it to the control after the list on its page, else to
// the one before it; never to the window's first control, and never through another on the way.
TEST(FocusKeeper, AListLeftEmptyGivesTheFocusToItsNeighbourOnThePage)
{
    struct Case {
        const char *what;
        QStringList online, history;
        QString focus;
        bool emptyOnline; // else the history is emptied
        QString expected;
    };
    const QList<Case> cases = {
        {"the last person online leaves", {"Call Ada"}, {"Call back Bob"}, "Call Ada", true, "Call back Bob"},
        {"nobody left online, no history", {"Call Ada"}, {}, "Call Ada", true, "Refresh"},
        {"the history emptied", {"Call Ada"}, {"Call back Bob"}, "Call back Bob", false, "Call Ada"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TwoLists page;
        page.fill(page.history, k.history);
        page.fill(page.online, k.online);
        QPushButton *start = page.button(k.focus);
        ASSERT_TRUE(start);
        start->setFocus(Qt::TabFocusReason);
        page.focused.clear();
        page.fill(k.emptyOnline ? page.online : page.history, {});
        EXPECT_EQ(TwoLists::focusedText().toStdString(), k.expected.toStdString());
        for (const QPointer<QWidget> &w : std::as_const(page.focused))
            EXPECT_TRUE(!w || w == QApplication::focusWidget()) << "the focus went through " << w->metaObject()->className();
    }
}

// A list the wheel scrolled away from its focused row stays where it is when it is built anew: the
// focus stays on the row's control (or goes to the one in its place) without scrolling to it.
TEST(FocusKeeper, ARefreshLeavesTheListWhereTheUserScrolledIt)
{
    const auto names = [](int count, const QString &without = {}) {
        QStringList out;
        for (int i = 0; i < count; ++i)
            if (QString::number(i) != without)
                out << QString::number(i);
        return out;
    };
    const struct {
        const char *what;
        QStringList after;
        QString expected;
    } cases[] = {
        {"the same rows", names(40), "Delete in Open 2"},
        {"its row gone", names(40, "2"), "Delete in Open 3"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        HostWindow host;
        auto *area = new QScrollArea(&host.window);
        AccessibleControls::scrollsItsControls(area);
        area->setGeometry(0, 0, 320, 200);
        auto *rows = new QWidget;
        rows->resize(300, 40 * 40);
        area->setWidget(rows);
        area->show();
        const auto rebuild = [&](const QStringList &ids) {
            const FocusKeeper keeper(rows);
            qDeleteAll(rows->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
            addRows(rows, ids);
        };
        rebuild(names(40));
        QPushButton *del = nullptr;
        for (auto *b : rows->findChildren<QPushButton *>())
            if (b->text() == "Delete" && b->parentWidget()->findChild<QPushButton *>()->text() == "Open 2")
                del = b;
        ASSERT_TRUE(del);
        del->setFocus(Qt::TabFocusReason);
        QScrollBar *bar = area->verticalScrollBar();
        bar->setValue(bar->maximum());
        const int scrolled = bar->value();
        ASSERT_GT(scrolled, 400);

        rebuild(k.after);
        auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget());
        ASSERT_TRUE(focused);
        EXPECT_EQ((focused->text() + " in " + focused->parentWidget()->findChild<QPushButton *>()->text()).toStdString(),
                  k.expected.toStdString());
        EXPECT_EQ(bar->value(), scrolled) << "the refresh scrolled the list";
    }
}
