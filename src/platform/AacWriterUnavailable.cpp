/*
 * Reports the missing AAC module through the ordinary writer calls, with one message for the log
 * and the caller.
 */
#include "platform/AacWriterUnavailable.h"

#include "core/Logger.h"

QString AacWriterUnavailable::message(const QString &reason)
{
    // Works on a copy of the reason; line breaks become "; " so the message stays on one line.
    return QStringLiteral("Recording is unavailable because the AAC component of Quovell is missing or broken (")
        + QString(reason).replace(QLatin1Char('\n'), QStringLiteral("; ")) + QStringLiteral(")");
}

bool AacWriterUnavailable::open(const QString &, QString *error)
{
    Logger::shared().log(QStringLiteral("Recording"), LogLevel::warning, message(m_reason));
    if (error)
        *error = message(m_reason);
    return false;
}

bool AacWriterUnavailable::finish(QString *error)
{
    if (error)
        *error = message(m_reason);
    return false;
}
