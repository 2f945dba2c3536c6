/*
 * Checks how a device id is found, created and mirrored between a text file and the settings, and
 * how a machine id is read and compared with the one stored at setup. The fixture gives each test
 * its own settings object and temporary folder, so nothing carries over. Tests plant a file or a
 * setting first, then construct a manager on that folder and look at what it returns and what it
 * wrote.
 */
#include "CoreTestPrinters.h"
#include "core/DeviceIdManager.h"
#include "core/MachineIdentity.h"
#include "core/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {
class IdentityTest : public ::testing::Test {
protected:
    // The code under test reads the process-wide settings, so these are pointed at the fixture's
    // object before each test and released in TearDown, while that object still exists.
    void SetUp() override { UserDefaults::setStandard(&defaults); }
    void TearDown() override { UserDefaults::setStandard(nullptr); }

    // Creates the parent folders first, since opening a file for writing does not. The file is
    // closed on return, so the bytes are there for the next reader.
    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    QString readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString currentFile() const { return dir.filePath("com.quovell.quovell/device_id.txt"); }

    UserDefaults defaults;
    QTemporaryDir dir;
};
} // namespace

TEST_F(IdentityTest, NewDeviceIdIsMadeOnceAndStoredInBothPlaces)
{
    DeviceIdManager manager(dir.path());
    std::vector<std::thread> threads;
    // Sized up front so that each thread writes its own element; the vector never reallocates and
    // needs no lock.
    std::vector<QString> seen(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { seen[i] = manager.deviceId(); });
    for (auto &t : threads)
        t.join();
    const QString id = seen.front();
    // Eight concurrent first calls must agree on one id, so the set collapses to a single element.
    EXPECT_EQ(std::set<QString>(seen.begin(), seen.end()).size(), 1u);
    // The prefix "device_" has 7 characters and 16 hexadecimal digits follow, which makes 23.
    EXPECT_EQ(id.size(), 23);
    EXPECT_TRUE(DeviceIdManager::isValidDeviceId(id)) << id.toStdString();
    EXPECT_EQ(defaults.stringForKey(DeviceIdManager::deviceIdKey), id);
    EXPECT_EQ(readFile(currentFile()), id);

    // A second manager on the same folder has to find the stored id instead of making a new one.
    DeviceIdManager afterRestart(dir.path());
    EXPECT_EQ(afterRestart.deviceId(), id);
}

TEST_F(IdentityTest, FileWinsAndLosesItsLineBreak)
{
    writeFile(currentFile(), "device_00112233aabbccdd\n");
    defaults.setString(DeviceIdManager::deviceIdKey, "device_ffffffffffffffff");
    EXPECT_EQ(DeviceIdManager(dir.path()).deviceId(), "device_00112233aabbccdd");
    // The file decides the result, but the differing copy in the settings is left as it was.
    EXPECT_EQ(defaults.stringForKey(DeviceIdManager::deviceIdKey), "device_ffffffffffffffff");
}

TEST_F(IdentityTest, DefaultsCopyIsWrittenToTheMissingFile)
{
    defaults.setString(DeviceIdManager::deviceIdKey, "device_0123456789abcdef");
    EXPECT_EQ(DeviceIdManager(dir.path()).deviceId(), "device_0123456789abcdef");
    EXPECT_EQ(readFile(currentFile()), "device_0123456789abcdef");
}

TEST_F(IdentityTest, LegacyFileIsCopiedAndUsed)
{
    writeFile(dir.filePath("com.quovell.vesk/device_id.txt"), "device_aaaaaaaaaaaaaaaa");
    // With neither the current file nor a setting present, the older folder is consulted, and its
    // id is then written to the current location.
    EXPECT_EQ(DeviceIdManager(dir.path()).deviceId(), "device_aaaaaaaaaaaaaaaa");
    EXPECT_EQ(readFile(currentFile()), "device_aaaaaaaaaaaaaaaa");
}

TEST_F(IdentityTest, MachineIdComesFromTheMachineIdFile)
{
    const QString path = dir.filePath("machine-id");
    writeFile(path, "4c4c4544004d3510804bc4c04f4e4d32\n");
    MachineIdentity identity(path);
    EXPECT_EQ(identity.machineId(), "4c4c4544004d3510804bc4c04f4e4d32");

    // Nothing is stored yet. A missing, an empty and a different value all count as no match; only
    // the exact machine id does.
    EXPECT_FALSE(identity.isSetupMachineMatch());
    defaults.setString(MachineIdentity::setupMachineKey, "");
    EXPECT_FALSE(identity.isSetupMachineMatch());
    defaults.setString(MachineIdentity::setupMachineKey, "other");
    EXPECT_FALSE(identity.isSetupMachineMatch());
    defaults.setString(MachineIdentity::setupMachineKey, identity.machineId());
    EXPECT_TRUE(identity.isSetupMachineMatch());
}

TEST_F(IdentityTest, MissingMachineIdFallsBackToTheHostName)
{
    MachineIdentity identity(dir.filePath("absent"));
    EXPECT_EQ(identity.machineId(), "unknown-" + QSysInfo::machineHostName());
}
