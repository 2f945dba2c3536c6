/*
 * These tests drive the in-call context panel as a user and its owner would: they type into its
 * search field, press rows and buttons, push context maps into it, and then read back its rows,
 * labels and widget properties. Frequent contacts come through a fake backend routed by device id,
 * and the panel's callbacks land in a recording delegate that tests compare as plain strings. A
 * fixture builds a fresh, shown panel per test. Tests about searching must load contacts before
 * they type, and context for a contact applies while that contact is selected.
 */
#include "core/DeviceIdManager.h"
#include "design/DesignColors.h"
#include "incall/HoverTrackingRow.h"
#include "incall/RellumoContextPanel.h"
#include "support/AccessibleTree.h"
#include "support/FakeBackend.h"
#include "support/TabWalk.h"
#include "support/TestUtil.h"
#include "../design/PointerEvents.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Turns each callback into one short string, so a single list comparison checks which callbacks
// came, with what arguments and in what order.
struct RecordingDelegate : RLContextPanelDelegate {
    QStringList calls;
    QMap<QString, bool> lastFilters;
    void contextPanelDidSelectContact(RellumoContextPanel &, const QString &email, const QString &name) override
    {
        calls << "select " + email + " " + name;
    }
    void contextPanelDidUpdateContextFilters(RellumoContextPanel &, const QMap<QString, bool> &filters) override
    {
        calls << "filters";
        // Holds just the latest map; the number of filter callbacks has to be read from calls.
        lastFilters = filters;
    }
    void contextPanelDidClearContact(RellumoContextPanel &) override { calls << "clear"; }
};

// Builds one contact as the backend sends it. A null name leaves the key out altogether, while an
// empty but non-null name would still be inserted, so QString() is the way to get a contact
// without a name.
QJsonObject contact(const QString &name, const QString &email)
{
    QJsonObject o{{"email", email}};
    if (!name.isNull())
        o.insert("name", name);
    return o;
}

// One character, U+2026, not three dots. A text cut to 97 letters plus this is therefore 98
// characters long.
QString ellipsis()
{
    return QString(QChar(0x2026));
}

// Pictures are a by-product: if the folder can't be made nothing is saved, and the result of save
// is ignored, so no test fails over them. Without the environment variable they go to
// incall-renders under the working directory.
void savePicture(QWidget *w, const QString &name)
{
    QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::current().filePath(QStringLiteral("incall-renders"));
    if (QDir().mkpath(dir))
        w->grab().save(dir + "/" + name + ".png");
}

// The texts of every label in a row, in order.
QStringList textsOf(QWidget *row)
{
    QStringList out;
    // findChildren looks below the row but leaves out the row itself, so a row that is a bare
    // label has to be taken here.
    if (auto *l = qobject_cast<QLabel *>(row))
        out << l->text();
    for (QLabel *l : row->findChildren<QLabel *>())
        out << l->text();
    return out;
}

// Gives one string per content row, with the row's labels joined by " | ". A header with a title
// and a count reads "Memories | 10", so an exact contains() matches a whole row, and a search for
// part of one needs the joined text.
QStringList allTexts(const RellumoContextPanel &panel)
{
    QStringList out;
    for (QWidget *row : panel.contentRows())
        out << textsOf(row).join(" | ");
    return out;
}

// Owns the panel along with the backend and delegate it talks to. The panel is declared last and
// reset in TearDown, so it goes before both of them.
class ContextPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        panel = std::make_unique<RellumoContextPanel>();
        // The panel gets the address of a fixture member, so the delegate has to outlive it.
        panel->delegate = &delegate;
        panel->resize(300, 600);
        panel->show();
    }
    void TearDown() override { panel.reset(); }

    // Serves the given contacts and waits until the panel has cached as many. The wait compares
    // counts alone: a second load with the same number of contacts would pass it at once. A failed
    // ASSERT in here leaves this helper but not the test that called it.
    void load(const QJsonArray &contacts)
    {
        // The route has to match the request path exactly, so the device id is percent-encoded.
        const QString path = "/contacts/frequent/" + QString::fromLatin1(QUrl::toPercentEncoding(DeviceIdManager::shared().deviceId()));
        backend.peer().route("GET", path, FakeReply::json({{"contacts", contacts}}));
        panel->loadContacts();
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return panel->cachedContacts().size() == contacts.size();
        }));
    }
    // Replaces the field's text by real key presses. These make QLineEdit emit textEdited, which
    // setText does not, and the dropdown tests depend on that difference.
    void type(const QString &text)
    {
        panel->searchField()->setFocus();
        panel->searchField()->clear();
        QTest::keyClicks(panel->searchField(), text);
    }

    FakeBackend backend;
    RecordingDelegate delegate;
    std::unique_ptr<RellumoContextPanel> panel;
};

} // namespace

TEST_F(ContextPanel, LoadsAndSortsFrequentContacts)
{
    // The reply starts with bob, so the expected order can't come from keeping the reply's own
    // order.
    load({contact("bob", "b@x.io"), contact("Alice", "a1@x.io"), contact("alice", "a2@x.io")});
    QStringList names;
    for (const QVariantMap &c : panel->cachedContacts())
        names << c.value("name").toString();
    EXPECT_EQ(names, QStringList({"Alice", "alice", "bob"}));
    EXPECT_EQ(backend.peer().requests().last().method, "GET");

    // A reply of another shape leaves the list as it was.
    const QString path = "/contacts/frequent/" + QString::fromLatin1(QUrl::toPercentEncoding(DeviceIdManager::shared().deviceId()));
    // Here contacts is a string instead of an array. The three contacts loaded before must still
    // be there afterwards.
    backend.peer().route("GET", path, FakeReply::json({{"contacts", "none"}}));
    panel->loadContacts();
    // Two exchanges on this path: the one made by load() and the one just started.
    ASSERT_TRUE(backend.peer().waitForExchanges(2, path));
    EXPECT_EQ(panel->cachedContacts().size(), 3);
}

TEST_F(ContextPanel, SearchListsMatchesInADropdown)
{
    // " ann " is to find the first two and not Bob: Joanna holds "ann" inside her name, and Zed
    // matches by email in capitals. The spaces around the query must not count.
    QJsonArray contacts{contact("Joanna Smith", "jo@x.io"), contact("Zed", "ZANN@corp.io"), contact("Bob", "bob@x.io")};
    // The group sizes lie around the dropdown's limits: six rows fit, seven need scrolling, and
    // ten are more than it lists. None of the prefixes contains "ann", so the first query still
    // finds two contacts.
    const struct Group {
        const char *prefix;
        int count;
    } groups[] = {{"tenner", 10}, {"sixer", 6}, {"sevener", 7}};
    for (const Group &g : groups)
        for (int i = 0; i < g.count; ++i)
            contacts.append(contact(QString("%1 %2").arg(g.prefix).arg(i), QString("%1%2@x.io").arg(g.prefix).arg(i)));
    load(contacts);

    type(" ann ");
    ASSERT_NE(panel->contactDropdownPopover(), nullptr);
    QStringList emails;
    // A dropdown row carries its contact's email as object name, which is how these tests tell
    // rows apart.
    for (QWidget *row : panel->dropdownRows())
        emails << row->objectName();
    EXPECT_EQ(emails, QStringList({"jo@x.io", "ZANN@corp.io"}));

    // Six rows take 272 and need no scroller. Seven would go past the limit of 280, so the height
    // stays there and scrolling comes on. Ten matches are cut to eight rows, at the same 280.
    struct Case {
        const char *query;
        int rows;
        int height;
        bool scroller;
    } cases[] = {{"tenner", 8, 280, true}, {"sixer", 6, 272, false}, {"sevener", 7, 280, true}};
    for (const Case &c : cases) {
        type(c.query);
        ASSERT_NE(panel->contactDropdownPopover(), nullptr) << c.query;
        EXPECT_EQ(panel->dropdownRows().size(), c.rows) << c.query;
        EXPECT_EQ(panel->contactDropdownPopover()->height(), c.height) << c.query;
        EXPECT_EQ(panel->contactDropdownScroll()->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff, c.scroller)
            << c.query;
        // The dropdown is as wide as the field but at least 250.
        EXPECT_EQ(panel->contactDropdownPopover()->width(), std::max(250, panel->searchField()->width()));
    }
    // The ten are listed in name order, first eight.
    type("tenner");
    EXPECT_EQ(panel->dropdownRows().first()->objectName(), QStringLiteral("tenner0@x.io"));
    EXPECT_EQ(panel->dropdownRows().last()->objectName(), QStringLiteral("tenner7@x.io"));
    savePicture(panel->contactDropdownPopover(), "context-panel-dropdown");

    // A narrow field still gets 250.
    panel->searchField()->setFixedWidth(180);
    // Lets the layout take up the fixed width; the check after it makes sure the field really is
    // narrower than 250, or the next width would prove nothing.
    QApplication::processEvents();
    ASSERT_LT(panel->searchField()->width(), 250);
    type("sixer");
    EXPECT_EQ(panel->contactDropdownPopover()->width(), 250);

    for (const QString &q : {QString(), QString("   ")}) {
        // Opens the dropdown anew in each round, so that its absence below is the work of the
        // blank query.
        type("sixer");
        ASSERT_NE(panel->contactDropdownPopover(), nullptr);
        panel->searchField()->setText(q);
        // setText doesn't emit textEdited, so the signal is sent by hand to stand for a user's
        // edit.
        emit panel->searchField()->textEdited(q);
        EXPECT_EQ(panel->contactDropdownPopover(), nullptr) << "'" << q.toStdString() << "'";
    }
    // The first letter alone still matches names such as Joanna, but "no" matches nothing, so the
    // dropdown must be gone by the end of the word rather than stay open and empty.
    type("nobody-at-all");
    EXPECT_EQ(panel->contactDropdownPopover(), nullptr);
}

TEST_F(ContextPanel, TypingWithTheDropdownOpenGoesOnInTheField)
{
    load({contact("Ann Lee", "ann@x.io"), contact("Anna Bell", "anna@x.io"), contact("Andy", "andy@x.io")});
    type("an");
    ASSERT_NE(panel->contactDropdownPopover(), nullptr);
    EXPECT_EQ(panel->dropdownRows().size(), 3);
    // The same pointer takes both key presses, so narrowing the list must keep this popup alive.
    // The matches go from three for "an" to two for "ann" and one for "anna".
    QWidget *popup = panel->contactDropdownPopover();
    QTest::keyClick(popup, Qt::Key_N);
    EXPECT_EQ(panel->searchField()->text(), QStringLiteral("ann"));
    EXPECT_EQ(panel->dropdownRows().size(), 2);
    QTest::keyClick(popup, Qt::Key_A);
    EXPECT_EQ(panel->dropdownRows().size(), 1);
    EXPECT_EQ(panel->dropdownRows().first()->objectName(), QStringLiteral("anna@x.io"));
}

// Choosing from the dropdown, by key or by mouse, does more than selectContact: it also returns to
// the feedback mode, empties the field and closes the dropdown.
TEST_F(ContextPanel, ReturnAndClickChooseAContact)
{
    load({contact("Ann Lee", "ann@x.io"), contact(QString(), "nameless@x.io")});
    panel->modeChanged(1);
    ASSERT_EQ(panel->contextMode(), ContextMode::contacts);

    // Return without the dropdown is left to the field.
    panel->searchField()->setText("zzz");
    QTest::keyClick(panel->searchField(), Qt::Key_Return);
    EXPECT_FALSE(panel->selectedContact().has_value());

    type("ann");
    QTest::keyClick(panel->searchField(), Qt::Key_Return);
    ASSERT_TRUE(panel->selectedContact().has_value());
    EXPECT_EQ(panel->selectedContact()->email, QStringLiteral("ann@x.io"));
    EXPECT_EQ(panel->contextMode(), ContextMode::feedback);
    EXPECT_EQ(panel->segment(), 0);
    EXPECT_TRUE(panel->searchField()->text().isEmpty());
    EXPECT_EQ(panel->contactDropdownPopover(), nullptr);
    ASSERT_NE(panel->contactChipView(), nullptr);
    EXPECT_TRUE(textsOf(panel->contactChipView()).contains("Using: Ann Lee"));
    EXPECT_EQ(panel->headerLabel()->text(), QStringLiteral("AI Companion · Ann Lee"));
    EXPECT_EQ(delegate.calls, QStringList({"select ann@x.io Ann Lee"}));

    panel->clearContact();
    EXPECT_EQ(panel->contactChipView(), nullptr);
    type("nameless");
    ASSERT_EQ(panel->dropdownRows().size(), 1);
    EXPECT_TRUE(textsOf(panel->dropdownRows().first()).contains("Unknown"));
    HoverTrackingRow *row = static_cast<HoverTrackingRow *>(panel->dropdownRows().first());
    // Press and release go to the same point inside the row, which together make a click.
    sendPress(row, QPoint(20, 20));
    sendRelease(row, QPoint(20, 20));
    ASSERT_TRUE(panel->selectedContact().has_value());
    EXPECT_EQ(panel->selectedContact()->name, QStringLiteral("nameless"));
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("select nameless@x.io nameless"));
}

TEST_F(ContextPanel, SelectContactKeepsTheModeAndClearingShowsTheHint)
{
    panel->modeChanged(1);
    // Taken before a contact is selected, as the text to compare with after selecting and after
    // going back.
    const QStringList hint = allTexts(*panel);
    ASSERT_EQ(hint, QStringList({"Type a name or email above to search and select a contact for Gmail context."}));
    panel->selectContact("c@x.io", "Cy");
    EXPECT_EQ(panel->contextMode(), ContextMode::contacts);
    EXPECT_EQ(panel->segment(), 1);
    EXPECT_EQ(allTexts(*panel), hint);
    // isVisibleTo asks whether the field would show whenever the panel does, so the answer doesn't
    // depend on the window's own state.
    EXPECT_FALSE(panel->searchField()->isVisibleTo(panel.get()));
    // Going back drops the contact and reports it to the delegate, just as the recorded "clear"
    // shows.
    panel->backClicked();
    EXPECT_FALSE(panel->selectedContact().has_value());
    EXPECT_EQ(panel->headerLabel()->text(), QStringLiteral("AI Companion"));
    EXPECT_EQ(allTexts(*panel), hint);
    EXPECT_EQ(delegate.calls, QStringList({"select c@x.io Cy", "clear"}));
}

TEST_F(ContextPanel, ContactContextRepliesApplyToTheirOwnContact)
{
    panel->selectContact("ann@x.io", "Ann");
    panel->updateWithLiveContext({{"keywords", QStringList{"budget"}}});
    ASSERT_FALSE(panel->contentRows().isEmpty());
    QWidget *first = panel->contentRows().first();
    EXPECT_EQ(first->objectName(), QStringLiteral("backRow"));

    // The emails list is empty on purpose: a section without items must not leave its heading
    // behind.
    const QVariantMap reply{{"memoryItems", QVariantList{QVariantMap{{"title", "Met in May"}, {"type", "meeting"}},
                                                          QVariantMap{{"title", "Likes tea"}, {"source", "m-2"}}}},
                            {"emails", QVariantList{}}};
    // Late replies for a cleared or replaced contact are dropped.
    panel->updateWithContactContext(reply, "someone-else@x.io");
    const QStringList before = allTexts(*panel);
    EXPECT_FALSE(before.join("\n").contains("Met in May"));

    panel->updateWithContactContext(reply, "ann@x.io");
    const QList<QWidget *> rows = panel->contentRows();
    // The back row, the "Memory" heading and one card for each of the two items.
    ASSERT_EQ(rows.size(), 4);
    // Compares pointers, not texts: the back row has to be the same widget after the redraw.
    EXPECT_EQ(rows[0], first);
    EXPECT_EQ(textsOf(rows[1]).first(), QStringLiteral("Memory"));
    EXPECT_TRUE(textsOf(rows[2]).contains("Met in May"));
    EXPECT_TRUE(textsOf(rows[3]).contains("Likes tea"));
    EXPECT_FALSE(allTexts(*panel).join("\n").contains("Emails"));

    // After clearing, even a reply for the contact that was selected before is too late.
    panel->clearContact();
    panel->updateWithContactContext(reply, "ann@x.io");
    EXPECT_FALSE(allTexts(*panel).join("\n").contains("Met in May"));
}

TEST(ContextPanelHelpers, InitialsAvatarColoursAndSourcesTitle)
{
    // Initials are the first letters of the first two words, in capitals. The third word adds
    // nothing, outer spaces are ignored, and an empty name gives an empty string.
    EXPECT_EQ(RellumoContextPanel::initials("ann marie lee"), QStringLiteral("AM"));
    EXPECT_EQ(RellumoContextPanel::initials("  bob  "), QStringLiteral("B"));
    EXPECT_EQ(RellumoContextPanel::initials(""), QString());
    // The index must stay within 0 to 5 for awkward names too: an empty one, one with a non-ASCII
    // letter, and one of 200 letters, where a number built up from the letters could overflow and
    // turn negative.
    for (const QString &name : {QString("Ann"), QString(""), QString("Zoë"), QString(200, 'x')}) {
        const int index = RellumoContextPanel::avatarColorIndex(name);
        EXPECT_GE(index, 0);
        EXPECT_LT(index, 6);
        EXPECT_EQ(RellumoContextPanel::avatarColorIndex(name), index);
        EXPECT_EQ(RellumoContextPanel::avatarColor(name), RellumoContextPanel::avatarColor(name));
    }

    // Starts with all five sources off and switches on the given ones, so the map is complete
    // whichever are named.
    auto toggles = [](QStringList on) {
        QMap<QString, bool> t{{"docs", false}, {"memories", false}, {"notes", false}, {"history", false}, {"emails", false}};
        for (const QString &k : on)
            t[k] = true;
        return t;
    };
    // Up to two sources are named, in alphabetical order, and the rest are counted: emails,
    // history and notes give "Emails, History" and 3 - 2 = "+1". All five and none have titles of
    // their own.
    struct Case {
        QStringList on;
        QString title;
    } cases[] = {
        {{"docs"}, "Docs"},
        {{"emails", "history", "notes"}, "Emails, History +1"},
        {{"docs", "memories", "notes", "history", "emails"}, "All sources"},
        {{}, "Context sources: Vector only"},
        {{"notes", "docs"}, "Docs, Notes"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RellumoContextPanel::contextSourcesTitle(toggles(c.on)), c.title) << c.title.toStdString();
}

TEST_F(ContextPanel, SourcesMenuTellsTheDelegate)
{
    EXPECT_TRUE(panel->contextSourcesButton()->text().startsWith("Context sources: Vector only"));
    QList<QAction *> items = panel->contextSourcesMenu()->actions();
    // Entries 0 to 4 are the sources, 6 and 7 the two commands. The test reaches them by position,
    // so a change in the menu's order has to be followed here.
    ASSERT_EQ(items.size(), 8);
    items[0]->trigger();
    EXPECT_TRUE(panel->sourceToggles().value("docs"));
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_TRUE(panel->contextSourcesButton()->text().startsWith("Docs"));
    EXPECT_TRUE(delegate.lastFilters.value("docs"));
    items[6]->trigger(); // Select All
    EXPECT_TRUE(panel->contextSourcesButton()->text().startsWith("All sources"));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(items[i]->isChecked());
    items[7]->trigger(); // Select None
    EXPECT_FALSE(items[4]->isChecked());
    // Three triggers, three callbacks: Select All reports its change once, not once per source.
    EXPECT_EQ(delegate.calls.count("filters"), 3);
}

// Tab reaches the Feedback|Contacts switch (on its chosen side, as a group of choices is met on the
// desktop) and the sources button; the arrows move along the switch and choose.
TEST_F(ContextPanel, TheModeSwitchAndTheSourcesButtonAreReachedByTab)
{
    const QList<QWidget *> stops = TabWalk::stops(panel.get());
    const std::string reached = TabWalk::names(stops).join(" → ").toStdString();
    // Finds a side of the switch by its shown text and gives null if there is none, which the
    // assertion below catches before the pointers are used.
    const auto segment = [&](const char *title) -> QToolButton * {
        for (auto *b : panel->findChildren<QToolButton *>()) {
            if (b->text() == QLatin1String(title))
                return b;
        }
        return nullptr;
    };
    QToolButton *feedback = segment("Feedback");
    QToolButton *contacts = segment("Contacts");
    ASSERT_TRUE(feedback && contacts);
    // Contacts is not asked for among the stops, because the arrow keys are the way to it.
    EXPECT_TRUE(stops.contains(feedback)) << reached;
    EXPECT_TRUE(stops.contains(panel->contextSourcesButton())) << reached;
    feedback->setFocus(Qt::TabFocusReason);
    QTest::keyClick(feedback, Qt::Key_Right);
    EXPECT_TRUE(contacts->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), contacts);
}

TEST_F(ContextPanel, LiveContextMergesAndRenders)
{
    panel->updateWithLiveContext({{"keywords", QStringList{"a", "b"}},
                                  {"pinnedItems", QVariantList{QVariantMap{{"title", "P"}}}},
                                  {"feedbackSummary", "First"}});
    // Neither an empty keyword list nor a summary of mere whitespace replaces what is there.
    // pinnedItems differs: leaving the key out keeps the items, but an empty list removes them.
    panel->updateWithLiveContext({{"keywords", QVariantList{}}, {"feedbackSummary", " \n "}});
    EXPECT_EQ(panel->liveKeywords(), QStringList({"a", "b"}));
    EXPECT_EQ(panel->liveFeedbackSummary(), QStringLiteral("First"));
    EXPECT_EQ(panel->pinnedItems().size(), 1) << "absent keeps";
    panel->updateWithLiveContext({{"pinnedItems", QVariantList{}}});
    EXPECT_TRUE(panel->pinnedItems().isEmpty()) << "an empty list empties";

    // Each text is tried at its limit and one past it. A summary of 100 is shown whole, while 101
    // becomes 97 letters and an ellipsis; a suggestion goes from 65 whole to 62 and an ellipsis.
    struct Cut {
        int summary;
        int suggestion;
        QString summaryShown;
        QString suggestionShown;
    } cuts[] = {
        {100, 65, QString(100, 's'), "➤ " + QString(65, 'g')},
        {101, 66, QString(97, 's') + ellipsis(), "➤ " + QString(62, 'g') + ellipsis()},
    };
    for (const Cut &c : cuts) {
        panel->updateInlineFeedback(QString(c.summary, 's'), {QString(c.suggestion, 'g')});
        const QStringList texts = allTexts(*panel);
        EXPECT_TRUE(texts.contains(c.summaryShown)) << c.summary;
        EXPECT_TRUE(texts.contains(c.suggestionShown)) << c.suggestion;
    }

    // Three of the five suggestions are shown, the first marked with an arrow and the others with
    // a bullet.
    panel->updateInlineFeedback("S", {"one", "two", "three", "four", "five"});
    QStringList texts = allTexts(*panel);
    EXPECT_TRUE(texts.contains("➤ one"));
    EXPECT_TRUE(texts.contains("• two"));
    EXPECT_TRUE(texts.contains("• three"));
    EXPECT_FALSE(texts.join("\n").contains("four"));

    // Folded, the section keeps one line, the first suggestion with an ellipsis. It is unfolded
    // again because a later check looks for the full "➤ one" row.
    panel->toggleFeedbackSection();
    texts = allTexts(*panel);
    EXPECT_TRUE(texts.contains("  ➤ one" + ellipsis()));
    panel->toggleFeedbackSection();

    QVariantList memories;
    for (int i = 0; i < 10; ++i)
        memories.append(QVariantMap{{"title", QString("Mem %1").arg(i)}, {"detail", "d"}});
    QStringList twelve;
    for (int i = 0; i < 12; ++i)
        twelve << QString("k%1").arg(i);
    panel->updateWithLiveContext({{"memoryItems", memories}, {"keywords", twelve},
                                  {"docItems", QVariantList{QVariantMap{{"title", "Plan"}, {"detail", "Long detail"}}}}});
    texts = allTexts(*panel);
    // The match is on the whole row, so it also shows that k8 to k11 are left out.
    EXPECT_TRUE(texts.contains("⌕ k0  ⌕ k1  ⌕ k2  ⌕ k3  ⌕ k4  ⌕ k5  ⌕ k6  ⌕ k7"));
    EXPECT_TRUE(texts.contains("  Mem 0" + ellipsis())) << "collapsed memories show one line";
    EXPECT_TRUE(texts.join("\n").contains("Memories | 10"));
    panel->toggleMemoriesSection();
    int memoryCards = 0;
    QWidget *docCard = nullptr;
    // Document cards share the object name "memoryCard" with the memories, so the title tells them
    // apart: "Mem ..." is counted, and what remains is the one "Plan" card.
    for (QFrame *card : panel->stackView()->findChildren<QFrame *>("memoryCard")) {
        if (card->findChild<QLabel *>("title")->property("text").toString().startsWith("Mem"))
            ++memoryCards;
        else
            docCard = card;
    }
    // Unfolding shows six of the ten memories, although the heading counts all ten.
    EXPECT_EQ(memoryCards, 6);
    ASSERT_NE(docCard, nullptr);
    // The cards get their real sizes once the layout has run, so events are processed before
    // heights are read.
    QApplication::processEvents();
    EXPECT_GE(docCard->height(), 60);
    EXPECT_EQ(docCard->findChild<QLabel *>("detail")->property("maxLines").toInt(), 4);

    savePicture(panel.get(), "context-panel-feedback");
    EXPECT_GE(panel->stackView()->height(), panel->stackView()->layout()->totalHeightForWidth(panel->stackView()->width()))
        << "rows never overlap";

    // A chevron press survives the redraw.
    QFrame *card = panel->stackView()->findChildren<QFrame *>("memoryCard").last();
    const QString id = card->property("identifier").toString();
    // The card's chevron button has the card's identifier as its object name. The click redraws
    // the rows, so from here on the card is looked up again by id instead of through the old
    // pointer.
    card->findChild<QToolButton *>(id)->click();
    EXPECT_TRUE(panel->expandedMemoryIds().contains(id));
    QFrame *again = nullptr;
    for (QFrame *c : panel->stackView()->findChildren<QFrame *>("memoryCard"))
        if (c->property("identifier").toString() == id)
            again = c;
    ASSERT_NE(again, nullptr);
    // 0 stands for no line limit, in place of the 4 lines of a folded card.
    EXPECT_EQ(again->findChild<QLabel *>("detail")->property("maxLines").toInt(), 0);

    panel->clearLiveFeedback();
    texts = allTexts(*panel);
    EXPECT_TRUE(texts.contains("➤ one")) << "the inline block stays";
    EXPECT_FALSE(texts.join("\n").contains("Mem 0"));
}

TEST_F(ContextPanel, StripesAndEmailCards)
{
    struct Stripe {
        QString type;
        QColor colour;
    } stripes[] = {{"unread", RLTheme::accentRed()}, {"relationship", RLTheme::accentBlue()},
                   {"meeting", RLTheme::accentOrange()}, {"whatever", RLTheme::textMuted()}};
    // Contact context is dropped unless its email is that of the selected contact, so the
    // selection has to come first.
    panel->selectContact("a@x.io", "A");
    // The item's type picks the stripe colour, and a type the panel doesn't know falls back to the
    // muted text colour.
    for (const Stripe &s : stripes) {
        panel->updateWithContactContext({{"memoryItems", QVariantList{QVariantMap{{"title", "t"}, {"type", s.type}}}}}, "a@x.io");
        QFrame *stripe = panel->stackView()->findChildren<QFrame *>("stripe").last();
        EXPECT_EQ(stripe->property("stripeColor").value<QColor>(), s.colour) << s.type.toStdString();
    }

    // Three emails for three cases: a score of 3 is relevant and gets a star and a heavier
    // subject, 0.5 gets neither, and the last has no subject and goes outward, so it shows the
    // placeholder and the arrow.
    panel->updateWithLiveContext({{"emails", QVariantList{QVariantMap{{"subject", "Hot"}, {"relevanceScore", 3}},
                                                          QVariantMap{{"subject", "Lukewarm"}, {"relevanceScore", 0.5}},
                                                          QVariantMap{{"direction", "outgoing"}}}},
                                  {"contextSummary", "About A"}});
    const QList<QFrame *> cards = panel->stackView()->findChildren<QFrame *>("emailCard");
    ASSERT_EQ(cards.size(), 3);
    EXPECT_TRUE(cards[0]->property("relevant").toBool());
    EXPECT_EQ(cards[0]->findChild<QLabel *>("star")->text(), QStringLiteral("★3"));
    EXPECT_EQ(cards[0]->findChild<QLabel *>("subject")->font().weight(), QFont::DemiBold);
    EXPECT_FALSE(cards[1]->property("relevant").toBool());
    EXPECT_EQ(cards[1]->findChild<QLabel *>("star"), nullptr);
    EXPECT_TRUE(textsOf(cards[2]).contains("(No subject)"));
    EXPECT_TRUE(textsOf(cards[2]).contains("↗"));
    EXPECT_TRUE(allTexts(*panel).contains("About A"));
    savePicture(panel.get(), "context-panel-contact");
}

// In a narrow card the sources button shows its title cut, and the chip a long contact's name cut:
// a screen reader reads both whole, the chip's "✕" by the contact it takes away.
TEST_F(ContextPanel, CutTitlesAreReadWholeAndTheChipsRemoveByItsContact)
{
    QToolButton *sources = panel->contextSourcesButton();
    sources->setMaximumWidth(120);
    panel->resize(200, 600);
    drainMainQueue();
    // Makes sure the title really is cut on screen; otherwise the check of the whole name would
    // pass without testing anything.
    ASSERT_TRUE(sources->text().contains(QChar(0x2026))) << sources->text().toStdString();
    EXPECT_EQ(AccessibleTree::nameOf(sources), QStringLiteral("Context sources: Vector only"));

    const QString name = QStringLiteral("Maximilian Alexander von Hohenzollern-Sigmaringen");
    panel->modeChanged(1);
    panel->selectContact(QStringLiteral("max@example.org"), name);
    drainMainQueue();
    // The chip, and with it this button, exists while a contact is selected.
    auto *clear = panel->findChild<QToolButton *>(QStringLiteral("clearContact"));
    ASSERT_TRUE(clear);
    EXPECT_EQ(AccessibleTree::nameOf(clear), QStringLiteral("Remove contact ") + name);
    const QList<AccessibleTree::Control> controls = AccessibleTree::controls(panel.get());
    EXPECT_TRUE(AccessibleTree::unnamed(controls).isEmpty()) << AccessibleTree::unnamed(controls).join('\n').toStdString();
    EXPECT_TRUE(AccessibleTree::cutNames(panel.get()).isEmpty()) << AccessibleTree::cutNames(panel.get()).join('\n').toStdString();
}
