/*
 * Replaces process launching with a log and a table of scripted results. run() and startDetached()
 * reduce a request to the program's file name plus its arguments; run() then looks up its result
 * under that same file name. One mutex guards the logs, the table and the main-thread counter,
 * since runs are expected from worker threads, and the getters hand out copies.
 */
#include "support/FakeProcessRunner.h"

#include "core/Dispatch.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {
QStringList describe(const ProcessRequest &request)
{
    // The directory is dropped, so "/usr/bin/tool" with the argument "-v" is recorded as {"tool",
    // "-v"}.
    return QStringList{QFileInfo(request.program).fileName()} + request.arguments;
}
} // namespace

FakeProcessRunner::FakeProcessRunner()
{
    ProcessRunner::setShared(this);
}

FakeProcessRunner::~FakeProcessRunner()
{
    ProcessRunner::setShared(nullptr);
}

ProcessResult FakeProcessRunner::run(const ProcessRequest &request)
{
    const bool onMain = Dispatch::isMainThread();
    if (onMain)
        ADD_FAILURE() << "a process was run on the main thread: " << describe(request).join(' ').toStdString();
    // Held until return, output callbacks included, so a callback must not call back into this
    // runner: the mutex is not recursive.
    std::lock_guard lock(m_mutex);
    m_runs << describe(request);
    if (onMain)
        ++m_mainThreadRuns;
    ProcessResult result = m_answers.value(QFileInfo(request.program).fileName());
    // value() yields a default-constructed result for an unknown program; the description tells
    // that case from a scripted one.
    if (!m_answers.contains(QFileInfo(request.program).fileName()))
        result.errorDescription = QStringLiteral("no scripted answer");
    if (request.onStandardOutput && !result.standardOutput.isEmpty())
        request.onStandardOutput(result.standardOutput);
    if (request.onStandardError && !result.standardError.isEmpty())
        request.onStandardError(result.standardError);
    return result;
}

bool FakeProcessRunner::startDetached(const ProcessRequest &request)
{
    std::lock_guard lock(m_mutex);
    m_detached << describe(request);
    return true;
}

void FakeProcessRunner::answer(const QString &name, const ProcessResult &result)
{
    std::lock_guard lock(m_mutex);
    m_answers.insert(name, result);
}

QList<QStringList> FakeProcessRunner::runs() const
{
    std::lock_guard lock(m_mutex);
    return m_runs;
}

QList<QStringList> FakeProcessRunner::detached() const
{
    std::lock_guard lock(m_mutex);
    return m_detached;
}

int FakeProcessRunner::mainThreadRuns() const
{
    std::lock_guard lock(m_mutex);
    return m_mainThreadRuns;
}
