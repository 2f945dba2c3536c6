/*
 * Checks which name an online user is shown under and how the record is written to JSON and read
 * back. A name that is not empty wins, then the first part of the mail address, then the device
 * ID, shortened when long.
 */
#include "calls/OnlineUser.h"

#include <gtest/gtest.h>

TEST(OnlineUser, DisplayNamePrefersNameThenMailThenShortenedDevice)
{
    struct Case {
        std::optional<QString> name;
        std::optional<QString> mail;
        QString deviceId;
        QString shown;
    };
    const QString longId = QStringLiteral("device_0123456789abcdef"); // 23 characters
    // The mail is split at "@" and empty parts are skipped, so "@@example.com" gives "Example.com"
    // and "@@@" falls through to the device. Capitals start at a space but not at a dot: "Ann.o".
    const QList<Case> cases{
        {QString("Bo"), QString("ann@example.com"), longId, "Bo"},
        {QString(""), QString("ann@example.com"), longId, "Ann"},
        {std::nullopt, QString("ANN@example.com"), longId, "Ann"},
        {std::nullopt, QString("mary ANN.o@x.org"), longId, "Mary Ann.o"},
        {std::nullopt, QString("@@example.com"), longId, "Example.com"},
        {std::nullopt, QString("@@@"), longId, QString("device") + QChar(0x2026) + "cdef"},
        {std::nullopt, QString(""), longId, QString("device") + QChar(0x2026) + "cdef"},
        {std::nullopt, std::nullopt, "device_01234", "device_01234"},   // 12 characters
        {std::nullopt, std::nullopt, "device_012345", QString("device") + QChar(0x2026) + "2345"}, // 13
    };
    for (const Case &c : cases) {
        const OnlineUser user{c.deviceId, "u", c.name, c.mail, 0};
        EXPECT_EQ(user.displayName(), c.shown) << c.mail.value_or("-").toStdString();
    }
    // 6 characters, the ellipsis and the last 4 make 11. Shortening starts at 13 characters; 12
    // stay whole.
    EXPECT_EQ(OnlineUser({longId, "u", std::nullopt, std::nullopt, 0}).displayName().size(), 11);
}

TEST(OnlineUser, JsonFormLeavesOutAbsentNamesAndRoundTrips)
{
    const OnlineUser bare{"d1", "u1", std::nullopt, std::nullopt, 0};
    EXPECT_EQ(bare.toJson(), (QJsonObject{{"deviceId", "d1"}, {"userId", "u1"}, {"lastSeen", 0}}));
    const OnlineUser full{"d2", "u2", QString("Ann"), QString("ann@x.org"), 1734170000123LL};
    EXPECT_EQ(OnlineUser::fromJson(full.toJson()), full);
    EXPECT_EQ(OnlineUser::fromJson(bare.toJson()), bare);

    // The record's own form is strict, unlike the online list.
    EXPECT_FALSE(OnlineUser::fromJson({{"deviceId", "d"}, {"userId", "u"}}));
    EXPECT_FALSE(OnlineUser::fromJson({{"deviceId", "d"}, {"userId", "u"}, {"lastSeen", "5"}}));
    // An absent userName is fine, but one of the wrong type rejects the whole record.
    EXPECT_FALSE(OnlineUser::fromJson({{"deviceId", "d"}, {"userId", "u"}, {"lastSeen", 1}, {"userName", 3}}));
}
