// The running program on a desktop session: its Notes tab records a note through the session's
// microphone, the (fake) speech service, agent and backend make and store it, the list shows it and
// the edit sheet changes it. Driven as a person or a screen reader would: clicks through XTest,
// text through AT-SPI.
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

TEST(NotesTab, DictatesANoteShowsItAndEditsIt)
{
    EndToEndRig rig(rigPaths());
    QString why;
    ASSERT_TRUE(rig.prepareProfile(QStringLiteral("AIza-notes-tab-key"), &why)) << why.toStdString();
    rig.speech.replyTranscript(QStringLiteral("buy oat milk and bread"));
    rig.agent.processReply(FakeReply::json({{"success", true}, {"processed_text", "# Oat milk run\n\n- oat milk\n- bread"}}));
    const QString speech = rig.makeSpeech(QStringLiteral("Buy oat milk and bread"));
    ASSERT_FALSE(speech.isEmpty());
    ASSERT_TRUE(rig.startApp(&why)) << why.toStdString();
    ASSERT_TRUE(rig.waitUntilAppReady()) << rig.diagnostics().toStdString();
    atspi_init();
    const qint64 pid = rig.appPid();

    Found tab{waitFor(pid, named(QStringLiteral("Notes"), QStringLiteral("label")))};
    ASSERT_TRUE(tab.element) << rig.diagnostics().toStdString();
    Found record;
    for (int attempt = 0; attempt < 4 && !record.element; ++attempt) {
        ASSERT_TRUE(clickCentre(tab.element));
        record.element = waitFor(pid, named(QStringLiteral("Record"), QStringLiteral("push button")), 5000);
    }
    if (!record.element)
        rig.screenshot(QStringLiteral("notes-tab-not-open"), shotsDir());
    ASSERT_TRUE(record.element) << "the Notes tab did not open\n" << rig.diagnostics().toStdString();
    ASSERT_TRUE(waitUntil([&] { return rig.backend.notesRequests().size() >= 1; }, 20000));

    ASSERT_TRUE(clickCentre(record.element));
    Found stop{waitFor(pid, named(QStringLiteral("Stop"), QStringLiteral("push button")))};
    ASSERT_TRUE(stop.element) << rig.diagnostics().toStdString();
    ASSERT_TRUE(rig.playIntoMicrophone(speech));
    ASSERT_TRUE(clickCentre(stop.element));

    ASSERT_TRUE(waitUntil([&] { return rig.backend.noteSaves().size() == 1; }, 30000)) << rig.diagnostics().toStdString();
    ASSERT_EQ(rig.speech.pcmRequests().size(), 1);
    EXPECT_GT(rig.speech.pcmRequests()[0].part("file")->content.size(), 16000);
    int notesRequests = 0; // the program's warm-up may ask the agent too
    for (const CapturedRequest &r : rig.agent.processRequests())
        notesRequests += r.json().value("mode") == QStringLiteral("notes") ? 1 : 0;
    EXPECT_EQ(notesRequests, 1);
    EXPECT_EQ(rig.backend.noteSaves()[0].json().value("content"), "# Oat milk run\n\n- oat milk\n- bread");
    Found title{waitFor(pid, named(QStringLiteral("Oat milk run"), QStringLiteral("label")))};
    ASSERT_TRUE(title.element) << "the created note is not listed\n" << rig.diagnostics().toStdString();

    Found edit{waitFor(pid, named(QStringLiteral("Edit"), QStringLiteral("push button")))};
    ASSERT_TRUE(edit.element);
    ASSERT_TRUE(clickCentre(edit.element));
    Found editor{waitFor(pid, named(QStringLiteral("Note text")))};
    ASSERT_TRUE(editor.element) << "the edit sheet did not open\n" << rig.diagnostics().toStdString();
    AtspiEditableText *editable = atspi_accessible_get_editable_text_iface(editor.element);
    ASSERT_TRUE(editable);
    const QByteArray changed = QByteArrayLiteral("# Oat milk run\n\n- oat milk\n- rye bread");
    EXPECT_TRUE(atspi_editable_text_set_text_contents(editable, changed.constData(), nullptr));
    g_object_unref(editable);
    Found save{waitFor(pid, named(QStringLiteral("Save"), QStringLiteral("push button")))};
    ASSERT_TRUE(save.element);
    AtspiAction *action = atspi_accessible_get_action_iface(save.element);
    ASSERT_TRUE(action);
    EXPECT_TRUE(atspi_action_do_action(action, 0, nullptr));
    g_object_unref(action);

    ASSERT_TRUE(waitUntil([&] { return rig.backend.noteUpdates().size() == 1; }, 20000)) << rig.diagnostics().toStdString();
    EXPECT_EQ(rig.backend.noteUpdates()[0].path, "/notes/saved-1");
    EXPECT_EQ(rig.backend.noteUpdates()[0].json().value("content"), QString::fromUtf8(changed));
    rig.screenshot(QStringLiteral("notes-tab"), shotsDir());
    EXPECT_EQ(rig.quitApp(), 0) << rig.diagnostics().toStdString();
}
