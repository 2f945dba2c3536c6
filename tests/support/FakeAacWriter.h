#pragma once

#include "platform/AacWriter.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

// An AAC writer driven by the test: records what it is given and, on a good finish, leaves a small
// marker file under the recording's name (so callers that check the file see one). Install a rig
// with FakeAacWriter::install(); every writer made while it is installed reports into it.
class FakeAacWriter : public AacWriter {
public:
    struct Record {
        QString path;
        std::vector<qint16> samples;
        bool opened = false;
        bool finished = false;
        bool destroyed = false;
    };
    struct Rig {
        mutable std::mutex mutex;
        QList<std::shared_ptr<Record>> writers;
        QString openError;   // non-empty: open() fails with it
        QString finishError; // non-empty: finish() fails with it
        std::shared_ptr<Record> last() const;
        int count() const;
    };
    // Makes AacWriter::create() return fakes reporting into the rig; uninstall() restores FFmpeg.
    static std::shared_ptr<Rig> install();
    static void uninstall();
    // Removes the call recordings folder with what the fakes left in it, once the recordings' notes
    // still on their way are written: a note landing after the removal would stay for the next test.
    static void removeRecordings();

    explicit FakeAacWriter(std::shared_ptr<Rig> rig);
    ~FakeAacWriter() override;

    bool open(const QString &path, QString *error) override;
    bool write(const qint16 *samples, int count) override;
    bool finish(QString *error) override;
    double writtenSeconds() const override;

private:
    std::shared_ptr<Rig> m_rig;
    std::shared_ptr<Record> m_record;
};
