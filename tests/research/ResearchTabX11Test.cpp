// The running program on a desktop session: its Research tab asks the (fake) agent a question,
// shows the answer and lists the saved session in its history. The window is driven as a person
// or a screen reader would: the tab clicked through XTest, the question set and sent through AT-SPI.
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

#include <atspi/atspi.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <functional>

namespace {
EndToEndRig::Paths rigPaths()
{
    return {QStringLiteral(QUOVELL_PROGRAM), QStringLiteral(QUOVELL_TIMED_FIELD_APP),
            QStringLiteral(QUOVELL_FAKE_DOCKER)};
}

QString shotsDir()
{
    const QString build = qEnvironmentVariable("QUOVELL_BUILD_DIR");
    return (build.isEmpty() ? QDir::tempPath() : build) + "/e2e-screenshots";
}

struct Found {
    AtspiAccessible *element = nullptr; // owned (a reference taken for the caller)
    ~Found()
    {
        if (element)
            g_object_unref(element);
    }
};

QString nameOf(AtspiAccessible *a)
{
    gchar *n = atspi_accessible_get_name(a, nullptr);
    const QString s = QString::fromUtf8(n ? n : "");
    g_free(n);
    return s;
}

QString roleOf(AtspiAccessible *a)
{
    gchar *n = atspi_accessible_get_role_name(a, nullptr);
    const QString s = QString::fromUtf8(n ? n : "");
    g_free(n);
    return s;
}

bool isShowing(AtspiAccessible *a)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(a);
    const bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    if (states)
        g_object_unref(states);
    return showing;
}

// Depth-first through the tree of the application with that process id.
AtspiAccessible *findIn(AtspiAccessible *node, const std::function<bool(AtspiAccessible *)> &match, int depth)
{
    if (depth > 40)
        return nullptr;
    if (match(node)) {
        g_object_ref(node);
        return node;
    }
    const int n = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < n; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child)
            continue;
        AtspiAccessible *hit = findIn(child, match, depth + 1);
        g_object_unref(child);
        if (hit)
            return hit;
    }
    return nullptr;
}

AtspiAccessible *findInApp(qint64 pid, const std::function<bool(AtspiAccessible *)> &match)
{
    AtspiAccessible *desktop = atspi_get_desktop(0);
    AtspiAccessible *hit = nullptr;
    const int n = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < n && !hit; ++i) {
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        if (atspi_accessible_get_process_id(app, nullptr) == guint(pid))
            hit = findIn(app, match, 0);
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return hit;
}

std::function<bool(AtspiAccessible *)> named(const QString &name, const QString &role = {})
{
    return [name, role](AtspiAccessible *a) {
        return nameOf(a) == name && (role.isEmpty() || roleOf(a) == role) && isShowing(a);
    };
}

// Waits until the element shows, up to the timeout.
AtspiAccessible *waitFor(qint64 pid, const std::function<bool(AtspiAccessible *)> &match, int timeoutMs = 20000)
{
    AtspiAccessible *hit = nullptr;
    waitUntil([&] { return (hit = findInApp(pid, match)) != nullptr; }, timeoutMs);
    return hit;
}

bool clickCentre(AtspiAccessible *a)
{
    AtspiComponent *component = atspi_accessible_get_component_iface(a);
    if (!component)
        return false;
    AtspiRect *r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
    g_object_unref(component);
    if (!r)
        return false;
    const int x = r->x + r->width / 2;
    const int y = r->y + r->height / 2;
    g_free(r);
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
    QTest::qWait(300);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    QTest::qWait(150);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}
} // namespace

TEST(ResearchTab, RunsAQuestionAgainstTheAgentAndListsTheSavedSession)
{
    EndToEndRig rig(rigPaths());
    QString why;
    ASSERT_TRUE(rig.prepareProfile(QStringLiteral("AIza-research-tab-key"), &why)) << why.toStdString();
    rig.backend.keepResearchSessions();
    rig.agent.researchEvents({
        {{"step_type", "thinking"}, {"title", "Understanding the question"}},
        {{"step_type", "searching"}, {"title", "Searching for tides"}},
        {{"step_type", "summarizing"}, {"title", "Summarizing"}, {"summary", "Tides follow the Moon's pull."},
         {"sources", QJsonArray{QJsonObject{{"title", "NOAA"}, {"url", "https://oceanservice.noaa.gov/tides"}}}}},
    }, 40, 0.05);
    ASSERT_TRUE(rig.startApp(&why)) << why.toStdString();
    ASSERT_TRUE(rig.waitUntilAppReady()) << rig.diagnostics().toStdString();
    atspi_init();
    const qint64 pid = rig.appPid();

    // The sidebar's Research row.
    Found tab{waitFor(pid, named(QStringLiteral("Research"), QStringLiteral("label")))};
    ASSERT_TRUE(tab.element) << rig.diagnostics().toStdString();
    // The first click may only bring the window forward; click again until the tab shows.
    Found field;
    for (int attempt = 0; attempt < 4 && !field.element; ++attempt) {
        ASSERT_TRUE(clickCentre(tab.element));
        field.element = waitFor(pid, named(QStringLiteral("Research question")), 5000);
    }
    if (!field.element)
        rig.screenshot(QStringLiteral("research-tab-not-open"), shotsDir());
    ASSERT_TRUE(field.element) << "the Research tab did not open\n" << rig.diagnostics().toStdString();
    AtspiEditableText *editable = atspi_accessible_get_editable_text_iface(field.element);
    ASSERT_TRUE(editable);
    const QByteArray question = QByteArrayLiteral("How do tides work?");
    EXPECT_TRUE(atspi_editable_text_set_text_contents(editable, question.constData(), nullptr));
    g_object_unref(editable);

    Found send{waitFor(pid, named(QStringLiteral("Send"), QStringLiteral("push button")))};
    ASSERT_TRUE(send.element);
    AtspiAction *action = atspi_accessible_get_action_iface(send.element);
    ASSERT_TRUE(action);
    EXPECT_TRUE(atspi_action_do_action(action, 0, nullptr));
    g_object_unref(action);

    // The agent got the page's question, the answer was saved and the history lists it.
    ASSERT_TRUE(waitUntil([&] { return rig.agent.researchRequests().size() == 1; }, 20000))
        << rig.diagnostics().toStdString();
    const QJsonObject sent = rig.agent.researchRequests()[0].json();
    EXPECT_EQ(sent.value("query"), "How do tides work?");
    EXPECT_EQ(sent.value("max_sources"), 8);
    ASSERT_TRUE(waitUntil([&] { return rig.backend.researchSaves().size() == 1; }, 20000))
        << rig.diagnostics().toStdString();
    EXPECT_EQ(rig.backend.researchSaves()[0].json().value("summary"), "Tides follow the Moon's pull.");
    Found listed{waitFor(pid, named(QStringLiteral("How do tides work?"), QStringLiteral("push button")))};
    EXPECT_TRUE(listed.element) << "the saved session is not in the history\n" << rig.diagnostics().toStdString();
    Found answer{waitFor(pid, named(QStringLiteral("Tides follow the Moon's pull.")))};
    EXPECT_TRUE(answer.element);
    rig.screenshot(QStringLiteral("research-tab"), shotsDir());
    EXPECT_EQ(rig.quitApp(), 0);
}
