#pragma once

#include "platform/ProcessRunner.h"

#include <QList>
#include <QStringList>

#include <mutex>

// A process runner that starts nothing: it records each request and answers with a scripted result.
// A blocking run on the main thread is a test failure.
class FakeProcessRunner : public ProcessRunner {
public:
    FakeProcessRunner();   // becomes the shared runner
    ~FakeProcessRunner() override;

    ProcessResult run(const ProcessRequest &request) override;
    bool startDetached(const ProcessRequest &request) override;

    // The answer of every later run whose program's file name is `name`.
    void answer(const QString &name, const ProcessResult &result);
    // Program file name followed by the arguments, of each run and detached start.
    QList<QStringList> runs() const;
    QList<QStringList> detached() const;
    int mainThreadRuns() const;

private:
    mutable std::mutex m_mutex;
    QMap<QString, ProcessResult> m_answers;
    QList<QStringList> m_runs;
    QList<QStringList> m_detached;
    int m_mainThreadRuns = 0;
};
