// The setup window as a screen reader reads it: every control it can move to or press is named by
// the label the window shows beside it.
#include "SetupTestFixture.h"

#include "support/AccessibleTree.h"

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
