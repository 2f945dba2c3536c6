#include "design/AccessibleControls.h"
#include "design/KeyboardPress.h"
#include "platform/AudioPlayer.h"
#include "platform/MainLoop.h"
#include "platform/ProcessExit.h"
#include "support/PrivateTestHome.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QStandardPaths>

namespace {
// What a test let go with deleteLater() goes when the test ends, as the application's event loop
// would drop it; tests only run the loop in slices, so web views of earlier tests would otherwise
// stay and keep drawing.
class DropDeferredDeletes : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

int runTests(int argc, char **argv)
{
    // Nothing a test starts reaches a server off this machine: peers a test does not fake answer
    // from a closed loopback port.
    for (const char *name : {"QUOVELL_BACKEND_URL", "QUOVELL_IDENTITY_URL", "QUOVELL_GEOCODER_URL"}) {
        if (qEnvironmentVariableIsEmpty(name))
            qputenv(name, "http://127.0.0.1:9");
    }
    // The main loop is run as the program runs it.
    MainLoop::keepOffGlibDefaultContext();
    // The environment is written only here, before any thread reads it.
    AudioPlayer::selectMediaBackend();
    QApplication app(argc, argv);
    // The controls answer a screen reader as in the program.
    AccessibleControls::install();
    // And the keys as in the program.
    KeyboardPress::install();
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DropDeferredDeletes);
    return RUN_ALL_TESTS();
}
} // namespace

int main(int argc, char **argv)
{
    int code;
    {
        // Keep every test run away from the user's real files, however the tests are started.
        const PrivateTestHome home;
        QStandardPaths::setTestModeEnabled(true);
        code = runTests(argc, argv);
    }
    endProcess(code);
}
