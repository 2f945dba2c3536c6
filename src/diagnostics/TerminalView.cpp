/*
 * Builds the diagnostic terminal's widget and runs what is typed into it. Return or the Run button
 * leads to executeCommand, which records and echoes the line and hands it to processCommand, where
 * the first word picks a handler and the rest become its arguments. What the code here prints goes
 * through m_output, which inserts it into m_outputTextView and may hold back large text for later
 * turns of the event loop. The output area therefore has to exist before the welcome box or a
 * command writes. Up and Down in the input field walk the lines that executeCommand recorded.
 */
#include "diagnostics/TerminalView.h"
#include "core/UserLocale.h"

#include "diagnostics/ShellCommandRunner.h"
#include "diagnostics/TerminalLogFeed.h"
#include "diagnostics/TerminalOutput.h"
#include "runtime/DockerSettings.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace {

// Taken when the library is loaded, i.e. at start-up.
const QDateTime g_processStart = QDateTime::currentDateTime();

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

// Equal channels give an opaque grey, so a lower level is a darker text colour and not a more
// transparent one.
QColor white(double level)
{
    return QColor::fromRgbF(float(level), float(level), float(level));
}

// Style sheets take colours as text. The accent green at alpha 0.2 becomes "rgba(51,217,107,0.2)";
// arg() writes the number with a point whatever the user's locale, which the style sheet parser
// needs.
QString css(const QColor &c, double alpha = 1.0)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

QFont monospace(const QString &family, int pointSize, QFont::Weight weight)
{
    // Without a family the system's own fixed-width font is taken, so that the terminal still
    // lines up in columns when the settings name none.
    QFont f = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(family);
    f.setPointSize(pointSize);
    f.setWeight(weight);
    return f;
}

void styleButton(QPushButton *button, const QColor &color, bool filled)
{
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The three values are filled in by one arg() call: background at rest, text, background while
    // pressed. A button that is not filled has no background until it is pressed, and a filled one
    // goes from alpha 0.2 to 0.3, so both kinds show the press.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; background: %1; color: %2; }"
                                         "QPushButton:pressed { background: %3; }")
                              .arg(filled ? css(color, 0.2) : QStringLiteral("transparent"), css(color), css(color, 0.3)));
}

// A separator one pixel high. The parent owns it, and the caller still has to add it to a layout.
QFrame *line(QWidget *parent)
{
    auto *l = new QFrame(parent);
    l->setFixedHeight(1);
    l->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(css(TerminalView::Theme::borderSubtle())));
    return l;
}

// One printed row of the help. The colour is kept as a function and called when the row is
// printed, so the table needs no QColor at load time. A row with an empty description is a heading
// or, with empty text too, a blank line, and its indent is not used.
struct HelpRow {
    const char *text;
    int indent;
    const char *description;
    QColor (*color)();
};

// Printed from top to bottom, so flags have to follow the command they belong to. The table is
// text only: a command becomes usable through its branch in processCommand, and a flag through
// parseFlags and the handler that reads it.
const HelpRow helpRows[] = {
    {"LOGS & DIAGNOSTICS", 0, "", &TerminalView::Theme::accentOrange},
    {"logs [filter] [flags]", 2, "Show app logs", &TerminalView::Theme::textSecondary},
    {"Filters:", 4, "agent, research, asr, tts, error, all", &TerminalView::Theme::textMuted},
    {"-n, --limit <N>", 4, "Show last N entries (default: 20)", &TerminalView::Theme::textMuted},
    {"-v, --verbose", 4, "Show full log details", &TerminalView::Theme::textMuted},
    {"-t, --tail", 4, "Show only latest entries", &TerminalView::Theme::textMuted},
    {"-j, --json", 4, "Output as JSON", &TerminalView::Theme::textMuted},
    {"--filter <text>", 4, "Filter by text content", &TerminalView::Theme::textMuted},
    {"", 0, "", &TerminalView::Theme::textPrimary},
    {"DATA & HISTORY", 0, "", &TerminalView::Theme::accentOrange},
    {"history [flags]", 2, "Show voice command history", &TerminalView::Theme::textSecondary},
    {"-n, --limit <N>", 4, "Show last N entries (default: 10)", &TerminalView::Theme::textMuted},
    {"-v, --verbose", 4, "Show full input/output", &TerminalView::Theme::textMuted},
    {"-a, --all", 4, "Show all history", &TerminalView::Theme::textMuted},
    {"--filter <mode>", 4, "Filter by mode (email, chat, etc.)", &TerminalView::Theme::textMuted},
    {"-j, --json", 4, "Output as JSON", &TerminalView::Theme::textMuted},
    {"research [cmd] [flags]", 2, "Deep research sessions", &TerminalView::Theme::textSecondary},
    {"list", 4, "List all sessions", &TerminalView::Theme::textMuted},
    {"show <id>", 4, "Show session details", &TerminalView::Theme::textMuted},
    {"-n, --limit <N>", 4, "Limit results", &TerminalView::Theme::textMuted},
    {"-v, --verbose", 4, "Show full content", &TerminalView::Theme::textMuted},
    {"-j, --json", 4, "Output as JSON", &TerminalView::Theme::textMuted},
    {"notes [cmd] [flags]", 2, "Voice notes", &TerminalView::Theme::textSecondary},
    {"list", 4, "List all notes", &TerminalView::Theme::textMuted},
    {"show <id>", 4, "Show note details", &TerminalView::Theme::textMuted},
    {"-n, --limit <N>", 4, "Limit results", &TerminalView::Theme::textMuted},
    {"-v, --verbose", 4, "Show full content", &TerminalView::Theme::textMuted},
    {"--filter <text>", 4, "Filter by content", &TerminalView::Theme::textMuted},
    {"calls [cmd] [flags]", 2, "Call history", &TerminalView::Theme::textSecondary},
    {"list", 4, "List all calls", &TerminalView::Theme::textMuted},
    {"-n, --limit <N>", 4, "Limit results", &TerminalView::Theme::textMuted},
    {"-v, --verbose", 4, "Show transcripts", &TerminalView::Theme::textMuted},
    {"", 0, "", &TerminalView::Theme::textPrimary},
    {"CONFIGURATION", 0, "", &TerminalView::Theme::accentOrange},
    {"modes [flags]", 2, "Show mode settings", &TerminalView::Theme::textSecondary},
    {"-v, --verbose", 4, "Show custom prompts", &TerminalView::Theme::textMuted},
    {"-a, --all", 4, "Show all settings", &TerminalView::Theme::textMuted},
    {"personality [flags]", 2, "Show personality profile", &TerminalView::Theme::textSecondary},
    {"-v, --verbose", 4, "Show full archetype details", &TerminalView::Theme::textMuted},
    {"-r, --raw", 4, "Show raw trait scores", &TerminalView::Theme::textMuted},
    {"calendar [flags]", 2, "Show calendar events", &TerminalView::Theme::textSecondary},
    {"-n, --limit <N>", 4, "Number of events (default: 10)", &TerminalView::Theme::textMuted},
    {"-a, --all", 4, "Show all upcoming events", &TerminalView::Theme::textMuted},
    {"-v, --verbose", 4, "Show full event details", &TerminalView::Theme::textMuted},
    {"config [flags]", 2, "Show app configuration", &TerminalView::Theme::textSecondary},
    {"-a, --all", 4, "Show all config values", &TerminalView::Theme::textMuted},
    {"-v, --verbose", 4, "Show env variables", &TerminalView::Theme::textMuted},
    {"user [flags]", 2, "Show current user info", &TerminalView::Theme::textSecondary},
    {"-v, --verbose", 4, "Show all preferences", &TerminalView::Theme::textMuted},
    {"-j, --json", 4, "Output as JSON", &TerminalView::Theme::textMuted},
    {"", 0, "", &TerminalView::Theme::textPrimary},
    {"SERVICES", 0, "", &TerminalView::Theme::accentOrange},
    {"firestore [cmd]", 2, "Firestore operations", &TerminalView::Theme::textSecondary},
    {"status", 4, "Check connection status", &TerminalView::Theme::textMuted},
    {"sync", 4, "Force sync with server", &TerminalView::Theme::textMuted},
    {"stats", 4, "Show collection stats", &TerminalView::Theme::textMuted},
    {"docker [cmd] [flags]", 2, "Docker services", &TerminalView::Theme::textSecondary},
    {"status", 4, "Show container status", &TerminalView::Theme::textMuted},
    {"logs", 4, "Show container logs", &TerminalView::Theme::textMuted},
    {"-n, --limit <N>", 4, "Log lines (default: 20)", &TerminalView::Theme::textMuted},
    {"-t, --tail", 4, "Follow log output", &TerminalView::Theme::textMuted},
    {"health [flags]", 2, "Service health checks", &TerminalView::Theme::textSecondary},
    {"-v, --verbose", 4, "Show response details", &TerminalView::Theme::textMuted},
    {"-a, --all", 4, "Check all endpoints", &TerminalView::Theme::textMuted},
    {"", 0, "", &TerminalView::Theme::textPrimary},
    {"UTILITIES", 0, "", &TerminalView::Theme::accentOrange},
    {"stats [flags]", 2, "App statistics", &TerminalView::Theme::textSecondary},
    {"-v, --verbose", 4, "Show detailed breakdown", &TerminalView::Theme::textMuted},
    {"-a, --all", 4, "Show all metrics", &TerminalView::Theme::textMuted},
    {"shell <cmd>", 2, "Execute shell command", &TerminalView::Theme::textSecondary},
    {"clear", 2, "Clear terminal", &TerminalView::Theme::textSecondary},
    {"help", 2, "Show this help", &TerminalView::Theme::textSecondary},
};

} // namespace

// Each colour is made on the first call and kept, so the functions can be called at any time
// without depending on the order in which globals are set up. Callers get a copy.
QColor TerminalView::Theme::bgPrimary() { static const QColor c = rgb(0.07, 0.07, 0.09); return c; }
QColor TerminalView::Theme::bgSecondary() { static const QColor c = rgb(0.10, 0.10, 0.13); return c; }
QColor TerminalView::Theme::bgInput() { static const QColor c = rgb(0.12, 0.12, 0.16); return c; }
QColor TerminalView::Theme::accentGreen() { static const QColor c = rgb(0.20, 0.85, 0.42); return c; }
QColor TerminalView::Theme::accentCyan() { static const QColor c = rgb(0.30, 0.85, 0.90); return c; }
QColor TerminalView::Theme::accentYellow() { static const QColor c = rgb(1.00, 0.80, 0.30); return c; }
QColor TerminalView::Theme::accentRed() { static const QColor c = rgb(0.95, 0.35, 0.40); return c; }
QColor TerminalView::Theme::accentBlue() { static const QColor c = rgb(0.40, 0.60, 1.00); return c; }
QColor TerminalView::Theme::accentPurple() { static const QColor c = rgb(0.70, 0.50, 1.00); return c; }
QColor TerminalView::Theme::accentOrange() { static const QColor c = rgb(1.00, 0.60, 0.30); return c; }
QColor TerminalView::Theme::textPrimary() { static const QColor c = white(1.0); return c; }
QColor TerminalView::Theme::textSecondary() { static const QColor c = white(0.70); return c; }
QColor TerminalView::Theme::textMuted() { static const QColor c = white(0.45); return c; }
QColor TerminalView::Theme::borderSubtle() { static const QColor c = white(0.20); return c; }

TerminalView::Settings TerminalView::Settings::defaults()
{
    Settings s;
    // Taken from DockerSettings so that the terminal starts with the same default paths; the other
    // fields stay as Settings itself sets them.
    s.dockerPaths = DockerSettings::defaults().dockerPaths;
    return s;
}

// The argument is moved into m_settings, so everything after that has to read m_settings and not
// settings. Members are initialised in the order of their declaration, which means m_settings must
// be declared ahead of the two fonts and the runner.
TerminalView::TerminalView(QWidget *parent, Settings settings)
    : QWidget(parent)
    , m_settings(std::move(settings))
    , m_terminalFont(monospace(m_settings.fontFamily, 13, QFont::Normal))
    , m_promptFont(monospace(m_settings.fontFamily, 13, QFont::Medium))
    , m_runner(std::make_unique<ShellCommandRunner>(m_settings.outputCapBytes))
{
    TerminalLogFeed::start();
    // Without this a child widget does not paint the Window colour of its palette, and the
    // parent's background would show through.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Theme::bgPrimary());
    setPalette(p);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The three setup functions create the widgets but leave placing them to the lines below, so
    // they have to run before the pointers are added to the layout.
    setupHeader();
    setupOutputArea();
    setupInputArea();
    layout->addWidget(m_headerView);
    // The only part with a stretch: the header and the input row have fixed heights of 56, so the
    // output takes all the height that is left.
    layout->addWidget(m_outputTextView, 1);
    layout->addWidget(m_inputContainer);
    // Comes last because it writes through m_output, which setupOutputArea creates.
    showWelcomeMessage();
}

// Defined here, where the types behind the owning pointers are complete. The members go before the
// QWidget base deletes its children, so m_output is gone before the text view it points to.
TerminalView::~TerminalView() = default;

QDateTime TerminalView::processStartTime()
{
    return g_processStart;
}

QString TerminalView::mediumDateShortTime(const QDateTime &when)
{
    // Only the date has its pattern fixed here; how the time looks is left to UserLocale.
    return UserLocale::date(when.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") + UserLocale::time(when.time());
}

void TerminalView::setupHeader()
{
    m_headerView = new QWidget(this);
    m_headerView->setObjectName(QStringLiteral("terminalHeader"));
    m_headerView->setFixedHeight(56);
    m_headerView->setAttribute(Qt::WA_StyledBackground, true);
    // The object name keeps the rule to this one widget. A rule without a selector would also
    // apply to the labels and the button inside.
    m_headerView->setStyleSheet(QStringLiteral("#terminalHeader { background: %1; }").arg(css(Theme::bgSecondary())));
    auto *outer = new QVBoxLayout(m_headerView);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(24, 6, 24, 6);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("🔧 Quovell Diagnostic Terminal"), m_headerView);
    QFont tf = title->font();
    tf.setPointSize(15);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(css(Theme::textPrimary())));
    auto *subtitle = new QLabel(QStringLiteral("Access logs, data & Firestore • Type 'help' for commands"), m_headerView);
    QFont sf = subtitle->font();
    sf.setPointSize(11);
    subtitle->setFont(sf);
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(css(Theme::textMuted())));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    // The stretch gives the texts all the spare width and so pushes the button to the right edge.
    row->addLayout(texts, 1);
    m_clearButton = new QPushButton(QStringLiteral("Clear"), m_headerView);
    QFont bf = m_clearButton->font();
    bf.setPointSize(12);
    bf.setWeight(QFont::Medium);
    m_clearButton->setFont(bf);
    m_clearButton->setFixedSize(60, 26);
    styleButton(m_clearButton, Theme::textSecondary(), false);
    // The button leads to clearTerminal, which prints the welcome box again; the typed command
    // "clear" leaves the output without it.
    connect(m_clearButton, &QPushButton::clicked, this, &TerminalView::clearTerminal);
    row->addWidget(m_clearButton, 0, Qt::AlignVCenter);
    outer->addLayout(row, 1);
    // Added after the stretched row, so it lies on the header's bottom edge.
    outer->addWidget(line(m_headerView));
}

void TerminalView::setupOutputArea()
{
    // Still coloured run by run; unlike a rich text view it drops lines at the start without
    // laying out everything after them again.
    m_outputTextView = new QPlainTextEdit(this);
    m_outputTextView->setAccessibleName(QStringLiteral("Terminal output"));
    m_outputTextView->setReadOnly(true);
    // Has to follow setReadOnly, which itself sets the flags to selection by mouse alone and would
    // undo the keyboard selection added here.
    m_outputTextView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_outputTextView->setFrameShape(QFrame::NoFrame);
    m_outputTextView->setFont(m_terminalFont);
    m_outputTextView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is always shown so that the text keeps its width: if it appeared with the first
    // overflow, lines already printed would wrap anew. The horizontal bar can stay off because
    // lines wrap at the widget's width.
    m_outputTextView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_outputTextView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_outputTextView->document()->setDocumentMargin(16);
    // The document's own undo history would grow with every append.
    m_outputTextView->setUndoRedoEnabled(false);
    TerminalOutput::Limits limits;
    // Only the scroll-back comes from the settings. Piece size, line length and time per turn keep
    // the defaults of TerminalOutput::Limits.
    limits.scrollbackChars = m_settings.scrollbackChars;
    // Gets the same font as the view. showWelcomeMessage measures with that font too, and its
    // right-hand frame lines up only while they all agree.
    m_output = std::make_unique<TerminalOutput>(m_outputTextView, m_terminalFont, limits);
    QPalette p = m_outputTextView->palette();
    p.setColor(QPalette::Base, Theme::bgPrimary());
    p.setColor(QPalette::Text, Theme::textPrimary());
    m_outputTextView->setPalette(p);
    // Set on the scroll bar and not on the view, whose own colours come from the palette above.
    // The arrow buttons get no height, which leaves the handle the whole length.
    m_outputTextView->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: %1; width: 10px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %2; border-radius: 4px; min-height: 24px; margin: 2px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(css(Theme::bgPrimary()), css(Theme::borderSubtle())));
}

void TerminalView::setupInputArea()
{
    m_inputContainer = new QWidget(this);
    m_inputContainer->setObjectName(QStringLiteral("terminalInput"));
    m_inputContainer->setFixedHeight(56);
    m_inputContainer->setAttribute(Qt::WA_StyledBackground, true);
    m_inputContainer->setStyleSheet(QStringLiteral("#terminalInput { background: %1; }").arg(css(Theme::bgInput())));
    auto *outer = new QVBoxLayout(m_inputContainer);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Added before the row, so it lies on the top edge and separates the input from the output
    // above it.
    outer->addWidget(line(m_inputContainer));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(8);
    m_promptLabel = new QLabel(QStringLiteral("quovell>"), m_inputContainer);
    m_promptLabel->setFont(m_promptFont);
    m_promptLabel->setStyleSheet(QStringLiteral("color: %1;").arg(css(Theme::accentPurple())));
    // Keeps the prompt at the width of its text, so that the field beside it takes up any change
    // in the window's width.
    m_promptLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_inputField = new QLineEdit(m_inputContainer);
    m_inputField->setFont(m_terminalFont);
    m_inputField->setFixedHeight(24);
    m_inputField->setFrame(false);
    m_inputField->setPlaceholderText(QStringLiteral("Type command..."));
    // Qt keeps 32,767 characters by default and drops the rest of a paste without a word; a shell
    // line must run whole.
    m_inputField->setMaxLength(std::numeric_limits<int>::max());
    m_inputField->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette ip = m_inputField->palette();
    // Lets the container's background show through the field, so the row looks like one surface.
    ip.setColor(QPalette::Base, Qt::transparent);
    ip.setColor(QPalette::Text, Theme::textPrimary());
    ip.setColor(QPalette::PlaceholderText, Theme::textMuted());
    m_inputField->setPalette(ip);
    m_inputField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                                    .arg(css(Theme::textPrimary())));
    // Lets eventFilter see the field's key presses before the field handles them.
    m_inputField->installEventFilter(this);
    connect(m_inputField, &QLineEdit::returnPressed, this, &TerminalView::executeCommand);
    m_runButton = new QPushButton(QStringLiteral("Run"), m_inputContainer);
    QFont bf = m_runButton->font();
    bf.setPointSize(12);
    bf.setWeight(QFont::DemiBold);
    m_runButton->setFont(bf);
    m_runButton->setFixedSize(60, 28);
    styleButton(m_runButton, Theme::accentGreen(), true);
    // The same slot as for Return, so both ways of sending a line record, echo and run it alike.
    connect(m_runButton, &QPushButton::clicked, this, &TerminalView::executeCommand);
    row->addWidget(m_promptLabel);
    row->addWidget(m_inputField, 1);
    row->addSpacing(4);
    row->addWidget(m_runButton);
    outer->addLayout(row, 1);
}

// Gives Up and Down in the input field to the history. Returning true ends the event there, so the
// field does not see it. Modifiers are not looked at, and a key held down repeats as further
// presses, so it keeps walking through the entries.
bool TerminalView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_inputField && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up) {
            navigateHistory(HistoryDirection::up);
            return true;
        }
        if (key == Qt::Key_Down) {
            navigateHistory(HistoryDirection::down);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TerminalView::showWelcomeMessage()
{
    const QColor frame = Theme::accentPurple();
    const QString rule = QString(59, QChar(0x2550));
    // Each line is padded to end where the top line ends as the font draws it, not by counting
    // columns: a font may draw "═" wider than a blank (Japanese ones draw it full width), and an
    // emoji is wider than a column.
    const QFontMetricsF metrics(m_terminalFont);
    // The x position where the right frame has to start on every line: the corner and 59 rule
    // characters, measured as one string.
    const qreal rightFrameAt = metrics.horizontalAdvance(QStringLiteral("╔") + rule);
    // Prints one line of the box: left frame, text, blanks up to rightFrameAt, right frame. Inside
    // this function the name hides the helper that makes a separator widget.
    auto line = [&](const QString &text, const QColor &color) {
        const QString lead = text.isEmpty() ? QStringLiteral("║") : QStringLiteral("║  ");
        appendText(lead, frame);
        if (!text.isEmpty())
            appendText(text, color);
        // The blanks fill what the lead and the text leave. With a font that draws every character
        // 8 pixels wide, the right frame stands at 480; the "Type 'help'" line has 3 + 41
        // characters, 352 pixels, and so gets 128 pixels, or 16 blanks.
        m_output->appendBlanks(rightFrameAt - metrics.horizontalAdvance(lead) - metrics.horizontalAdvance(text), frame);
        appendText(QStringLiteral("║\n"), frame);
    };
    appendText(QStringLiteral("╔") + rule + QStringLiteral("╗\n"), frame);
    line(QStringLiteral("🔧 Quovell Diagnostic Terminal"), Theme::accentCyan());
    line(QString(), frame);
    line(QStringLiteral("Access application logs, data, and Firestore"), Theme::textSecondary());
    line(QStringLiteral("Type 'help' to see all available commands"), Theme::textSecondary());
    appendText(QStringLiteral("╚") + rule + QStringLiteral("╝\n\n"), frame);
}

void TerminalView::focus()
{
    // Waits for the next turn of the event loop, so that a caller may ask for focus in the same
    // step in which it shows the window. With this as the context, the call is dropped if the view
    // is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Checked when the timer fires and not when focus() is called, so a view hidden in between
        // does not take the focus.
        if (window() && isVisible())
            m_inputField->setFocus(Qt::OtherFocusReason);
    });
}

void TerminalView::executeCommand()
{
    const QString line = m_inputField->text().trimmed();
    // A line of blanks ends here, before the history, the field or the output is touched.
    if (line.isEmpty())
        return;
    // Only a repeat of the line just before is left out. Running logs, logs, help, logs records
    // logs, help, logs.
    if (m_commandHistory.isEmpty() || m_commandHistory.last() != line)
        m_commandHistory.append(line);
    // -1 means that no entry is being shown, so the next Up starts at the newest line again,
    // wherever the last walk ended.
    m_historyIndex = -1;
    m_inputField->clear();
    // The echo is appended before the command runs, so it stands above whatever the handler
    // prints.
    appendText(QStringLiteral("quovell> "), Theme::accentPurple());
    appendText(line + '\n', Theme::textPrimary());
    processCommand(line);
}

// m_historyIndex counts back from the newest entry: 0 is the newest, n - 1 the oldest, -1 none.
// The list itself runs from old to new, hence at(n - 1 - index). With three entries the first Up
// shows at(2), the second at(1), the third at(0).
void TerminalView::navigateHistory(HistoryDirection direction)
{
    const int n = int(m_commandHistory.size());
    if (n == 0)
        return;
    if (direction == HistoryDirection::up) {
        // At the oldest entry Up does nothing more; it does not wrap round to the newest.
        if (m_historyIndex >= n - 1)
            return;
        ++m_historyIndex;
        m_inputField->setText(m_commandHistory.at(n - 1 - m_historyIndex));
        return;
    }
    if (m_historyIndex >= 1) {
        --m_historyIndex;
        m_inputField->setText(m_commandHistory.at(n - 1 - m_historyIndex));
    } else if (m_historyIndex == 0) {
        // Down from the newest entry leaves the walk with an empty field. When no entry is shown,
        // Down matches neither branch and leaves typed text alone.
        m_historyIndex = -1;
        m_inputField->clear();
    }
}

// Runs one line. "LOGS Error -N 5" gives the command logs and the arguments Error, -n and 5. Words
// are split at blanks only and quotes have no meaning here, so a handler sees a quoted phrase as
// several words; the shell command alone gets the raw text.
void TerminalView::processCommand(const QString &line)
{
    const QStringList words = line.split(' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    // Only the command word and the flags lose their case: ids, filter texts and shell text keep it.
    const QString command = words.first().toLower();
    QStringList args;
    for (const QString &w : words.mid(1))
        args << (w.startsWith('-') ? w.toLower() : w);

    // The names are compared with the lowered word, so a new one has to be written in lower case
    // here.
    if (command == QLatin1String("help")) {
        showHelp();
    } else if (command == QLatin1String("clear")) {
        // Drops text still waiting to be inserted as well. The line end at the bottom of this
        // function is still appended afterwards.
        m_output->clear();
    } else if (command == QLatin1String("logs")) {
        handleLogsCommand(args);
    } else if (command == QLatin1String("docker")) {
        handleDockerCommand(args);
    } else if (command == QLatin1String("config")) {
        handleConfigCommand(args);
    } else if (command == QLatin1String("stats")) {
        handleStatsCommand(args);
    } else if (command == QLatin1String("shell")) {
        if (args.isEmpty()) {
            appendText(QStringLiteral("Usage: shell <command>\n"), Theme::accentYellow());
        } else {
            // The raw text after the command word, quotes and spacing as typed.
            const qsizetype start = line.indexOf(words.first()) + words.first().size();
            // The search uses the word as typed, because its lowered form may not occur in the
            // line: Shell echo "a  b" runs echo "a  b" with both blanks kept.
            runShellCommand(line.mid(start).trimmed());
        }
    } else if (command == QLatin1String("history")) {
        handleHistoryCommand(args);
    } else if (command == QLatin1String("calls")) {
        handleCallsCommand(args);
    } else if (command == QLatin1String("health")) {
        handleHealthCommand(args);
    } else if (command == QLatin1String("firestore")) {
        handleFirestoreCommand(args);
    } else if (command == QLatin1String("notes")) {
        handleNotesCommand(args);
    } else if (command == QLatin1String("research")) {
        handleResearchCommand(args);
    } else if (command == QLatin1String("modes")) {
        handleModesCommand(args);
    } else if (command == QLatin1String("personality")) {
        handlePersonalityCommand(args);
    } else if (command == QLatin1String("calendar")) {
        handleCalendarCommand(args);
    } else if (command == QLatin1String("user")) {
        handleUserCommand(args);
    } else {
        appendText(QStringLiteral("Unknown command: "), Theme::accentRed());
        appendText(command + '\n', Theme::textPrimary());
        appendText(QStringLiteral("Type 'help' for available commands\n"), Theme::textMuted());
    }
    // Sets the next prompt apart by a blank line. It is appended as soon as the handler returns,
    // so anything a command prints later comes after it.
    appendText(QStringLiteral("\n"), Theme::textPrimary());
}

// Reads flags and plain words in any order. Flags are compared in lower case, which processCommand
// has seen to. A repeated flag with a value keeps the last one, and an unknown word that starts
// with "-" is passed over without a message.
TerminalView::ParsedFlags TerminalView::parseFlags(const QStringList &words)
{
    ParsedFlags f;
    // Counts by index because -n and --filter may also use up the word after them.
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &w = words.at(i);
        if (w == QLatin1String("-v") || w == QLatin1String("--verbose")) {
            f.verbose = true;
        } else if (w == QLatin1String("-j") || w == QLatin1String("--json")) {
            f.json = true;
        } else if (w == QLatin1String("-a") || w == QLatin1String("--all")) {
            f.all = true;
        } else if (w == QLatin1String("-e") || w == QLatin1String("--export")) {
            f.exportFlag = true;
        } else if (w == QLatin1String("-t") || w == QLatin1String("--tail")) {
            f.tail = true;
        } else if (w == QLatin1String("-f") || w == QLatin1String("--follow")) {
            f.follow = true;
        } else if (w == QLatin1String("-r") || w == QLatin1String("--raw")) {
            f.raw = true;
        } else if (w == QLatin1String("-n") || w == QLatin1String("--limit")) {
            // When no whole number follows, the limit stays as it was and the next word is read on
            // its own: "-n -v" turns on verbose, and "-n abc" leaves abc as a plain word.
            if (i + 1 < words.size()) {
                bool ok = false;
                const QString &next = words.at(i + 1);
                // An optional sign and decimal digits only, within 64 bits.
                static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
                const qint64 value = next.toLongLong(&ok);
                // Both tests are needed: ok rules out numbers beyond 64 bits, such as
                // 9223372036854775808, and the pattern holds the word to a sign and digits. "-n
                // -5" passes and sets -5, so a handler can be given a limit of zero or below.
                if (ok && wholeNumber.match(next).hasMatch()) {
                    f.limit = value;
                    ++i;
                }
            }
        } else if (w == QLatin1String("--filter")) {
            if (i + 1 < words.size()) {
                // Takes the next word whatever it looks like, so "--filter -v" filters by "-v" and
                // does not turn on verbose. It is one word only: in "--filter two words" the
                // second word becomes a plain argument.
                f.filter = words.at(i + 1);
                ++i;
            }
        } else if (!w.startsWith('-')) {
            f.positionalArgs << w;
        }
    }
    return f;
}

void TerminalView::showHelp()
{
    appendText(QStringLiteral("\n📚 AVAILABLE COMMANDS\n"), Theme::accentCyan());
    appendText(QString(53, QChar(0x2500)) + QStringLiteral("\n\n"), Theme::borderSubtle());
    for (const HelpRow &row : helpRows) {
        const QString text = QString::fromUtf8(row.text);
        const QString description = QString::fromUtf8(row.description);
        const QColor color = row.color();
        // Headings and blank lines: the row's colour goes to the text itself, with no column and
        // no padding.
        if (description.isEmpty()) {
            appendText(text + '\n', color);
            continue;
        }
        // The indent counts towards the 20 columns. "clear" with indent 2 is 7 long and gets 13
        // blanks; "logs [filter] [flags]" comes to 23 and gets a single one, so its description
        // starts further right.
        QString column = QString(row.indent, ' ') + text;
        // A long row keeps one blank before its description.
        column = column.size() >= 20 ? column + ' ' : column.leftJustified(20);
        // The left column is the same green in every such row; the row's own colour applies to the
        // description.
        appendText(column, Theme::accentGreen());
        appendText(description + '\n', color);
    }
}

// Long text may not be in the view yet when this returns. It is inserted over later turns of the
// event loop, and outputPending() tells whether some still waits.
void TerminalView::appendText(const QString &text, const QColor &color)
{
    m_output->append(text, color);
}

void TerminalView::scrollToBottom()
{
    m_output->scrollToBottom();
}

// Only the text goes. The command history stays, and commands that are still running are not
// stopped, so they can print below the new welcome box.
void TerminalView::clearTerminal()
{
    m_output->clear();
    showWelcomeMessage();
}

void TerminalView::printSectionHeader(const QString &emojiAndSpace, const QString &title, const QStringList &tags)
{
    appendText(QStringLiteral("\n") + emojiAndSpace, Theme::accentCyan());
    appendText(title, Theme::accentCyan());
    // Tags follow the title with nothing in between, so each one has to bring its own leading
    // blank.
    for (const QString &tag : tags)
        appendText(tag, Theme::accentYellow());
    appendText(QStringLiteral("\n"), Theme::textPrimary());
    printSectionRule();
}

void TerminalView::printSectionRule()
{
    // 53 characters, the same as the rule under the help's title, so sections and help look alike.
    appendText(QString(53, QChar(0x2500)) + '\n', Theme::borderSubtle());
}

int TerminalView::runningCommands() const
{
    return m_runner->running();
}

bool TerminalView::outputPending() const
{
    return m_output->isPending();
}
