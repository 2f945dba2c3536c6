// The recordings of notes kept until they are transcribed are the user's voice: the user's alone,
// in folders the program makes private, whatever the umask.
#include "notes/PendingNotesStore.h"

#include "support/FileModes.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <gtest/gtest.h>

// Follows one recording through the store: keepAudio writes it, readAudio gives it back, save
// lists it, and a list without it removes the file.
TEST(PendingNotesStore, AKeptRecordingAndTheListNamingItAreTheUsersAlone)
{
    // Set before any file or folder is made, since a umask counts only at creation.
    const ScopedUmask umask;
    const QString program = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Quovell";
    // With the whole tree gone the store has to make every folder itself; one left over from an
    // earlier run could already be private.
    ASSERT_TRUE(removeInsideTestHome(program));

    QByteArray samples(3200, '\0');
    // Fills the low byte of each two-byte sample with a changing value: byte 96 gets 96, byte 98
    // gets 98 % 97 = 1. Shifted or shortened data would then not compare equal.
    for (int i = 0; i < samples.size(); i += 2)
        samples[i] = char(i % 97);
    const QString name = PendingNotesStore::keepAudio("note-1", samples, 16000);
    ASSERT_FALSE(name.isEmpty());
    // keepAudio returns a bare file name, which is what the note stores; it is resolved against
    // the audio folder here.
    const QString audio = QDir(PendingNotesStore::audioFolder()).filePath(name);
    EXPECT_EQ(fileMode(audio), 0600);
    for (const QString &folder : {program, program + "/Cache", PendingNotesStore::audioFolder()})
        EXPECT_EQ(fileMode(folder), 0700) << folder.toStdString();
    const auto back = PendingNotesStore::readAudio(name);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->samples, samples);
    EXPECT_EQ(back->sampleRate, 16000);

    PendingNote note;
    note.localId = "note-1";
    note.audioFile = name;
    PendingNotesStore::shared().save({note});
    // The file may still be on its way to disk when save returns, so its mode is read only after
    // waitIdle.
    PendingNotesStore::shared().waitIdle();
    EXPECT_EQ(fileMode(PendingNotesStore::path()), 0600);
    PendingNotesStore::shared().save({});
    PendingNotesStore::shared().waitIdle();
    EXPECT_FALSE(QFileInfo::exists(audio));
}

// An earlier release left the recordings of notes not transcribed yet readable by others: the
// start's load of the list makes their folder and every recording in it the user's alone.
TEST(PendingNotesStore, TheLoadMakesRecordingsAnEarlierReleaseLeftOpenTheUsersAlone)
{
    const ScopedUmask umask;
    const QString program = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Quovell";
    ASSERT_TRUE(removeInsideTestHome(program));
    const QString folder = PendingNotesStore::audioFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    // Only note-1 gets into the list below; note-2 shows that the load goes by the folder's
    // contents, not by the list.
    const QStringList recordings = {folder + "/note-1.wav", folder + "/note-2.wav"};
    for (const QString &path : recordings) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
    }
    PendingNote note;
    note.localId = "note-1";
    note.audioFile = "note-1.wav";
    {
        // The inner scope closes the file, so its bytes are on disk before the load reads them.
        QFile list(PendingNotesStore::path());
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("[" + QJsonDocument(note.toJson()).toJson(QJsonDocument::Compact) + "]");
    }
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
    // Checks the starting modes. Had the files been private already, the checks at the end would
    // pass without the load doing anything.
    for (const QString &path : recordings + QStringList{PendingNotesStore::path()})
        ASSERT_EQ(fileMode(path), 0644) << path.toStdString();
    ASSERT_EQ(fileMode(folder), 0755);

    QList<PendingNote> loaded;
    bool done = false;
    PendingNotesStore::shared().load([&](const QList<PendingNote> &notes) {
        loaded = notes;
        done = true;
    });
    PendingNotesStore::shared().waitIdle();
    // The callback may come after the store is idle, and it writes to locals of this test. A flag
    // is awaited rather than a non-empty list, because an empty list would be an answer too.
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded.first().audioFile, "note-1.wav");
    for (const QString &path : recordings + QStringList{PendingNotesStore::path()})
        EXPECT_EQ(fileMode(path), 0600) << path.toStdString();
    EXPECT_EQ(fileMode(folder), 0700);
    removeInsideTestHome(program);
}
