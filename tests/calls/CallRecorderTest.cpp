/*
 * Checks the call recorder from the file name to the finished audio file, using fake microphones
 * and real files on disk. A test starts a recorder on a path, feeds samples through the fake input
 * and stops or drops the recorder, then probes the file that results. While recording, the audio
 * sits under a temporary path and moves to its final name at the end. The last two tests cover
 * file modes, both for new recordings and for those found by the scan of the recordings folder.
 */
#include "calls/CallRecorder.h"

#include "platform/AacWriter.h"
#include "support/TestUtil.h"
#include "support/AudioFileProbe.h"
#include "support/FakeAudioInputs.h"
#include "support/FileModes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(CallRecorder, FileNamesKeepOnlySafeCharactersOfTheRoom)
{
    // Each unsafe character becomes one underscore, with no merging: the "../../" in front of
    // "etc" gives six. The room part is cut at 100 characters, so 300 times "r" leaves 100.
    const struct {
        QString room;
        QString name;
    } cases[] = {
        {"room-1_ab", "call_room-1_ab_1700000000.m4a"},
        {"team/alpha", "call_team_alpha_1700000000.m4a"},
        {"../../etc/passwd", "call_" + QString(6, '_') + "etc_passwd_1700000000.m4a"},
        {QString("a") + QChar(0) + "b", "call_a_b_1700000000.m4a"},
        {"a b\\c:d", "call_a_b_c_d_1700000000.m4a"},
        {"über", "call__ber_1700000000.m4a"},
        {"", "call__1700000000.m4a"},
        {QString(300, 'r'), "call_" + QString(100, 'r') + "_1700000000.m4a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.room.toStdString());
        const QString name = CallRecorder::recordingFileName(c.room, 1700000000);
        EXPECT_EQ(name, c.name);
        // absolutePath resolves separators and "..", so a name that could leave the folder would
        // show a parent other than "/rec".
        EXPECT_EQ(QFileInfo("/rec/" + name).absolutePath(), "/rec");
    }
}

TEST(CallRecorder, TheFolderIsUnderDocuments)
{
    // Starts as true so that the check below proves the call wrote false into it.
    bool fallback = true;
    const QString folder = CallRecorder::recordingsFolder(&fallback);
    EXPECT_FALSE(fallback);
    EXPECT_TRUE(folder.endsWith("/Quovell/CallRecordings"));
}

TEST(CallRecorder, RecordsTheMicrophoneAsSixteenKilohertzMonoAacInTheFolder)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(CallRecorder::recordingFileName("team/alpha", 1700000000));
    // Both rounds write to the same path, so the second also shows that a finished recording can
    // be replaced by a new one.
    for (const AudioInputFormat format : {AudioInputFormat{48000, 2}, AudioInputFormat{44100, 1}}) {
        SCOPED_TRACE(format.sampleRate);
        FakeAudioInputs microphone;
        microphone.setFormat(format);
        CallRecorder recorder;
        QString error;
        ASSERT_TRUE(recorder.start(path, &error)) << error.toStdString();
        EXPECT_TRUE(recorder.isRecording());
        // Two seconds of a 440 Hz tone at the device's rate and channel count.
        const int frames = int(format.sampleRate * 2);
        // Samples are interleaved, one float per channel and frame: 48000 Hz stereo gives 96000
        // frames and 192000 floats.
        std::vector<float> samples(size_t(frames * format.channelCount));
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < format.channelCount; ++c)
                samples[size_t(i * format.channelCount + c)] = 0.4f * float(std::sin(2 * M_PI * 440 * i / format.sampleRate));
        EXPECT_GT(microphone.feed(samples, format.channelCount), 0);
        ASSERT_TRUE(recorder.stop(&error)) << error.toStdString();
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_FALSE(microphone.runningEngine());

        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        EXPECT_FALSE(QFileInfo::exists(AacWriter::temporaryPath(path)));
        const std::optional<AudioFileProbe> probe = AudioFileProbe::read(path);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->codec, "aac");
        EXPECT_EQ(probe->sampleRate, 16000);
        EXPECT_EQ(probe->channels, 1);
        // The tolerance leaves room for the AAC encoder, which works in whole packets and adds
        // padding.
        EXPECT_NEAR(probe->durationSeconds, 2.0, 0.05);
    }
}

TEST(CallRecorder, WithoutAMicrophoneNothingIsLeftOnDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("call_x_1.m4a");
    FakeAudioInputs microphone;
    // The two rounds fail at different points: first the input reports no rate and no channels,
    // then it has a valid format but refuses to start.
    for (const bool noDevice : {true, false}) {
        SCOPED_TRACE(noDevice);
        if (noDevice)
            microphone.setFormat({0, 0});
        else {
            microphone.setFormat({48000, 1});
            microphone.setStartError("busy");
        }
        CallRecorder recorder;
        QString error;
        EXPECT_FALSE(recorder.start(path, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_FALSE(recorder.stop());
        // Hidden entries are listed too, because a recording in progress is kept under a hidden
        // name that a plain listing would pass over.
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
}

TEST(CallRecorder, ARecorderDroppedWhileRecordingFinishesItsFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("call_drop_1.m4a");
    FakeAudioInputs microphone;
    microphone.setFormat({16000, 1});
    {
        // The inner scope ends the recorder without a stop, so its destructor has to close the
        // file and shut the microphone.
        CallRecorder recorder;
        ASSERT_TRUE(recorder.start(path, nullptr));
        // 16000 mono samples at 16000 Hz make the one second that the probe expects below.
        microphone.feed(std::vector<float>(16000, 0.1f), 1);
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    EXPECT_FALSE(microphone.runningEngine());
    const std::optional<AudioFileProbe> probe = AudioFileProbe::read(path);
    ASSERT_TRUE(probe);
    EXPECT_NEAR(probe->durationSeconds, 1.0, 0.05);
}

// The recording of the user's voice is the user's alone while it is made and once it is done, and
// so are the folders the recorder makes for it and the note beside it, whatever the umask.
TEST(CallRecorder, ARecordingIsTheUsersAloneWhileItIsMadeAndOnceItIsDone)
{
    const ScopedUmask umask;
    const QString folder = CallRecorder::recordingsFolder();
    const QString own = QFileInfo(folder).absolutePath(); // "<Documents>/Quovell"
    // The folders must be gone first, so that the modes checked below are those the recorder gives
    // to folders it creates itself.
    ASSERT_TRUE(removeInsideTestHome(own));
    const QString path = QDir(folder).filePath(CallRecorder::recordingFileName("room-private", 1700000000));
    FakeAudioInputs microphone;
    microphone.setFormat({16000, 1});
    {
        CallRecorder recorder;
        QString error;
        ASSERT_TRUE(recorder.start(path, &error)) << error.toStdString();
        // These modes are read while the recording runs; checking only after the stop would miss a
        // file that is readable by others until it is finished.
        EXPECT_EQ(fileMode(own), 0700);
        EXPECT_EQ(fileMode(folder), 0700);
        EXPECT_EQ(fileMode(AacWriter::temporaryPath(path)), 0600);
        CallRecorder::noteRecording(path, "room-private", "Cleo", QDateTime::currentDateTimeUtc());
        microphone.feed(std::vector<float>(16000, 0.1f), 1);
        ASSERT_TRUE(recorder.stop(&error)) << error.toStdString();
    }
    // Notes are written in the background, so the mode of the note can be read only after this
    // wait.
    CallRecorder::waitForNotes();
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_EQ(fileMode(CallRecorder::notePath(path)), 0600);
    removeInsideTestHome(own);
}

// An earlier release left its recordings readable by others (0644 in 0755 folders): the start's
// scan for recordings left behind makes them, their notes, the hidden one still being written and
// the folders of the program's own the user's alone. Documents, which other programs share, and
// what a link in the folder points at keep their modes.
TEST(CallRecorder, TheStartScanMakesWhatAnEarlierReleaseLeftTheUsersAlone)
{
    const ScopedUmask umask;
    const QString folder = CallRecorder::recordingsFolder();
    const QString own = QFileInfo(folder).absolutePath(); // "<Documents>/Quovell"
    const QString documents = QFileInfo(own).absolutePath();
    ASSERT_TRUE(removeInsideTestHome(own));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString left = folder + "/call_room-left_1700000000.m4a";
    // This file gets no note, unlike the one before it. That is why the scan is expected to return
    // one recording although it tightens the modes of both.
    const QString done = folder + "/call_room-done_1690000000.m4a"; // an earlier call, transcribed
    const QString hidden = folder + "/.call_room-cut_1700000100.m4a.part";
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("not-ours.m4a");
    // A failed assertion returns from this lambda alone, so each call is wrapped in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    for (const QString &path : {left, done, hidden, outside})
        ASSERT_NO_FATAL_FAILURE(write(path, "audio"));
    ASSERT_NO_FATAL_FAILURE(write(CallRecorder::notePath(left),
        R"({"roomName":"room-left","callerName":"Cleo","startedAt":"2023-11-14T22:13:20.000Z"})"));
    // The link sits in the scanned folder and has the right suffix, so a mode change that follows
    // links would reach the file outside.
    ASSERT_TRUE(QFile::link(outside, folder + "/linked.m4a"));
    const int documentsMode = fileMode(documents);
    // Confirms the starting point: if the files were already 0600 here, the checks after the scan
    // would pass without the scan doing anything.
    for (const QString &path : {left, done, hidden, CallRecorder::notePath(left), outside})
        ASSERT_EQ(fileMode(path), 0644) << path.toStdString();
    for (const QString &path : {own, folder})
        ASSERT_EQ(fileMode(path), 0755) << path.toStdString();

    const QList<CallRecorder::LeftRecording> found = CallRecorder::leftRecordings(folder);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().audioPath, left);
    EXPECT_EQ(found.first().callerName, "Cleo");
    for (const QString &path : {left, done, hidden, CallRecorder::notePath(left)})
        EXPECT_EQ(fileMode(path), 0600) << path.toStdString();
    for (const QString &path : {own, folder})
        EXPECT_EQ(fileMode(path), 0700) << path.toStdString();
    EXPECT_EQ(fileMode(documents), documentsMode);
    EXPECT_EQ(fileMode(outside), 0644);
    removeInsideTestHome(own);
}
