/*
 * Exercises the LayoutCheck functions, which look through a window's widgets and return a list
 * with one string for each fault. A test fills the fixture's window with widgets that must be
 * reported and near misses that must not, shows it, runs a check, then compares the length of the
 * list and the names in it. cutTexts covers the texts of standard widgets and paintedCuts the text
 * as painted; the other checks cover scroll area content, resizing, overlaps and the screen's
 * bounds. Faults are expected in the order the widgets were added, so inserting a widget can shift
 * the indexes.
 */
#include "design/ElidingLabel.h"
#include "support/LayoutCheck.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A widget that paints its own lines of text from its top left, one under the other, under an
// optional clip; its tooltip holds its whole text.
class PaintedText : public QWidget {
public:
    using QWidget::QWidget;
    // A plain field: changing it does not by itself cause a repaint, so the tests fill it before
    // the window is shown.
    QStringList lines;
    // Null by default, which means no clip.
    QRect clip;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (!clip.isNull())
            p.setClipRect(clip);
        const QFontMetrics fm(font());
        // drawText at a point takes the baseline, so the first line goes one ascent down for its
        // top to meet the widget's top edge. Drawn this way a text is neither wrapped nor elided;
        // whatever does not fit is simply clipped.
        int y = fm.ascent();
        for (const QString &line : lines) {
            p.drawText(QPoint(0, y), line);
            y += fm.height();
        }
    }
};

// Lets posted layout work (scroll ranges, deferred resizes) run.
void drainEvents()
{
    // A fixed number of passes rather than a wait for an empty queue, so this ends even if events
    // keep arriving. Work posted late in one pass gets its turn in the next.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A small window whose children each test places.
class LayoutCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Faults name the window they were found in; the first test looks for this name.
        window.setObjectName("check-window");
        window.setGeometry(100, 100, 400, 300);
    }

    // The widget's own arguments come first and the parent last, as Qt's widget constructors take
    // them. The window owns the result, so the returned pointer must not be deleted by the test.
    // No layout is involved: the frame stays as given until a test changes it.
    template<typename W, typename... Args>
    W *add(const QString &name, const QRect &frame, Args &&...args)
    {
        auto *w = new W(std::forward<Args>(args)..., &window);
        // Faults identify a widget by this name, which is what the tests search for.
        w->setObjectName(name);
        w->setGeometry(frame);
        return w;
    }

    QWidget window;
};

TEST_F(LayoutCheckTest, CutTextsAreFoundButElidedOnesAndRoomyOnesAreNot)
{
    // 44 characters against 40 pixels: the text overflows in any ordinary font, so the result does
    // not hang on the platform's metrics.
    const QString longText = "a text far too long for forty points of room";
    add<QLabel>("cut-label", QRect(0, 0, 40, 20), longText);
    add<QPushButton>("cut-button", QRect(0, 30, 40, 24), longText);
    add<QLineEdit>("cut-field", QRect(0, 60, 40, 24))->setPlaceholderText(longText);
    // This label shortens its text itself and offers the whole of it in its tooltip, which the
    // last line of the test confirms, so no fault is due.
    auto *elided = add<ElidingLabel>("elided-label", QRect(0, 90, 40, 20), longText);
    add<QLabel>("roomy-label", QRect(0, 120, 380, 20), "short");
    // Typed into an editable field, a long text scrolls; a read-only field shows a value cut.
    add<QLineEdit>("typed-field", QRect(0, 150, 40, 24), longText);
    add<QLineEdit>("cut-value", QRect(0, 180, 40, 24), longText)->setReadOnly(true);
    add<QLabel>("low-label", QRect(0, 210, 380, 6), "short");   // a line taller than its frame
    window.show();

    const QStringList faults = LayoutCheck::cutTexts(&window);
    ASSERT_EQ(faults.size(), 5) << faults.join('\n').toStdString();
    // The last fault is one of height: 380 is plenty for the width of the word, but 6 is less than
    // a line. The other four are faults of width.
    EXPECT_TRUE(faults[4].contains("low-label (QLabel)") && faults[4].contains("high")) << faults[4].toStdString();
    EXPECT_TRUE(faults[0].contains("cut-label (QLabel)")) << faults[0].toStdString();
    EXPECT_TRUE(faults[0].contains("check-window")) << faults[0].toStdString();
    EXPECT_TRUE(faults[0].contains(longText)) << faults[0].toStdString();
    EXPECT_TRUE(faults[1].contains("cut-button (QPushButton)")) << faults[1].toStdString();
    EXPECT_TRUE(faults[2].contains("cut-field (QLineEdit)")) << faults[2].toStdString();
    EXPECT_TRUE(faults[3].contains("cut-value (QLineEdit)")) << faults[3].toStdString();
    EXPECT_EQ(elided->toolTip(), longText);
}

TEST_F(LayoutCheckTest, ALongPlaceholderIsCutOnPurposeOnlyWithItsWholeTextInTheTooltip)
{
    const QString longText = "a prompt far too long for forty points of room";
    // A QLineEdit elides a placeholder that does not fit, and here the tooltip gives the whole
    // text back.
    add<QLineEdit>("tipped-field", QRect(0, 0, 40, 24))->setPlaceholderText(longText);
    window.findChild<QLineEdit *>("tipped-field")->setToolTip(longText);
    auto *other = add<QLineEdit>("other-tip-field", QRect(0, 30, 40, 24));
    other->setPlaceholderText(longText);
    // Having a tooltip is not enough; it must hold the field's own text, so this field is still
    // reported.
    other->setToolTip("something else");
    // A shown value is not elided by the field: a tooltip does not excuse it.
    auto *value = add<QLineEdit>("value-field", QRect(0, 60, 40, 24));
    value->setText(longText);
    value->setReadOnly(true);
    value->setToolTip(longText);
    window.show();

    const QStringList faults = LayoutCheck::cutTexts(&window);
    ASSERT_EQ(faults.size(), 2) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults[0].contains("other-tip-field")) << faults[0].toStdString();
    EXPECT_TRUE(faults[1].contains("value-field")) << faults[1].toStdString();
}

TEST_F(LayoutCheckTest, AWrappedLabelIsCutOnlyWhenShorterThanItsTextWithItsMargins)
{
    const QString text = "a wrapped text that takes two or three lines in a label of this width";
    // The heights given here are provisional; both labels are resized once the needed height is
    // known.
    auto *fitting = add<QLabel>("fitting", QRect(0, 0, 200, 20), text);
    auto *shorter = add<QLabel>("shorter", QRect(0, 150, 200, 20), text);
    for (QLabel *label : {fitting, shorter}) {
        label->setWordWrap(true);
        label->setContentsMargins(12, 6, 12, 6);
    }
    // The result includes the margins set above, 6 at the top and 6 at the bottom, which are the
    // 12 in the assertion. Passing it means that the text takes more than two line heights, so the
    // label really wraps.
    const int needed = fitting->heightForWidth(200);
    ASSERT_GT(needed, 2 * QFontMetrics(fitting->font()).height() + 12);
    fitting->resize(200, needed);
    // One line short: most of the text shows, but not all of it.
    shorter->resize(200, needed - QFontMetrics(shorter->font()).height());
    window.show();

    const QStringList faults = LayoutCheck::cutTexts(&window);
    ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults[0].contains("shorter (QLabel)")) << faults[0].toStdString();
}

TEST_F(LayoutCheckTest, ItemViewCellsThatDoNotFitAreFoundUnlessElidedWithATooltip)
{
    const QString longText = "a cell text far too long for its narrow column";
    QStandardItemModel model(1, 4);
    model.setItem(0, 0, new QStandardItem("short"));
    model.setItem(0, 1, new QStandardItem(longText));   // cut, no tooltip
    auto *withTip = new QStandardItem(longText);         // elided by the view, whole text in the tooltip
    withTip->setToolTip(longText);
    model.setItem(0, 2, withTip);
    auto *pastTheEdge = new QStandardItem(longText);     // runs past the view's edge: clipped with no "…"
    pastTheEdge->setToolTip(longText);
    model.setItem(0, 3, pastTheEdge);
    auto *table = add<QTableView>("cells", QRect(0, 0, 380, 200));
    // setModel takes no ownership. The model lives on the test's stack and is destroyed before the
    // window, and the view copes with a model that goes away.
    table->setModel(&model);
    table->setWordWrap(false);
    table->setColumnWidth(0, 80);
    table->setColumnWidth(1, 80);
    table->setColumnWidth(2, 80);
    // The first three columns take 240 of the view's 380, so a last column of 400 runs past the
    // edge. The cell itself has room for its text, so the view adds no ellipsis and the tooltip
    // does not excuse the cut.
    table->setColumnWidth(3, 400);
    window.show();

    const QStringList faults = LayoutCheck::cutTexts(&window);
    ASSERT_EQ(faults.size(), 2) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults[0].contains("cells (QTableView)") && faults[0].contains("cell (0, 1)")) << faults[0].toStdString();
    EXPECT_TRUE(faults[0].contains("no tooltip")) << faults[0].toStdString();
    EXPECT_TRUE(faults[1].contains("cell (0, 3)")) << faults[1].toStdString();
    EXPECT_TRUE(faults[1].contains("clipped by the view")) << faults[1].toStdString();

    // Wrapped onto lines that fit the cell's height, the text is whole.
    table->setWordWrap(true);
    // A height of 190 gives the 80 wide cells room for their wrapped lines, which clears cell (0,
    // 1). Wrapping does not help cell (0, 3), which is still wider than the view.
    table->setRowHeight(0, 190);
    const QStringList wrapped = LayoutCheck::cutTexts(&window);
    ASSERT_EQ(wrapped.size(), 1) << wrapped.join('\n').toStdString();
    EXPECT_TRUE(wrapped[0].contains("cell (0, 3)")) << wrapped[0].toStdString();
}

TEST_F(LayoutCheckTest, AButtonWhoseTextDoesNotShowIsFound)
{
    // Drawn in its background's colour.
    add<QPushButton>("dark", QRect(0, 0, 100, 30), "Retry")
        ->setStyleSheet("QPushButton { background: black; color: black; border: none; }");
    // The same text and size in the default colours, so the fault above can only come from the
    // colours.
    add<QPushButton>("plain", QRect(0, 40, 100, 30), "Retry");
    window.show();

    const QStringList faults = LayoutCheck::cutTexts(&window);
    ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults[0].contains("dark (QPushButton)") && faults[0].contains("hidden")) << faults[0].toStdString();
}

TEST_F(LayoutCheckTest, AWrappedLabelIsCutByAWordWiderThanItUnlessItBreaksWordsAnywhere)
{
    // A single word of 12 + 60 = 72 characters, far wider than 200, in which word wrapping finds
    // no place to break.
    const QString text = "Unreachable_" + QString(60, QChar('x'));
    auto *wordWide = add<QLabel>("word-wide", QRect(0, 0, 200, 80), text);
    auto *anywhere = add<QLabel>("anywhere", QRect(0, 100, 200, 80), text);
    auto *words = add<QLabel>("words", QRect(0, 200, 200, 80), "short words that wrap well in two lines");
    for (QLabel *label : {wordWide, anywhere, words})
        label->setWordWrap(true);
    // A selectable label lays its text out in a document, which may break words anywhere.
    anywhere->setTextInteractionFlags(Qt::TextSelectableByMouse);
    window.show();
    // QLabel has no setter for the wrap mode, so the mode is changed on the document found among
    // its children.
    for (QTextDocument *doc : anywhere->findChildren<QTextDocument *>()) {
        QTextOption option = doc->defaultTextOption();
        option.setWrapMode(QTextOption::WrapAnywhere);
        doc->setDefaultTextOption(option);
    }
    // Without a document the loop above would do nothing, and this label would be no different
    // from the first.
    ASSERT_FALSE(anywhere->findChildren<QTextDocument *>().isEmpty());

    const QStringList faults = LayoutCheck::cutTexts(&window);
    ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults[0].contains("word-wide (QLabel)")) << faults[0].toStdString();
}

TEST_F(LayoutCheckTest, ATextRunningPastWhatItsParentShowsIsCut)
{
    // A card narrower than the labels in it: each label has room for its text, the card may not.
    auto *card = add<QWidget>("card", QRect(0, 0, 120, 100));
    const QString wide = "a text wider than the card";
    // The labels are 320 wide in a card of 120, so what counts is where the text lands, not where
    // the label ends. The label at -200 ends at 120, right at the card's edge, and its
    // right-aligned text shows. The centred one has its middle at 160, past the edge, so more than
    // half of its text is lost.
    const struct {
        const char *name;
        QString text;
        Qt::Alignment align;
        int x;
    } cases[] = {
        {"left-cut", wide, Qt::AlignLeft, 10},
        {"right-in-view", "short", Qt::AlignRight, -200},   // drawn at the label's right end, in the card
        {"centre-cut", wide, Qt::AlignHCenter, 0},
        {"left-in-view", "short", Qt::AlignLeft, 10},
    };
    int y = 0;
    for (const auto &c : cases) {
        auto *label = new QLabel(c.text, card);
        label->setObjectName(c.name);
        label->setAlignment(c.align | Qt::AlignVCenter);
        label->setGeometry(c.x, y, 320, 20);
        y += 24;
    }
    // The same in a scroll area that scrolls sideways is not cut: the rest is a scroll away.
    auto *area = add<QScrollArea>("area", QRect(0, 120, 120, 60));
    auto *content = new QWidget;
    content->resize(300, 30);
    auto *scrolled = new QLabel(wide, content);
    scrolled->setObjectName("scrolled");
    scrolled->setGeometry(10, 0, 290, 20);
    area->setWidget(content);
    window.show();

    const QStringList faults = LayoutCheck::cutTexts(&window);
    ASSERT_EQ(faults.size(), 2) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults[0].contains("left-cut (QLabel)")) << faults[0].toStdString();
    EXPECT_TRUE(faults[1].contains("centre-cut (QLabel)")) << faults[1].toStdString();
}

TEST_F(LayoutCheckTest, TextsPastTheEdgeOfAScrollAreaThatDoesNotScrollSidewaysAreCut)
{
    // A label that will not shrink below its text widens the resizable content past the view;
    // content that is wider only by an empty margin hides nothing.
    const QString wide = "a heading that will not shrink below its whole text, far wider than the view";
    // The same wide text is a fault only where the horizontal scroll bar is switched off, and with
    // the bar off a short text is still no fault.
    const struct {
        const char *name;
        Qt::ScrollBarPolicy sideways;
        QString text;
    } areas[] = {
        {"no-sideways", Qt::ScrollBarAlwaysOff, wide},
        {"sideways", Qt::ScrollBarAsNeeded, wide},
        {"margin-only", Qt::ScrollBarAlwaysOff, "short"},
    };
    int y = 0;
    for (const auto &a : areas) {
        auto *area = add<QScrollArea>(a.name, QRect(0, y, 200, 90));
        y += 95;
        area->setHorizontalScrollBarPolicy(a.sideways);
        auto *content = new QWidget;
        auto *label = new QLabel(a.text, content);
        label->setObjectName(QString(a.name) + "-text");
        label->adjustSize();
        // At least 260 in an area of 200, so even the short label's content is wider than the
        // view, and what lies outside is only empty margin.
        content->resize(std::max(label->width(), 260), 60);
        area->setWidget(content);
    }
    window.show();

    const QStringList faults = LayoutCheck::cutTexts(&window);
    ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults[0].contains("no-sideways-text (QLabel)")) << faults[0].toStdString();
}

TEST_F(LayoutCheckTest, APaintedTextCutWithoutAnEllipsisOrInsideAGraphemeIsFound)
{
    const QString family = QString::fromUtf8("Trip with the family 👨‍👩‍👧 to the lake");
    // The family emoji is three people joined into one grapheme. This text stops after the second
    // of them and so ends inside it.
    const QString familyHead = QString::fromUtf8("Trip with the family 👨‍👩");
    // The whole text becomes the tooltip and the lines are what gets painted; cut says whether
    // comparing the two must give a fault. An ellipsis at the end or in the middle excuses the
    // missing part, but not where it splits a grapheme, and lines that together make up the whole
    // are no cut.
    const struct {
        const char *name;
        QString whole;
        QStringList lines;
        bool cut;
    } cases[] = {
        {"bare-word", "Seven o'clock call", {"Seven"}, true},
        {"ellipsis", "Seven o'clock call", {QString::fromUtf8("Seven o…")}, false},
        {"two-lines", "Seven o'clock call", {"Seven o'clock", "call"}, false},
        {"second-line-bare", "Seven o'clock call", {"Seven o'clock", "ca"}, true},
        {"middle", "a/long/path/to/a/file.txt", {QString::fromUtf8("a/long…file.txt")}, false},
        {"inside-a-grapheme", family, {familyHead + QString::fromUtf8("…")}, true},
        {"before-a-grapheme", family, {QString::fromUtf8("Trip with the family …")}, false},
        // A text of its own beside the tooltip's does not count.
        {"beside", "Standup", {"9:00 AM", "Standup"}, false},
    };
    int y = 0;
    for (const auto &c : cases) {
        auto *w = add<PaintedText>(c.name, QRect(0, y, 390, 34));
        w->lines = c.lines;
        w->setToolTip(c.whole);
        y += 36;
    }
    // Eight rows of 36 make 288, so the window ends below the last row and cuts none of them.
    window.resize(400, y);
    window.show();

    const QStringList faults = LayoutCheck::paintedCuts(&window);
    // The expected names are taken from the table in its order. The fixed indexes further down
    // still depend on it: faults[0] is bare-word and faults[2] is inside-a-grapheme.
    QStringList cut;
    for (const auto &c : cases)
        if (c.cut)
            cut << c.name;
    ASSERT_EQ(faults.size(), cut.size()) << faults.join('\n').toStdString();
    for (int i = 0; i < cut.size(); ++i)
        EXPECT_TRUE(faults[i].contains(cut[i] + QString(" ("))) << faults[i].toStdString();
    EXPECT_TRUE(faults[0].contains(QString::fromUtf8("no \"…\""))) << faults[0].toStdString();
    EXPECT_TRUE(faults[2].contains("grapheme")) << faults[2].toStdString();
}

TEST_F(LayoutCheckTest, APaintedTextRunningPastItsWidgetOrClipIsCut)
{
    const QFontMetrics fm(window.font());
    const QString text = "a painted text";
    // Sizes are derived from the measured text, not fixed in pixels, so half of it is too narrow
    // in any font.
    const int width = fm.horizontalAdvance(text);
    auto *narrow = add<PaintedText>("narrow", QRect(0, 0, width / 2, 30));
    auto *clipped = add<PaintedText>("clipped", QRect(0, 40, width + 20, 30));
    // The widget has room for the whole text; only the painter's clip cuts it in half.
    clipped->clip = QRect(0, 0, width / 2, 30);
    // Wide enough, but half an ascent high: the baseline itself lies below the widget's bottom
    // edge.
    auto *low = add<PaintedText>("low", QRect(0, 80, width + 20, fm.ascent() / 2));
    auto *whole = add<PaintedText>("whole", QRect(0, 120, width + 20, 30));
    for (PaintedText *w : {narrow, clipped, low, whole})
        w->lines = {text};
    // In a view that scrolls sideways the rest of a wide text is a scroll away.
    auto *area = add<QScrollArea>("area", QRect(0, 160, width / 2, 60));
    auto *scrolled = new PaintedText;
    scrolled->setObjectName("scrolled");
    scrolled->lines = {text};
    // Wider than its text, so only the view leaves part of it out. For a text 80 wide the widget
    // is 40 - 10 + 80 = 110 in an area of 40.
    scrolled->resize(width / 2 - 10 + width, 30);
    area->setWidget(scrolled);
    // In a page that scrolls down, a box too low for its text still cuts it.
    auto *page = add<QScrollArea>("page", QRect(200, 0, 190, 100));
    auto *content = new QWidget;
    // 400 high in a page of 100, so the page does scroll down. That brings hidden content into
    // view, but shows no more of a box that is itself too low.
    content->resize(150, 400);
    auto *lowInPage = new PaintedText(content);
    lowInPage->setObjectName("low-in-page");
    lowInPage->lines = {text};
    lowInPage->setGeometry(0, 40, width + 20, fm.ascent() / 2);
    page->setWidget(content);
    window.show();

    const QStringList faults = LayoutCheck::paintedCuts(&window);
    ASSERT_EQ(faults.size(), 4) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults[0].contains("narrow (")) << faults[0].toStdString();
    EXPECT_TRUE(faults[1].contains("clipped (")) << faults[1].toStdString();
    // The bracket marks the end of the name; without it "low" would also match "low-in-page".
    EXPECT_TRUE(faults[2].contains("low (")) << faults[2].toStdString();
    EXPECT_TRUE(faults[3].contains("low-in-page (")) << faults[3].toStdString();
}

TEST_F(LayoutCheckTest, ATextEditorThatShowsPartOfALineAtItsFirstLinesIsCut)
{
    const QString text = "first line\nsecond line\nthird line\nfourth line\nfifth line";
    // These heights of 45 are provisional; the real ones are set once the shown widgets can be
    // measured.
    auto *half = add<QPlainTextEdit>("half", QRect(0, 0, 300, 45), text);
    auto *whole = add<QPlainTextEdit>("whole", QRect(0, 60, 300, 45), text);
    for (QPlainTextEdit *edit : {half, whole})
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    window.show();
    // As high as the frame, the document's margin above its first line and two lines.
    const QFontMetricsF fm(whole->font());
    // Rounded up to whole pixels, so that a line of 14.3 counts as 15 and its last row is not
    // lost.
    const int line = int(std::ceil(fm.ascent() + fm.descent()));
    // What the frame takes depends on the style, so it is measured as the outer height less the
    // viewport's.
    const int frame = whole->height() - whole->viewport()->height();
    const int margin = int(whole->document()->documentMargin());
    whole->setFixedHeight(frame + margin + 2 * line);
    // Half a line less, so the second line shows only its upper part. With a line of 16 and a
    // margin of 4 the viewport is 36 high in the whole editor and 28 in this one.
    half->setFixedHeight(frame + margin + 2 * line - line / 2);
    drainEvents();
    // Confirms that the frame and margin arithmetic holds; otherwise the editor meant to fit might
    // itself be cut.
    ASSERT_EQ(whole->viewport()->height(), margin + 2 * line);

    const QStringList faults = LayoutCheck::paintedCuts(&window);
    ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults[0].contains("half (QPlainTextEdit)") && faults[0].contains("part of the line"))
        << faults[0].toStdString();
    // Scrolled on, a view shows part of a line at its edge as every text view does.
    half->verticalScrollBar()->setValue(1);
    drainEvents();
    // The vertical scroll bar of a QPlainTextEdit counts lines, so the view now starts at the
    // second one. The height is unchanged; only the scroll position makes the partial line
    // acceptable.
    EXPECT_EQ(LayoutCheck::paintedCuts(&window), QStringList());
}

TEST_F(LayoutCheckTest, AFieldCutAtTheSideByItsRowIsFound)
{
    auto *row = add<QWidget>("row", QRect(0, 0, 200, 30));
    auto *field = new QLineEdit(row);
    field->setObjectName("field");
    field->setPlaceholderText("short");
    // From 100 with a width of 180 the field ends at 280 in a row of 200, so 80 of it are lost on
    // the right. The other field ends at 90, within the row.
    field->setGeometry(100, 3, 180, 24);
    auto *inside = new QLineEdit(row);
    inside->setObjectName("inside");
    inside->setGeometry(10, 3, 80, 24);
    window.show();

    const QStringList faults = LayoutCheck::cutTexts(&window);
    ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults[0].contains("field (QLineEdit)") && faults[0].contains("at the side")) << faults[0].toStdString();
}

TEST_F(LayoutCheckTest, AScrollAreaWhoseContentDoesNotFillItsWidthIsFound)
{
    // Content 200 wide at the left leaves the other side of a 400 wide area empty and is a fault;
    // the same width centred is accepted.
    const struct {
        const char *name;
        int contentWidth;
        Qt::Alignment alignment;
        bool narrow;
    } cases[] = {
        {"narrow-content", 200, Qt::AlignLeft | Qt::AlignTop, true},
        {"filling-content", 380, Qt::AlignLeft | Qt::AlignTop, false},
        {"centred-content", 200, Qt::AlignHCenter | Qt::AlignTop, false},
    };
    int y = 0;
    QList<QWidget *> contents;
    for (const auto &c : cases) {
        auto *area = add<QScrollArea>(c.name, QRect(0, y, 400, 90));
        area->setAlignment(c.alignment);
        auto *content = new QWidget;
        content->setObjectName(QString(c.name) + "-inside");
        area->setWidget(content);
        contents << content;
        y += 95;
    }
    window.show();
    for (int i = 0; i < contents.size(); ++i) {
        // The content's parent is the viewport, whose parent is the area, so two steps up lead
        // back to the area.
        auto *area = static_cast<QScrollArea *>(contents[i]->parentWidget()->parentWidget());
        // Done after show(), when the viewport has its real width. The cap keeps the 380 wide
        // content from overflowing where the frame leaves less than that.
        contents[i]->resize(std::min(cases[i].contentWidth, area->viewport()->width()), 60);
    }

    const QStringList faults = LayoutCheck::narrowViews(&window);
    ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults[0].contains("narrow-content-inside")) << faults[0].toStdString();
}

TEST_F(LayoutCheckTest, AChildThatSpannedItsParentAndDoesNotFollowItsResizeIsFound)
{
    auto *parent = add<QWidget>("parent", QRect(0, 0, 300, 200));
    auto *fixed = new QWidget(parent);
    fixed->setObjectName("fixed");
    // Spans the parent exactly, from 0 to 300, but is in no layout, so it keeps this width when
    // the parent is resized.
    fixed->setGeometry(0, 0, 300, 50);
    auto *follower = new QWidget;
    follower->setObjectName("follower");
    auto *box = new QVBoxLayout(parent);
    // The top margin of 60 keeps the layout's child clear of the fixed one, which is 50 high.
    box->setContentsMargins(0, 60, 0, 0);
    box->addWidget(follower);
    auto *half = new QWidget(parent);   // never spanned its parent
    half->setObjectName("half");
    half->setGeometry(0, 150, 150, 40);
    window.show();
    // The reference for both resizes: whether a child spanned its parent is judged by these
    // frames, so they must be taken before the first resize.
    const LayoutCheck::Frames before = LayoutCheck::frames(&window);

    // One width above and one below the original 300: at 390 the fixed child leaves a gap, at 200
    // it sticks out.
    for (const int width : {390, 200}) {
        parent->resize(width, 200);
        const QStringList faults = LayoutCheck::notFollowing(&window, before);
        ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
        EXPECT_TRUE(faults[0].contains("fixed (QWidget)") && faults[0].contains("does not follow its parent parent"))
            << faults[0].toStdString();
    }
}

TEST_F(LayoutCheckTest, OverlappingTextsAreFoundWithBothRectangles)
{
    // This label spans x = 10 to 110 and y = 10 to 30, and the second starts at (60, 20), so they
    // share an area of 50 by 10.
    add<QLabel>("first", QRect(10, 10, 100, 20), "first");
    add<QLabel>("second", QRect(60, 20, 100, 20), "second");
    add<QLabel>("apart", QRect(10, 40, 100, 20), "apart");   // touches "first" only at its edge
    // Lies exactly on the first label, so it would add a fault if hidden widgets were counted.
    add<QLabel>("hidden", QRect(10, 10, 100, 20), "hidden")->hide();
    window.show();

    const QStringList faults = LayoutCheck::overlaps(&window);
    ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults[0].contains("first (QLabel) \"first\" [10,10 100×20]")) << faults[0].toStdString();
    EXPECT_TRUE(faults[0].contains("second (QLabel) \"second\" [60,20 100×20]")) << faults[0].toStdString();
}

TEST_F(LayoutCheckTest, AnOverlayMayCoverOthersButItsOwnPartsStayApart)
{
    add<QLabel>("under", QRect(10, 10, 200, 60), "under");
    auto *overlay = add<QWidget>("cover", QRect(0, 0, 300, 100));
    auto *title = new QLabel("title", overlay);
    title->setObjectName("cover-title");
    title->setGeometry(10, 10, 100, 20);
    auto *time = new QLabel("time", overlay);
    time->setObjectName("cover-time");
    time->setGeometry(10, 20, 100, 20);
    window.show();

    LayoutCheck::Options options;
    // The label underneath spans (10, 10) to (210, 70) and so meets both texts of the cover.
    // Declaring the overlay excuses those two pairs and leaves title against time, which share 10
    // rows; without it all three pairs count.
    options.overlays << LayoutCheck::Overlay{QString(), "cover", "lies over the window"};
    const QStringList faults = LayoutCheck::overlaps(&window, options);
    ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults[0].contains("cover-title") && faults[0].contains("cover-time")) << faults[0].toStdString();
    // Without the declaration the cover's texts overlap the one under it too.
    EXPECT_EQ(LayoutCheck::overlaps(&window).size(), 3);
}

TEST_F(LayoutCheckTest, APopupOffTheScreenIsFound)
{
    window.show();
    // The baseline: the window alone gives no fault, so the one found below is due to the menu.
    EXPECT_EQ(LayoutCheck::offScreen(&window), QStringList());
    QMenu menu(&window);
    menu.setObjectName("tool-menu");
    menu.addAction("one");
    // Reaches to (1400, 1100), so the test relies on a screen smaller than that in at least one
    // direction.
    menu.setGeometry(1200, 900, 200, 200);
    menu.show();
    const QStringList faults = LayoutCheck::offScreen(&window);
    ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults[0].contains("tool-menu (QMenu)")) << faults[0].toStdString();
    EXPECT_TRUE(faults[0].contains("[1200,900 200×200]")) << faults[0].toStdString();
    menu.hide();
    // The menu is hidden by now, so the single fault is the window's own: 400 by 300 from (1000,
    // 900) reaches to (1400, 1200).
    window.move(1000, 900);
    EXPECT_EQ(LayoutCheck::offScreen(&window).size(), 1);
}

} // namespace
