/*
 * Stands in for a real voice when none can be made: each utterance logs the technical reason and
 * then fails through the event loop.
 */
#include "platform/SpeechSynthesizerUnavailable.h"

#include "core/Logger.h"

#include <QCoreApplication>
#include <QTimer>

SpeechSynthesizerUnavailable::SpeechSynthesizerUnavailable(QString reason) : m_reason(std::move(reason)) {}

SpeechSynthesizerUnavailable::~SpeechSynthesizerUnavailable()
{
    *m_alive = false;
}

void SpeechSynthesizerUnavailable::speak(const QString &, const QString &, double, double)
{
    // The copy is edited, not m_reason; joining its lines with semicolons keeps the log entry on
    // one line.
    Logger::shared().log(QStringLiteral("Speech"), LogLevel::warning,
        QStringLiteral("⚠️ System speech unavailable: the speech module of Quovell is missing or broken: ")
            + QString(m_reason).replace(QLatin1Char('\n'), QStringLiteral("; ")));
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, QCoreApplication::instance(), [this, alive] {
        const std::shared_ptr<bool> still = alive.lock();
        // The flag is tested before onFinished, which is a member and gone once the object is
        // destroyed.
        if (still && *still && onFinished)
            onFinished(unavailableReason());
    });
}
