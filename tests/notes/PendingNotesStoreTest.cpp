// The recordings of notes kept until they are transcribed are the user's voice: the user's alone,
// in folders the program makes private, whatever the umask.
#include "notes/PendingNotesStore.h"

#include "support/FileModes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

TEST(PendingNotesStore, AKeptRecordingAndTheListNamingItAreTheUsersAlone)
{
    const ScopedUmask umask;
    const QString program = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Quovell";
    ASSERT_TRUE(QDir(program).removeRecursively());

    QByteArray samples(3200, '\0');
    for (int i = 0; i < samples.size(); i += 2)
        samples[i] = char(i % 97);
    const QString name = PendingNotesStore::keepAudio("note-1", samples, 16000);
    ASSERT_FALSE(name.isEmpty());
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
    PendingNotesStore::shared().waitIdle();
    EXPECT_EQ(fileMode(PendingNotesStore::path()), 0600);
    PendingNotesStore::shared().save({});
    PendingNotesStore::shared().waitIdle();
    EXPECT_FALSE(QFileInfo::exists(audio));
}
