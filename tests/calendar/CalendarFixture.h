/*
 * Gives the calendar tests fixed surroundings and puts the process-wide settings back afterwards.
 * The time zone comes first in SetUp, because local() builds the clock's start, Monday 5 January
 * 2026 at 9:00, in that zone. A class that overrides SetUp or TearDown has to call these as well,
 * and to drop objects that use the clock or the defaults before TearDown runs.
 */
#pragma once

#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "support/FakeScheduler.h"

#include <QByteArray>
#include <QLocale>
#include <QStringList>

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <memory>

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Berlin time, an English (United States) locale, in-memory defaults and a fake clock for every
// calendar test.
class CalendarFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
        m_previousLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        UserDefaults::setStandard(&defaults);
        clock = std::make_unique<FakeScheduler>(local(2026, 1, 5, 9, 0));
        Logger::shared().clear();
    }

    void TearDown() override
    {
        clock.reset();
        UserDefaults::setStandard(nullptr);
        QLocale::setDefault(m_previousLocale);
        // qgetenv returns an empty array for a missing TZ as well as for an empty one, so both end
        // up unset.
        if (m_previousTz.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_previousTz);
        tzset();
    }

    static QDateTime local(int y, int mo, int d, int h = 0, int mi = 0)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
    }

    static QStringList logLines()
    {
        QStringList lines;
        for (const LogEntry &e : Logger::shared().getEntries())
            lines << e.message;
        return lines;
    }

    UserDefaults defaults;
    std::unique_ptr<FakeScheduler> clock;

private:
    QByteArray m_previousTz;
    QLocale m_previousLocale;
};
