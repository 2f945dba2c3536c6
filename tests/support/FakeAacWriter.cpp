/*
 * Puts an in-memory writer behind AacWriter's factory, so recording code runs without encoding and
 * a test can inspect what it wrote. Each writer adds its Record to the shared Rig when
 * constructed, and that record outlives the writer. The rig's one mutex guards the list, the
 * records and the errors a test injects. Samples are accepted only between a successful open and
 * finish.
 */
#include "support/TestUtil.h"
#include "support/FakeAacWriter.h"

#include "calls/CallRecorder.h"

#include <QDir>
#include <QFile>

std::shared_ptr<FakeAacWriter::Record> FakeAacWriter::Rig::last() const
{
    std::lock_guard lock(mutex);
    return writers.isEmpty() ? nullptr : writers.last();
}

int FakeAacWriter::Rig::count() const
{
    std::lock_guard lock(mutex);
    return int(writers.size());
}

std::shared_ptr<FakeAacWriter::Rig> FakeAacWriter::install()
{
    auto rig = std::make_shared<Rig>();
    // The captured pointer keeps the rig alive for later writers even if the caller drops its own.
    AacWriter::setFactory([rig] { return std::make_unique<FakeAacWriter>(rig); });
    return rig;
}

void FakeAacWriter::uninstall()
{
    AacWriter::setFactory({});
}

void FakeAacWriter::removeRecordings()
{
    CallRecorder::waitForNotes();
    removeInsideTestHome(CallRecorder::recordingsFolder());
}

FakeAacWriter::FakeAacWriter(std::shared_ptr<Rig> rig)
    : m_rig(std::move(rig))
    , m_record(std::make_shared<Record>())
{
    std::lock_guard lock(m_rig->mutex);
    m_rig->writers << m_record;
}

FakeAacWriter::~FakeAacWriter()
{
    std::lock_guard lock(m_rig->mutex);
    m_record->destroyed = true;
}

bool FakeAacWriter::open(const QString &path, QString *error)
{
    std::lock_guard lock(m_rig->mutex);
    // Stored before the error check, so a refused open still shows the path asked for.
    m_record->path = path;
    if (!m_rig->openError.isEmpty()) {
        if (error)
            *error = m_rig->openError;
        return false;
    }
    m_record->opened = true;
    return true;
}

bool FakeAacWriter::write(const qint16 *samples, int count)
{
    std::lock_guard lock(m_rig->mutex);
    if (!m_record->opened || m_record->finished)
        return false;
    m_record->samples.insert(m_record->samples.end(), samples, samples + count);
    return true;
}

bool FakeAacWriter::finish(QString *error)
{
    std::lock_guard lock(m_rig->mutex);
    // An injected error takes precedence over "not open"; either failure leaves the record
    // unfinished and creates no file.
    if (!m_record->opened || !m_rig->finishError.isEmpty()) {
        if (error)
            *error = m_rig->finishError.isEmpty() ? QStringLiteral("not open") : m_rig->finishError;
        return false;
    }
    m_record->finished = true;
    QFile marker(m_record->path);
    if (marker.open(QIODevice::WriteOnly))
        marker.write("fake m4a");
    return true;
}

double FakeAacWriter::writtenSeconds() const
{
    std::lock_guard lock(m_rig->mutex);
    // The cast keeps fractions: half of sampleRate samples give 0.5.
    return double(m_record->samples.size()) / sampleRate;
}
