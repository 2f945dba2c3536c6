/*
 * Checks where a settings address leads: to a page of the desktop's settings program, to the
 * application's setup window, or nowhere. FakeSettingsDesktop sets the desktop's name and the
 * programs present, FakeSettingsPaneOpener records launches, and SetupWindowCalls records the
 * topics passed to the setup window. The setup window's opener is shared by the whole process, and
 * its call may come after open() has returned, so the tests wait for a topic or drain the main
 * queue first.
 */
#include "platform/SettingsPaneOpener.h"

#include "support/FakeSettingsPaneOpener.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

namespace {

// The addresses have the form of macOS System Preferences links; the part after the question mark
// names the pane.
const QString kPrefix = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?");

// Registers itself as the setup window for as long as it lives. Only one should exist at a time,
// since a second replaces the first and clears the opener when it goes.
struct SetupWindowCalls {
    QStringList topics;
    SetupWindowCalls()
    {
        SettingsPaneOpener::setSetupWindowOpener([this](const QString &topic) { topics << topic; });
    }
    // The registered callback holds this object's address, so it must not stay behind.
    ~SetupWindowCalls() { SettingsPaneOpener::setSetupWindowOpener({}); }
};

} // namespace

TEST(SettingsPaneOpener, DesktopFromItsName)
{
    using D = SettingsPaneOpener::Desktop;
    struct Case {
        QString name;
        D desktop;
    };
    // A name can be a list separated by colons, and GNOME counts even behind another entry, as in
    // "Budgie:GNOME". Upper and lower case are treated alike.
    for (const Case &c : {Case{"GNOME", D::gnome}, Case{"ubuntu:GNOME", D::gnome}, Case{"GNOME-Classic:GNOME", D::gnome},
             Case{"gnome", D::gnome}, Case{"KDE", D::kde}, Case{"XFCE", D::other}, Case{"", D::other},
             Case{"X-Cinnamon", D::other}, Case{"Budgie:GNOME", D::gnome}})
        EXPECT_EQ(SettingsPaneOpener::desktopFromName(c.name), c.desktop) << c.name.toStdString();
}

// Every address a window passes: the setup window's rows, the calendar service's "denied" branch and
// Preferences' "Open Settings".
TEST(SettingsPaneOpener, EveryAddressLeadsToTheDesktopsPageOrOurSetupRow)
{
    struct Case {
        QString pane;
        QStringList gnome; // page arguments; empty: our setup window
        QStringList kde;
        QString topic;     // the setup window's row
    };
    const Case cases[] = {
        {"Privacy_Accessibility", {"universal-access"}, {"kcm_access"}, "Privacy_Accessibility"},
        {"Privacy_Microphone", {"microphone"}, {"kcm_pulseaudio"}, "Privacy_Microphone"},
        {"Privacy_Camera", {"camera"}, {}, "Privacy_Camera"},
        {"Privacy_ScreenCapture", {"sound"}, {"kcm_pulseaudio"}, "Privacy_ScreenCapture"},
        {"Privacy_Automation", {}, {}, "Privacy_Automation"},
        {"Privacy_LocationServices", {"location"}, {}, "Privacy_LocationServices"},
        {"Privacy_Calendars", {}, {}, "Privacy_Calendars"},
        {"Privacy", {"privacy"}, {}, ""},
    };
    struct Desktop {
        QByteArray name;
        QString program;
        // Selects the column of Case that holds this desktop's pages; null stands for a desktop
        // with no pages at all.
        QStringList Case::*pages;
    };
    const Desktop desktops[] = {
        {"ubuntu:GNOME", "gnome-control-center", &Case::gnome},
        {"KDE", "systemsettings", &Case::kde},
        {"XFCE", "", nullptr},
    };
    for (const Desktop &desk : desktops) {
        // Both programs are present under every desktop, so the choice has to come from the
        // desktop's name and not from what is installed.
        FakeSettingsDesktop desktop(desk.name, {"gnome-control-center", "systemsettings"});
        for (const Case &c : cases) {
            SCOPED_TRACE(desk.name.toStdString() + " " + c.pane.toStdString());
            FakeSettingsPaneOpener opener;
            SetupWindowCalls setup;
            // An empty list means the setup window is expected. Privacy_Camera gives "camera"
            // under GNOME but nothing under KDE, so there it leads to the setup window.
            const QStringList page = desk.pages ? c.*desk.pages : QStringList{};
            const SettingsPaneOpener::Outcome outcome = opener.open(kPrefix + c.pane);
            if (!page.isEmpty()) {
                EXPECT_EQ(outcome, SettingsPaneOpener::Outcome::desktopPage);
                // Exactly one launch: the program's full path, followed by the page arguments.
                EXPECT_EQ(opener.launches, (QList<QStringList>{QStringList{desktop.bin() + "/" + desk.program} + page}));
                // A call to the setup window could still be queued; without draining, the empty
                // list would prove nothing.
                drainMainQueue();
                EXPECT_TRUE(setup.topics.isEmpty());
            } else {
                EXPECT_EQ(outcome, SettingsPaneOpener::Outcome::setupWindow);
                EXPECT_TRUE(opener.launches.isEmpty());
                ASSERT_TRUE(waitUntil([&] { return !setup.topics.isEmpty(); }));
                EXPECT_EQ(setup.topics, QStringList{c.topic});
            }
            // From the setup window itself: the page or nothing, never the window again.
            opener.launches.clear();
            // The launches were cleared just before, so the count below belongs to this call
            // alone.
            EXPECT_EQ(opener.openDesktopPage(kPrefix + c.pane), !page.isEmpty());
            EXPECT_EQ(opener.launches.size(), page.isEmpty() ? 0 : 1);
        }
    }
}

TEST(SettingsPaneOpener, TheDesktopsProgramMissingOrAnUnknownAddressFallsBack)
{
    {
        // Plasma 5's program name.
        FakeSettingsDesktop desktop("KDE", {"systemsettings5"});
        FakeSettingsPaneOpener opener;
        EXPECT_EQ(opener.open(kPrefix + "Privacy_Microphone"), SettingsPaneOpener::Outcome::desktopPage);
        EXPECT_EQ(opener.launches, (QList<QStringList>{QStringList{desktop.bin() + "/systemsettings5", "kcm_pulseaudio"}}));
    }
    {
        // The desktop is known but its program is absent, so a pane that has a page under GNOME
        // goes to the setup window instead.
        FakeSettingsDesktop desktop("GNOME", {});
        FakeSettingsPaneOpener opener;
        SetupWindowCalls setup;
        EXPECT_EQ(opener.open(kPrefix + "Privacy_Microphone"), SettingsPaneOpener::Outcome::setupWindow);
        ASSERT_TRUE(waitUntil([&] { return !setup.topics.isEmpty(); }));
        EXPECT_EQ(setup.topics, QStringList{"Privacy_Microphone"});
        // An address outside the privacy panes leads nowhere, even though a setup window is
        // registered here.
        EXPECT_EQ(opener.open("x-apple.systempreferences:com.apple.preference.keyboard"), SettingsPaneOpener::Outcome::nothing);
    }
    {
        // Without a setup window to show (no application around it), nothing happens.
        FakeSettingsDesktop desktop("XFCE", {});
        // Relies on the SetupWindowCalls of the block above having cleared the opener at the end
        // of its scope.
        FakeSettingsPaneOpener opener;
        EXPECT_EQ(opener.open(kPrefix + "Privacy_Automation"), SettingsPaneOpener::Outcome::nothing);
        // The address is recorded even when nothing came of it.
        EXPECT_EQ(opener.opened, QStringList{kPrefix + "Privacy_Automation"});
    }
}
