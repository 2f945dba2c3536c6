/*
 * Drives LocationService through a fake provider, so a test decides when access, a position, a
 * failure or a place name arrives. A fetch sends requestLocation to the provider, a delivered
 * position starts a geocode, and the geocode's answer ends in the completion and the stored
 * preferences. The fixture installs its own UserDefaults as the standard one and reads there what
 * the service stored. The last test goes without the fixture and feeds geocoder JSON straight to
 * QtLocationProvider.
 */
#include "core/CoreTestPrinters.h"
#include "platform/LocationService.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "platform/QtLocationProvider.h"
#include "support/FakeLocationProvider.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {
using Authorization = LocationProvider::Authorization;

// The optionals are empty both before the callback and after an answer of nothing; the count tells
// these apart and shows a callback that ran twice.
struct Answer {
    int calls = 0;
    std::optional<QString> location, city, country;
};

class LocationServiceTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::setStandard(&defaults); }
    // Runs before the members are destroyed, so the standard pointer is reset while the defaults
    // it points to still exist.
    void TearDown() override { UserDefaults::setStandard(nullptr); }

    // The callback writes through a reference: the Answer has to outlive the fetch it is passed
    // to.
    LocationService::Completion record(Answer &a)
    {
        return [&a](std::optional<QString> l, std::optional<QString> c, std::optional<QString> k) {
            ++a.calls;
            a.location = l;
            a.city = c;
            a.country = k;
        };
    }

    UserDefaults defaults;
    FakeLocationProvider provider;
    // Declared after the provider whose address it takes, so the fake is built first and destroyed
    // last.
    LocationService service{&provider};
    const QGeoCoordinate here{45.76, 4.84};
};
} // namespace

TEST_F(LocationServiceTest, PlaceNamesMakeTheLocationText)
{
    struct Case {
        const char *name;
        Placemark place;
        const char *location;
        const char *city;
    };
    // Empty parts are left out of the text, and a region equal to the city is named once: Berlin,
    // Berlin, Germany becomes "Berlin, Germany". Without a locality the region serves as the city,
    // as for Bavaria.
    const Case cases[] = {
        {"all three", {"Lyon", "Auvergne-Rhône-Alpes", "France"}, "Lyon, Auvergne-Rhône-Alpes, France", "Lyon"},
        {"no locality", {"", "Bavaria", "Germany"}, "Bavaria, Germany", "Bavaria"},
        {"country only", {"", "", "Iceland"}, "Iceland", ""},
        {"region equals city", {"Berlin", "Berlin", "Germany"}, "Berlin, Germany", "Berlin"},
    };
    // With no location stored, the grant itself already starts a fetch; the first case must still
    // end in one geocode and one callback.
    provider.setAuthorization(Authorization::authorized);
    for (const Case &c : cases) {
        Answer a;
        service.fetchLocation(record(a));
        EXPECT_TRUE(service.isUpdating());
        provider.deliverLocation(here);
        ASSERT_EQ(provider.pendingGeocodes(), 1) << c.name;
        provider.answerGeocode(c.place);
        EXPECT_EQ(a.calls, 1) << c.name;
        EXPECT_EQ(a.location, QString::fromUtf8(c.location)) << c.name;
        // For the country alone the city is a present but empty string; an empty optional would
        // fail here.
        EXPECT_EQ(a.city, QString::fromUtf8(c.city)) << c.name;
        EXPECT_EQ(defaults.stringForKey(UserPreferences::userLocationKey), QString::fromUtf8(c.location)) << c.name;
        EXPECT_EQ(defaults.stringForKey(UserPreferences::userCountryKey), c.place.country);
        // The time zone is the system's own, not one worked out from the coordinate.
        EXPECT_EQ(defaults.stringForKey(UserPreferences::userTimezoneKey), QString(QTimeZone::systemTimeZoneId()));
    }
}

TEST_F(LocationServiceTest, NotAuthorisedAnswersAtOnceWithNothing)
{
    // The fake keeps its initial authorization. The callback has to run before fetchLocation
    // returns, as nothing here would trigger it later.
    Answer a;
    service.fetchLocation(record(a));
    EXPECT_EQ(a.calls, 1);
    EXPECT_FALSE(a.location);
    EXPECT_EQ(service.lastFailure(), "Location access is not allowed");
    EXPECT_FALSE(provider.calls().contains("requestLocation"));
}

TEST_F(LocationServiceTest, FailuresAndMissingPlacesAnswerNothingAndStoreNothing)
{
    provider.setAuthorization(Authorization::authorized);
    defaults.setString(UserPreferences::userCityKey, "Old");
    Answer failed;
    service.fetchLocation(record(failed));
    provider.fail("No location could be found in time");
    EXPECT_EQ(failed.calls, 1);
    EXPECT_FALSE(failed.location);
    EXPECT_FALSE(service.isUpdating());
    // Why is kept for whoever shows the outcome.
    EXPECT_EQ(service.lastFailure(), "No location could be found in time");

    // A second fetch after the failure shows that the service can be used again. This time a
    // position arrives but has no name, which replaces the earlier failure text.
    Answer noPlace;
    service.fetchLocation(record(noPlace));
    provider.deliverLocation(here);
    provider.answerGeocode(std::nullopt);
    EXPECT_EQ(noPlace.calls, 1);
    EXPECT_FALSE(noPlace.city);
    EXPECT_EQ(defaults.stringForKey(UserPreferences::userCityKey), "Old");
    EXPECT_EQ(service.lastFailure(), "No place could be named for the position found");
}

TEST_F(LocationServiceTest, LateFixesAreIgnoredAndOnlyTheNewestCallbackAnswers)
{
    defaults.setString(UserPreferences::userLocationKey, "Bergen, Norway"); // no fetch on authorisation
    provider.setAuthorization(Authorization::authorized);
    provider.deliverLocation(here); // nothing asked for
    EXPECT_EQ(provider.pendingGeocodes(), 0);

    Answer first, second;
    service.fetchLocation(record(first));
    // The second fetch takes the place of the first callback, which is then not called at all, not
    // even with nothing.
    service.fetchLocation(record(second));
    provider.deliverLocation(here);
    provider.deliverLocation(here); // duplicate delivery
    EXPECT_EQ(provider.pendingGeocodes(), 1);
    provider.answerGeocode(Placemark{"Oslo", "Oslo", "Norway"});
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.location, "Oslo, Norway");
}

TEST_F(LocationServiceTest, GrantingAccessFetchesOnlyWhenNoLocationIsStored)
{
    defaults.setString(UserPreferences::userLocationKey, "Paris, France");
    provider.setAuthorization(Authorization::authorized);
    EXPECT_FALSE(provider.calls().contains("requestLocation"));

    defaults.removeObject(UserPreferences::userLocationKey);
    // Repeats the state already set; the service still looks at the stored location again, and now
    // finds none.
    provider.setAuthorization(Authorization::authorized);
    EXPECT_EQ(provider.calls().count("requestLocation"), 1);
}

TEST(QtLocationProvider, ReadsPlaceNamesFromAGeocoderReply)
{
    const auto place = QtLocationProvider::placemarkFromReply(
        R"({"address":{"town":"Annecy","state":"Auvergne-Rhône-Alpes","country":"France"}})");
    ASSERT_TRUE(place);
    EXPECT_EQ(place->locality, "Annecy");
    EXPECT_EQ(place->administrativeArea, QString::fromUtf8("Auvergne-Rhône-Alpes"));
    EXPECT_EQ(place->country, "France");
    // A reply without an address gives no placemark, the same empty answer a failed geocode hands
    // the service above.
    EXPECT_FALSE(QtLocationProvider::placemarkFromReply(R"({"error":"Unable to geocode"})"));
}
