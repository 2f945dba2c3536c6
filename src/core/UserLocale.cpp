#include "core/UserLocale.h"

QLocale UserLocale::locale()
{
    const QLocale user;
    if (user.language() == QLocale::C || user.language() == QLocale::AnyLanguage)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return user;
}

QString UserLocale::dateLine(const QDateTime &when)
{
    const QLocale l = locale();
    const QDateTime local = when.toLocalTime();
    return l.toString(local.date(), QStringLiteral("dddd, MMMM d")) + QStringLiteral(" · ")
        + l.toString(local.time(), QLocale::ShortFormat);
}
