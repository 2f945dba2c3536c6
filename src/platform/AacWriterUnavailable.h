#pragma once

#include "platform/AacWriter.h"

// The writer given when the AAC module is missing: nothing can be recorded, and open() says why.
class AacWriterUnavailable : public AacWriter {
public:
    explicit AacWriterUnavailable(QString reason) : m_reason(std::move(reason)) {}

    bool open(const QString &path, QString *error) override;
    bool write(const qint16 *, int) override { return false; }
    bool finish(QString *error) override;
    double writtenSeconds() const override { return 0; }

    // The text open() and finish() give.
    static QString message(const QString &reason);

private:
    QString m_reason;
};
