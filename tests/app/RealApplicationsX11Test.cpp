// The running program answering into applications people use, from the distribution's packages:
// two GTK editors and two terminals. The focused field is found at the press, the answer lands
// there once, the program says "Done" and the user's clipboard comes back; a terminal is pasted
// with its own keys. Two replies with typed texts land in the order of their presses, and a Stop
// ends a reply where it stands. Checked against what the application itself reports or writes.
#include "platform/AtspiAccessibility.h"
#include "platform/WindowSystem.h"
#include "support/AnswerSession.h"
#include "support/ClipboardManagerProcess.h"
#include "support/DesktopApplication.h"
#include "support/EndToEndPaths.h"
#include "support/SpokenAnswerFixture.h"
#include "support/TestUtil.h"
#include "voice/ReportedText.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace answersession;

const QString userClipboard = QStringLiteral("USERCLIP-123");

struct RealApp {
    const char *program;
    QStringList arguments;
    QString answer;
    bool terminal;
};

// The text of the application's focused field as it reports it, made comparable (browsers put a
// mark after an emoji).
QString focusedText(Accessibility &ax, qint64 pid)
{
    const AXElement field = ax.focusedElement(ax.applicationElement(pid));
    return ReportedText::comparable(field ? ax.value(field).value_or(QString()) : QString());
}

class RealApplications : public ::testing::TestWithParam<RealApp> {};

} // namespace

TEST_P(RealApplications, TheAnswerLandsOnceInTheFocusedFieldAndTheClipboardComesBack)
{
    const RealApp &app = GetParam();
    ASSERT_TRUE(DesktopApplication::installed(app.program)) << app.program << " is not installed (scripts/install-deps)";
    Session s(rigPaths());
    ASSERT_TRUE(s.startProgram(app.answer)) << s.why.toStdString();
    DesktopApplication target(app.program, app.arguments, QStringLiteral("The document's own first line.\nAnd its second.\n"));
    QString why;
    ASSERT_TRUE(target.waitUntilFront(EndToEndRig::scaled(20000), &why)) << why.toStdString();
    AtspiAccessibility atspi;
    Accessibility &ax = atspi;
    // The application is on the accessibility bus, its field focused, a moment after its window shows.
    ASSERT_TRUE(waitUntil(
                    [&] {
                        const AXElement field = ax.focusedElement(ax.applicationElement(target.pid()));
                        const QString role = field ? ax.role(field).value_or(QString()) : QString();
                        return role == AXRole::textArea || role == AXRole::textField || role == QStringLiteral("terminal");
                    },
        EndToEndRig::scaled(10000)))
        << app.program << " (process " << target.pid() << ") shows no focused text field; front: "
        << WindowSystem::shared().frontmostApplication().value_or(RunningApplication{}).name.toStdString() << "\n"
        << target.output().toStdString();
    const QString before = focusedText(ax, target.pid());
    setClipboard(userClipboard);

    ASSERT_TRUE(s.speak()) << s.rig.diagnostics().toStdString();
    std::optional<qint64> pasteBegan;
    ASSERT_TRUE(s.waitForOutcome(&pasteBegan)) << s.rig.diagnostics().toStdString();
    const QString outcome = outcomeLine(s.rig);
    const QString log = s.rig.appLog();
    EXPECT_TRUE(log.contains("📍 Captured focused element: ")) << log.toStdString();
    EXPECT_FALSE(log.contains("Could not capture focused element")) << log.toStdString();
    EXPECT_TRUE(outcome.startsWith("✅ Done")) << outcome.toStdString() << "\n" << log.toStdString();
    EXPECT_TRUE(waitUntil([&] { return focusedText(ax, target.pid()).count(app.answer) == 1; }, EndToEndRig::scaled(5000)))
        << "before: " << before.toStdString() << "\nafter: " << focusedText(ax, target.pid()).toStdString();
    EXPECT_TRUE(clipboardComesToHold(userClipboard)) << clipboardText().toStdString();
    if (app.terminal) {
        EXPECT_TRUE(log.contains("Posting Ctrl+Shift+V")) << log.toStdString();
        EXPECT_FALSE(log.contains("Posting Ctrl+V")) << log.toStdString();
    }
    EXPECT_EQ(s.rig.quitApp(), 0) << s.rig.diagnostics().toStdString();
}

INSTANTIATE_TEST_SUITE_P(DebianPackages, RealApplications,
    ::testing::Values(RealApp{"mousepad", {"{file}"}, QStringLiteral("Meet me at the station at nine."), false},
        RealApp{"gedit", {"--standalone", "{file}"}, QStringLiteral("Bring the blue folder, please."), false},
        RealApp{"xfce4-terminal", {"--disable-server"}, QStringLiteral("echo quovell was here"), true}),
    [](const auto &info) { return QString(info.param.program).remove('-').toStdString(); });

namespace {

using namespace spokenreply;

// An application the answers go into. An editor's text is read through the accessibility service;
// a terminal runs `cat` on a raw line into the document, so what it was pasted is in the file.
// `shown`: the application shows its text to the accessibility service, so the program can check
// each answer landed (xterm shows nothing: its answers are left on the clipboard, as the line says).
// `manager`: a clipboard manager from the distribution runs in the session meanwhile.
struct TypedInto {
    const char *program;
    QStringList arguments;
    bool writesTheDocument;
    bool shown;
    std::optional<ClipboardManagerProcess::Kind> manager = std::nullopt;
};

QStringList catIntoTheDocument(const QString &runOption)
{
    return {runOption, QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("stty -icanon; exec cat > '{file}'")};
}

class RealApplicationOrder : public SpokenAnswerFixture, public ::testing::WithParamInterface<TypedInto> {
protected:
    std::unique_ptr<ClipboardManagerProcess> manager;
    std::unique_ptr<DesktopApplication> target;
    AtspiAccessibility atspi;

    void start(const QList<FakeReply> &replies)
    {
        const TypedInto &app = GetParam();
        ASSERT_TRUE(DesktopApplication::installed(app.program)) << app.program << " is not installed (scripts/install-deps)";
        if (app.manager) {
            manager = std::make_unique<ClipboardManagerProcess>(*app.manager);
            ASSERT_TRUE(manager->why().isEmpty()) << manager->why().toStdString();
        }
        ASSERT_NO_FATAL_FAILURE(startProgram(replies));
        target = std::make_unique<DesktopApplication>(
            app.program, app.arguments, QStringLiteral("The document's own first line.\n"));
        QString why;
        ASSERT_TRUE(target->waitUntilFront(EndToEndRig::scaled(20000), &why)) << why.toStdString();
        if (app.writesTheDocument) {
            // The shell has set the terminal raw and `cat` has emptied the document.
            ASSERT_TRUE(waitUntil([&] { return text().isEmpty(); }, EndToEndRig::scaled(10000))) << text().toStdString();
        } else {
            ASSERT_TRUE(waitUntil(
                [&] {
                    Accessibility &ax = atspi;
                    const AXElement field = ax.focusedElement(ax.applicationElement(target->pid()));
                    return field && ax.role(field).value_or(QString()) == AXRole::textArea;
                },
                EndToEndRig::scaled(10000)))
                << app.program << " shows no focused text field";
        }
        answersession::setClipboard(userClipboard);
    }

    void TearDown() override
    {
        if (rig) {
            EXPECT_EQ(rig->quitApp(), 0) << rig->diagnostics().right(20000).toStdString();
        }
    }

    // What the application holds now.
    QString text()
    {
        if (GetParam().writesTheDocument) {
            QFile file(target->documentPath());
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        }
        return focusedText(atspi, target->pid());
    }

    bool comesToHold(const QString &part, int timeoutMs)
    {
        return waitUntil([&] { return text().contains(part); }, EndToEndRig::scaled(timeoutMs));
    }

    QString told() const
    {
        QStringList lines;
        for (const QString &line : rig->appLog().split(u'\n'))
            if (line.startsWith(QString::fromUtf8("📣 ")))
                lines << line;
        return lines.join(u'\n');
    }
};

} // namespace

// The first reply sends its text and typed texts 1.6 s apart; a second press is made as its first
// text shows. The second answer waits for the whole first reply, whose events never pause for
// long, and every piece lands once, in order; the user's copy comes back.
TEST_P(RealApplicationOrder, TwoRepliesWithTypedTextsLandInTheOrderOfThePresses)
{
    FakeReply first = reply({QList<QJsonObject>{dictation(), chunk("A1 ")}, QList<QJsonObject>{typeText("TA ")},
        QList<QJsonObject>{chunk("A2 ")}, QList<QJsonObject>{typeText("TB ")}});
    first.chunkInterval = 1.6;
    ASSERT_NO_FATAL_FAILURE(start({first, reply({QList<QJsonObject>{dictation(), chunk("SECOND ")}})}));

    ASSERT_NO_FATAL_FAILURE(press());
    ASSERT_TRUE(comesToHold(QStringLiteral("A1 "), 30000)) << text().toStdString() << "\n"
                                                            << rig->diagnostics().right(20000).toStdString();
    ASSERT_NO_FATAL_FAILURE(press());

    const QString whole = QStringLiteral("A1 TA A2 TB SECOND ");
    EXPECT_TRUE(comesToHold(whole, 60000)) << "the application holds: " << text().toStdString() << "\n"
                                           << rig->diagnostics().right(20000).toStdString();
    ASSERT_TRUE(waitUntil([&] { return told().count(QString::fromUtf8("📣 ")) >= 2; }, EndToEndRig::scaled(30000)))
        << rig->appLog().right(20000).toStdString();
    for (const char *piece : {"A1", "TA", "A2", "TB", "SECOND"})
        EXPECT_EQ(text().count(QString::fromLatin1(piece)), 1) << piece << " in " << text().toStdString();
    if (GetParam().shown) {
        EXPECT_EQ(told().count(QString::fromUtf8("📣 ✅ ")), 2) << told().toStdString();
        EXPECT_TRUE(answersession::clipboardComesToHold(userClipboard)) << answersession::clipboardText().toStdString();
    } else {
        EXPECT_EQ(told().count(QStringLiteral("could not be checked: the answer is on the clipboard")), 2)
            << told().toStdString() << "\n" << rig->appLog().right(30000).toStdString();
        EXPECT_TRUE(answersession::clipboardComesToHold(QStringLiteral("SECOND "))) << answersession::clipboardText().toStdString();
    }
}

// The reply's first text and typed text have landed when the user presses the pill's Stop; another
// typed text and the rest come after. Nothing more reaches the application, the line says Stopped,
// and the clipboard is the user's.
TEST_P(RealApplicationOrder, AStoppedReplyPutsNothingMoreInTheApplication)
{
    HeldWrites held;
    FakeReply answer = reply(
        {QList<QJsonObject>{dictation(), chunk("S1 "), typeText("ST0 ")}, QList<QJsonObject>{typeText("ST1 "), chunk("S2 ")}});
    answer.beforeWrite = held.hold();
    ASSERT_NO_FATAL_FAILURE(start({answer}));

    ASSERT_NO_FATAL_FAILURE(press());
    ASSERT_TRUE(comesToHold(QStringLiteral("S1 ST0 "), 30000)) << text().toStdString() << "\n"
                                                                << rig->diagnostics().right(20000).toStdString();
    ASSERT_NO_FATAL_FAILURE(pressStop());
    held.gate->open();
    ASSERT_TRUE(waitUntil([&] { return told().count(QString::fromUtf8("📣 🛑 ")) >= 2; }, EndToEndRig::scaled(30000)))
        << rig->appLog().right(20000).toStdString();
    // Longer than an application takes to read a paste.
    QThread::msleep(EndToEndRig::scaled(3000));
    EXPECT_EQ(text().count(QStringLiteral("S1 ST0 ")), 1) << text().toStdString();
    EXPECT_FALSE(text().contains(QStringLiteral("ST1"))) << text().toStdString();
    EXPECT_FALSE(text().contains(QStringLiteral("S2"))) << text().toStdString();
    EXPECT_FALSE(told().contains(QString::fromUtf8("📣 ✅"))) << told().toStdString();
    EXPECT_TRUE(answersession::clipboardComesToHold(userClipboard)) << answersession::clipboardText().toStdString();
}

// A long answer (2,000,000 characters into an editor, 200,000 into a terminal) is pasted once. An
// editor that shows its text is seen to take all of it, so the line says Done and the user's copy
// comes back; a terminal is never said to have kept part of it; one that shows nothing leaves it on
// the clipboard, as the line says. (A terminal is given one long line: lines would stop at the
// shell's prompt.)
TEST_P(RealApplicationOrder, ALongAnswerIsSeenWholeOnce)
{
    const bool terminal = GetParam().writesTheDocument;
    QString answer;
    for (int n = 1; answer.size() < (terminal ? 200000 : 2000000); ++n)
        answer += QString("Line-%1-of-a-long-answer,-with-its-own-words.").arg(n) + (terminal ? "" : "\n");
    answer += QStringLiteral("THE-END");
    ASSERT_NO_FATAL_FAILURE(start({reply({QList<QJsonObject>{dictation(), chunk(answer)}})}));

    ASSERT_NO_FATAL_FAILURE(press());
    ASSERT_TRUE(waitUntil([&] { return told().contains(QString::fromUtf8("📣 ")); }, EndToEndRig::scaled(90000)))
        << rig->appLog().right(20000).toStdString();
    EXPECT_TRUE(comesToHold(QStringLiteral("THE-END"), 30000)) << text().right(300).toStdString();
    EXPECT_EQ(text().count(answer), 1) << text().size();
    // A terminal is never said to have kept part of it or not to have taken it: either its end shows
    // the answer's end, or (its accessible text is left behind while it takes in that much) the line
    // says it could not be checked.
    const bool done = told().startsWith(QString::fromUtf8("📣 ✅ Done"));
    const bool unchecked = told().contains(QStringLiteral("could not be checked: the answer is on the clipboard"));
    EXPECT_FALSE(told().contains(QStringLiteral(" kept "))) << told().toStdString();
    EXPECT_FALSE(told().contains(QStringLiteral("did not take"))) << told().toStdString();
    if (GetParam().shown && !terminal) {
        EXPECT_TRUE(done) << told().toStdString() << "\n" << rig->appLog().right(8000).toStdString();
    } else if (GetParam().shown) {
        EXPECT_TRUE(done || unchecked) << told().toStdString();
    } else {
        EXPECT_TRUE(unchecked) << told().toStdString();
    }
    if (done) {
        EXPECT_TRUE(answersession::clipboardComesToHold(userClipboard)) << answersession::clipboardText().left(300).toStdString();
    }
}

namespace {

const TypedInto mousepad{"mousepad", {"{file}"}, false, true};
const TypedInto gedit{"gedit", {"--standalone", "{file}"}, false, true};
const TypedInto xterm{"xterm", catIntoTheDocument(QStringLiteral("-e")), true, false};

TypedInto with(TypedInto app, ClipboardManagerProcess::Kind manager)
{
    app.manager = manager;
    return app;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(DebianPackages, RealApplicationOrder,
    ::testing::Values(mousepad, gedit, xterm,
        TypedInto{"xfce4-terminal", QStringList{QStringLiteral("--disable-server")} + catIntoTheDocument(QStringLiteral("-x")),
            true, true}),
    [](const auto &info) { return QString(info.param.program).remove('-').toStdString(); });

// The same with a clipboard manager from the distribution watching the clipboard: ClipIt copying
// the clipboard and the selection into each other, Parcellite putting its newest item back into an
// emptied clipboard, Diodon as Debian sets it up.
INSTANTIATE_TEST_SUITE_P(WithAClipboardManager, RealApplicationOrder,
    ::testing::Values(with(mousepad, ClipboardManagerProcess::Kind::clipItSynchronising),
        with(gedit, ClipboardManagerProcess::Kind::clipItSynchronising),
        with(xterm, ClipboardManagerProcess::Kind::clipItSynchronising),
        with(mousepad, ClipboardManagerProcess::Kind::parcelliteRestoring),
        with(gedit, ClipboardManagerProcess::Kind::parcelliteRestoring),
        with(xterm, ClipboardManagerProcess::Kind::parcelliteRestoring),
        with(mousepad, ClipboardManagerProcess::Kind::diodon), with(gedit, ClipboardManagerProcess::Kind::diodon),
        with(xterm, ClipboardManagerProcess::Kind::diodon)),
    [](const auto &info) {
        return (QString(info.param.program).remove('-') + "_"
            + QString::fromLatin1(ClipboardManagerProcess::name(*info.param.manager)).remove('.'))
            .toStdString();
    });
