// The running program answering into applications people use, from the distribution's packages:
// two GTK editors and a VTE terminal. The focused field is found at the press, the answer lands
// there once, the program says "Done" and the user's clipboard comes back; the terminal is pasted
// with its own keys. Checked against what the application itself reports.
#include "platform/AtspiAccessibility.h"
#include "platform/WindowSystem.h"
#include "support/AnswerSession.h"
#include "support/DesktopApplication.h"
#include "support/EndToEndPaths.h"
#include "support/TestUtil.h"
#include "voice/ReportedText.h"

#include <gtest/gtest.h>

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
