/*
 * Checks AAC recording from the loading of the encoder module to reading the finished file back. A
 * writer is opened on a path, takes 16-bit samples and puts the file there when finish() succeeds;
 * until then the data sits in a temporary file beside it. Without the module, create() still
 * returns a writer, but its open, write and finish fail, so callers have to look at the results.
 * The loaded module is state of the whole process, which makes the order of the tests matter.
 */
#include "platform/AacWriter.h"
#include "platform/AacWriterUnavailable.h"

#include "support/AudioFileProbe.h"
#include "support/StdoutCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
std::vector<qint16> tone(double seconds, double hz = 440)
{
    // Rounded because a product such as 2.7 * 16000 may land just below 43200, and a plain cast
    // would then lose a sample. The peak of 12000 used below fits well within 16 bits.
    const int n = int(std::lround(seconds * AacWriter::sampleRate));
    std::vector<qint16> samples(size_t(n), 0);
    for (int i = 0; i < n; ++i)
        samples[size_t(i)] = qint16(std::lround(12000 * std::sin(2 * M_PI * hz * i / AacWriter::sampleRate)));
    return samples;
}
} // namespace

// First in this file: the module is opened by the first real writer and stays open.
TEST(AacWriter, MissingModuleFailsTheRecordingWithTheReasonThenTheBuiltModuleIsOpened)
{
    // Stops here if something has already opened the module, since the missing-module path could
    // then no longer be reached.
    ASSERT_FALSE(AacWriter::isModuleLoaded());
    QTemporaryDir dir;
    const QString absent = dir.filePath("absent/libquovell_aac.so");
    AacWriter::setModulePaths({absent});
    {
        std::unique_ptr<AacWriter> writer = AacWriter::create();
        ASSERT_NE(writer, nullptr);
        EXPECT_FALSE(AacWriter::isModuleLoaded());
        EXPECT_TRUE(AacWriter::loadError().contains(absent + ": not found")) << AacWriter::loadError().toStdString();
        const QString path = dir.filePath("call_room_1.m4a");
        QString error;
        EXPECT_FALSE(writer->open(path, &error));
        EXPECT_TRUE(error.contains("AAC component of Quovell is missing")) << error.toStdString();
        EXPECT_TRUE(error.contains(absent)) << error.toStdString();
        const qint16 samples[4] = {};
        EXPECT_FALSE(writer->write(samples, 4));
        // Cleared so that the text left by open() cannot pass for a reason given by finish().
        error.clear();
        EXPECT_FALSE(writer->finish(&error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(QFile::exists(AacWriter::temporaryPath(path)));
    }
    // With the absent path removed, the next create() tries again and finds the built module; the
    // earlier failure is not remembered.
    AacWriter::setModulePaths({});
    std::unique_ptr<AacWriter> writer = AacWriter::create();
    EXPECT_TRUE(AacWriter::isModuleLoaded()) << AacWriter::loadError().toStdString();
    EXPECT_EQ(dynamic_cast<AacWriterUnavailable *>(writer.get()), nullptr);
}

TEST(AacWriter, AToneReadsBackAsSixteenKilohertzMonoAacOfTheSameLength)
{
    // Lengths around the encoder's 1024-sample frame, and a part frame at the end.
    for (const double seconds : {0.25, 1.0, 2.7}) {
        SCOPED_TRACE(seconds);
        QTemporaryDir dir;
        const QString path = dir.filePath("call_room_1.m4a");
        std::unique_ptr<AacWriter> writer = AacWriter::create();
        QString error;
        ASSERT_TRUE(writer->open(path, &error)) << error.toStdString();
        // 0.25 seconds are 4000 samples, which is 3 frames of 1024 and 928 left over. Pieces of
        // 1365 do not match the frames either, so samples have to be carried over from one write
        // to the next and the rest written at the end.
        const std::vector<qint16> samples = tone(seconds);
        // Uneven pieces, as the microphone's converter hands them over.
        for (size_t at = 0; at < samples.size(); at += 1365)
            ASSERT_TRUE(writer->write(samples.data() + at, int(std::min<size_t>(1365, samples.size() - at))));
        EXPECT_NEAR(writer->writtenSeconds(), seconds, 1e-9);
        // Until it is finished, only the temporary file exists.
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_TRUE(QFile::exists(AacWriter::temporaryPath(path)));
        // FFmpeg's own notes at the end of a recording ("[aac @ 0x…] Qavg: …") stay out of the
        // user's log, which standard error feeds.
        StdoutCapture standardError(STDERR_FILENO);
        ASSERT_TRUE(writer->finish(&error)) << error.toStdString();
        const QString noted = standardError.text();
        EXPECT_FALSE(noted.contains("Qavg")) << noted.toStdString();
        EXPECT_FALSE(noted.contains("[aac @")) << noted.toStdString();
        EXPECT_FALSE(QFile::exists(AacWriter::temporaryPath(path)));

        const std::optional<AudioFileProbe> probe = AudioFileProbe::read(path);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->codec, "aac");
        EXPECT_EQ(probe->sampleRate, 16000);
        EXPECT_EQ(probe->channels, 1);
        // One frame lasts 1024 / 16000 = 0.064 seconds, so a whole frame lost or added would
        // exceed this tolerance.
        EXPECT_NEAR(probe->durationSeconds, seconds, 0.05);
        EXPECT_TRUE(probe->container.contains("m4a")) << probe->container.toStdString();
    }
}

TEST(AacWriter, AnUnfinishedOrFailedRecordingLeavesNoFileBehind)
{
    QTemporaryDir dir;
    {
        const QString path = dir.filePath("dropped.m4a");
        std::unique_ptr<AacWriter> writer = AacWriter::create();
        ASSERT_TRUE(writer->open(path, nullptr));
        const std::vector<qint16> samples = tone(0.5);
        writer->write(samples.data(), int(samples.size()));
        // Destroying a writer without finish() discards the recording, including its temporary
        // file.
        writer.reset();
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(QFile::exists(AacWriter::temporaryPath(path)));
    }
    {
        std::unique_ptr<AacWriter> writer = AacWriter::create();
        QString error;
        // open() does not create missing folders; that is up to the caller.
        EXPECT_FALSE(writer->open(dir.filePath("no/such/folder/x.m4a"), &error));
        EXPECT_FALSE(error.isEmpty());
        const qint16 s = 0;
        EXPECT_FALSE(writer->write(&s, 1));
        EXPECT_FALSE(writer->finish(&error));
    }
    // Nothing is left in the folder.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST(AacWriter, TheTemporaryNameIsAHiddenSiblingOfTheFile)
{
    // The folder stays the same and the name gets a dot in front and ".part" behind. Because of
    // that dot the folder check in the test above has to list hidden entries too.
    EXPECT_EQ(AacWriter::temporaryPath("/a/b/call_x_1.m4a"), "/a/b/.call_x_1.m4a.part");
}
