#include "platform/AtspiAccessibility.h"

#include "core/Logger.h"
#include "core/SystemLogCapture.h"
#include "support/TestUtil.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <optional>

// Toolkits that count code points and callers that count UTF-16 units meet in these two helpers.
TEST(AtspiAccessibilityTest, OffsetConversionBetweenCodePointsAndUtf16)
{
    const QString text = QString::fromUtf8("a😀b€c");
    struct Case {
        int codePoints;
        int utf16;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}};
    for (const Case &c : cases) {
        EXPECT_EQ(AtspiAccessibility::codePointsToUtf16(text, c.codePoints), c.utf16) << c.codePoints;
        EXPECT_EQ(AtspiAccessibility::utf16ToCodePoints(text, c.utf16), c.codePoints) << c.utf16;
    }
    // Offsets past the end keep their distance; an offset inside a surrogate pair rounds up.
    EXPECT_EQ(AtspiAccessibility::codePointsToUtf16(text, 7), 8);
    EXPECT_EQ(AtspiAccessibility::utf16ToCodePoints(text, 2), 2);
    EXPECT_EQ(AtspiAccessibility::codePointsToUtf16(QString(), 0), 0);
}

namespace {
const char *childVariable = "QUOVELL_ATSPI_REGISTRY_CHILD";
} // namespace

// Runs only in the child process started below, whose accessibility bus has a registry that does
// not answer: the library warns that it could not get the application list and then lets go of a
// desktop it never got (GObject's critical line). Both reach the log whole, under their domain.
TEST(AtspiAccessibilityChild, TheLibrarysWarningsReachTheLogWhole)
{
    if (qEnvironmentVariableIsEmpty(childVariable))
        GTEST_SKIP() << "runs in a child process";
    SystemLogCapture::shared().start();
    ASSERT_TRUE(waitUntil([] { return SystemLogCapture::shared().isActive(); }));
    AtspiAccessibility::warmUp();
    const auto find = [](const QString &words) {
        for (const LogEntry &e : Logger::shared().getEntries())
            if (e.message.contains(words))
                return std::optional<LogEntry>(e);
        return std::optional<LogEntry>();
    };
    waitUntil([&] { return find("g_object_unref").has_value(); }, 10000);
    SystemLogCapture::shared().stop();
    const QRegularExpression whole("^\\([^()\\s]+:\\d+\\): ");
    const auto warning = find("Couldn't get application list");
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ(warning->source.toStdString(), "dbind");
    EXPECT_EQ(warning->level, LogLevel::warning);
    EXPECT_TRUE(whole.match(warning->message).hasMatch()) << warning->message.toStdString();
    const auto critical = find("g_object_unref");
    ASSERT_TRUE(critical.has_value());
    EXPECT_EQ(critical->source.toStdString(), "GLib-GObject");
    EXPECT_EQ(critical->level, LogLevel::error);
    EXPECT_TRUE(whole.match(critical->message).hasMatch()) << critical->message.toStdString();
    EXPECT_TRUE(critical->message.contains("GLib-GObject-CRITICAL **: ")) << critical->message.toStdString();
    for (const LogEntry &e : Logger::shared().getEntries())
        EXPECT_FALSE(e.source.startsWith('(')) << e.source.toStdString() << ": " << e.message.toStdString();
}

// The accessibility library, on a bus whose registry takes calls and never answers them (as under a
// heavy load), warns and then trips over its own empty desktop; the process goes on, and the log
// keeps both lines whole.
TEST(AtspiAccessibilityTest, ARegistryThatDoesNotAnswerLeavesWholeLinesInTheLog)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess bus;
    bus.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address",
                                 "--address=unix:path=" + dir.filePath("a11y-bus")});
    ASSERT_TRUE(bus.waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&] { return bus.canReadLine(); }, 10000)) << bus.readAllStandardError().toStdString();
    const QByteArray address = bus.readLine().trimmed();
    // The registry's name, held by a connection that never reads what it is sent.
    DBusError error;
    dbus_error_init(&error);
    DBusConnection *registry = dbus_connection_open_private(address.constData(), &error);
    ASSERT_NE(registry, nullptr) << error.message;
    ASSERT_TRUE(dbus_bus_register(registry, &error)) << error.message;
    ASSERT_EQ(dbus_bus_request_name(registry, "org.a11y.atspi.Registry", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error),
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER);

    QProcess child;
    QProcessEnvironment env = childTestEnvironment();
    env.insert(childVariable, "1");
    env.insert("AT_SPI_BUS_ADDRESS", QString::fromUtf8(address));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        {"--gtest_filter=AtspiAccessibilityChild.TheLibrarysWarningsReachTheLogWhole"});
    const bool finished = child.waitForFinished(60000);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    const QByteArray output = child.readAll();
    EXPECT_TRUE(finished);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    dbus_connection_close(registry);
    dbus_connection_unref(registry);
    bus.terminate();
    bus.waitForFinished(5000);
}
