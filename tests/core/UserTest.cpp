/*
 * Checks that User survives the trip to JSON and back and refuses incomplete input, and that
 * Config lists its Google scopes in a fixed order.
 */
#include "CoreTestPrinters.h"
#include "core/Config.h"
#include "core/User.h"
#include "support/TestUtil.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

TEST(User, RoundTripsThroughItsFiveKeys)
{
    const User u{"uid1", "a@b.c", "tok", "refresh", "3600"};
    const QJsonObject json = u.toJson();
    // QJsonObject returns its keys sorted, so this list is alphabetical and not in the order of
    // the fields.
    EXPECT_EQ(json.keys(), (QStringList{"email", "expiresIn", "idToken", "localId", "refreshToken"}));
    const auto back = User::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->localId, "uid1");
    EXPECT_EQ(back->expiresIn, "3600");
}

TEST(User, DecodingFailsWholeOnMissingOrNonStringKeys)
{
    const QJsonObject good{{"localId", "u"}, {"email", "e"}, {"idToken", "i"}, {"refreshToken", "r"},
        {"expiresIn", "3600"}, {"extra", 1}};
    // An unknown key does no harm; only the five known ones are looked at.
    EXPECT_TRUE(User::fromJson(good));

    QJsonObject numeric = good;
    // The number 3600 is not turned into the string "3600"; decoding fails and the error names the
    // key.
    numeric["expiresIn"] = 3600;
    QString error;
    EXPECT_FALSE(User::fromJson(numeric, &error));
    EXPECT_TRUE(error.contains("expiresIn"));

    QJsonObject missing = good;
    missing.remove("email");
    EXPECT_FALSE(User::fromJson(missing, &error));
    EXPECT_TRUE(error.contains("email"));
}

TEST(Config, GoogleScopesListTheFiveServicesInOrder)
{
    QStringList ids, scopes;
    for (const GoogleScope &s : Config::googleScopes()) {
        ids << s.id;
        scopes << s.scope;
    }
    EXPECT_EQ(ids, (QStringList{"calendar", "gmail", "youtube", "drive", "contacts"}));
    // The checks by index rely on the order above: 1 is gmail, 3 is drive.
    EXPECT_EQ(scopes[1], "https://www.googleapis.com/auth/gmail.modify");
    EXPECT_EQ(Config::googleScopes()[3].description, "View your files");
}
