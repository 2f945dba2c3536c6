#include "core/UserLocale.h"

#include <gtest/gtest.h>

namespace {
struct DefaultLocale {
    explicit DefaultLocale(const QLocale &l) : previous(QLocale()) { QLocale::setDefault(l); }
    ~DefaultLocale() { QLocale::setDefault(previous); }
    QLocale previous;
};
} // namespace

TEST(UserLocale, DateLineInTheUsersLanguageAndEnglishWithoutOne)
{
    const QDateTime at(QDate(2026, 3, 2), QTime(14, 5), Qt::LocalTime);
    struct Case {
        QLocale locale;
        QString name; // of the locale used
        QString line;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "en_US", "Monday, March 2 · 2:05 PM"},
        {QLocale::c(), "en_US", "Monday, March 2 · 2:05 PM"},
        {QLocale(QLocale::German, QLocale::Germany), "de_DE", "Montag, März 2 · 14:05"},
        {QLocale(QLocale::French, QLocale::France), "fr_FR", "lundi, mars 2 · 14:05"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "en_GB", "Monday, March 2 · 14:05"},
    };
    for (const Case &c : cases) {
        DefaultLocale user(c.locale);
        EXPECT_EQ(UserLocale::locale().name(), c.name) << c.locale.name().toStdString();
        EXPECT_EQ(UserLocale::dateLine(at), c.line) << c.locale.name().toStdString();
    }
}
