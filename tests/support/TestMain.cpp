#include <gmock/gmock.h>

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char **argv)
{
    // Keep every test run away from the user's real files.
    QStandardPaths::setTestModeEnabled(true);
    // Nothing a test starts reaches a server off this machine: peers a test does not fake answer
    // from a closed loopback port.
    for (const char *name : {"QUOVELL_BACKEND_URL", "QUOVELL_IDENTITY_URL", "QUOVELL_GEOCODER_URL"}) {
        if (qEnvironmentVariableIsEmpty(name))
            qputenv(name, "http://127.0.0.1:9");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
