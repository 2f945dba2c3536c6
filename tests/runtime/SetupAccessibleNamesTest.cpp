// The setup window as a screen reader reads it: every control it can move to or press is named by
// the label the window shows beside it.
#include "SetupTestFixture.h"

#include "support/AccessibleTree.h"

#include <QAccessible>

#include <QCheckBox>
#include <QLineEdit>

namespace {

class SetupAccessibleNamesTest : public SetupFixture {
protected:
    void SetUp() override
    {
        SetupFixture::SetUp();
        make();
    }
};

std::string lines(const QStringList &list)
{
    return list.join(QLatin1Char('\n')).toStdString();
}

} // namespace

TEST_F(SetupAccessibleNamesTest, EveryControlIsNamedByTheLabelBesideIt)
{
    controller->show();
    drainMainQueue();
    QWidget *window = controller->window.data();
    ASSERT_TRUE(window);
    const QList<AccessibleTree::Control> controls = AccessibleTree::controls(window);
    EXPECT_GE(controls.size(), 10);
    EXPECT_TRUE(AccessibleTree::unnamed(controls).isEmpty()) << "unnamed:\n" << lines(AccessibleTree::unnamed(controls));
    EXPECT_TRUE(AccessibleTree::sharedNames(controls).isEmpty()) << "shared:\n" << lines(AccessibleTree::sharedNames(controls));

    EXPECT_EQ(AccessibleTree::nameOf(controller->useLocalLLMSwitch), QStringLiteral("Local LLM (runs offline)"));
    EXPECT_EQ(AccessibleTree::nameOf(controller->geminiKeyTextField), QStringLiteral("Gemini API Key (free at aistudio.google.com)"));
    EXPECT_EQ(AccessibleTree::nameOf(controller->nameTextField), QStringLiteral("Your Name"));
    // The Location card and each permission row are pressed through the button that covers them.
    QStringList names;
    for (const AccessibleTree::Control &c : controls)
        if (c.role == u"Button")
            names << c.name;
    for (const char *row : {"Location (optional)", "Accessibility", "Microphone", "Camera", "Screen Recording", "Automation", "Calendar"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(row))) << row << " not among: " << lines(names);
}

// Each permission card says, after its name, whether the permission is granted, and says it anew
// once that changes; the Location card says whether a place is set.
TEST_F(SetupAccessibleNamesTest, PermissionCardsSayWhetherThePermissionIsGranted)
{
    permissions.set(PermissionKind::microphone, PermissionStatus::authorized);
    permissions.set(PermissionKind::camera, PermissionStatus::denied);
    permissions.set(PermissionKind::calendar, PermissionStatus::denied);
    controller->show();
    drainMainQueue();
    controller->updatePermissionStatus();
    drainMainQueue();
    const auto described = [this] {
        QHash<QString, QString> out;
        for (const AccessibleTree::Control &c : AccessibleTree::controls(controller->window.data()))
            if (c.role == u"Button")
                out.insert(c.name, c.iface->text(QAccessible::Description));
        return out;
    };
    QHash<QString, QString> cards = described();
    EXPECT_EQ(cards.value(QStringLiteral("Microphone")), QStringLiteral("Granted"));
    EXPECT_EQ(cards.value(QStringLiteral("Camera")), QStringLiteral("Not granted"));
    EXPECT_EQ(cards.value(QStringLiteral("Calendar")), QStringLiteral("Not granted, optional"));
    EXPECT_EQ(cards.value(QStringLiteral("Location (optional)")), QStringLiteral("Not set"));

    permissions.set(PermissionKind::camera, PermissionStatus::authorized);
    controller->updatePermissionStatus();
    drainMainQueue();
    cards = described();
    EXPECT_EQ(cards.value(QStringLiteral("Camera")), QStringLiteral("Granted"));
}

// No name in the window is a text it shows cut with "…" where the whole text is known.
TEST_F(SetupAccessibleNamesTest, NoNameIsCutWhereTheWholeTextIsKnown)
{
    defaults.setString("vesk_user_location", "Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch, Anglesey, Wales, United Kingdom");
    controller.reset();
    make();
    controller->show();
    drainMainQueue();
    const QStringList cut = AccessibleTree::cutNames(controller->window.data());
    EXPECT_TRUE(cut.isEmpty()) << "cut:\n" << lines(cut);
    QString location;
    for (const AccessibleTree::Control &c : AccessibleTree::controls(controller->window.data()))
        if (c.name == u"Location (optional)")
            location = c.iface->text(QAccessible::Description);
    EXPECT_EQ(location, QStringLiteral("Set to Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch, Anglesey, Wales, United Kingdom"));
}
