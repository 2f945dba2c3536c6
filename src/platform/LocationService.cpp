/*
 * Turns one location request into a stored and reported place name. fetchLocation asks the
 * provider, the position arrives in didUpdateLocations and is reverse geocoded there, and finish
 * ends good and failed lookups alike by running the one waiting completion. A granted
 * authorisation starts a lookup by itself while no place is stored.
 */
#include "platform/LocationService.h"

#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "platform/LocationProvider.h"

#include <QTimeZone>

#include <cstdio>

namespace {
void print(const QString &line)
{
    std::fputs((line + '\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}
} // namespace

LocationService &LocationService::shared()
{
    static LocationService service;
    return service;
}

LocationService::LocationService(LocationProvider *provider)
    : m_provider(provider ? provider : &LocationProvider::shared())
{
    // The provider can outlive this service, so its callbacks hold a weak pointer and check it
    // before they touch this.
    std::weak_ptr<bool> alive = m_alive;
    m_provider->setDelegate({
        [this, alive](const QList<QGeoCoordinate> &l) {
            if (alive.lock())
                didUpdateLocations(l);
        },
        [this, alive](const QString &e) {
            if (alive.lock())
                didFailWithError(e);
        },
        [this, alive] {
            if (alive.lock())
                didChangeAuthorization();
        },
    });
}

LocationService::~LocationService()
{
    // This stops the delegate's answers only; a geocoding completion still under way is stopped by
    // its own check of alive.
    m_provider->setDelegate({});
}

void LocationService::fetchLocation(Completion completion)
{
    if (m_provider->authorizationStatus() != LocationProvider::Authorization::authorized) {
        m_lastFailure = QStringLiteral("Location access is not allowed");
        if (completion)
            completion(std::nullopt, std::nullopt, std::nullopt);
        return;
    }
    m_lastFailure.clear();
    m_locationCompletion = std::move(completion);
    m_isUpdating = true;
    m_provider->requestLocation();
}

void LocationService::didUpdateLocations(const QList<QGeoCoordinate> &locations)
{
    // Only the first position after a request is used. The flag is cleared before geocoding
    // starts, so isUpdating() is already false while the place name is still awaited.
    if (!m_isUpdating || locations.isEmpty())
        return;
    m_isUpdating = false;
    std::weak_ptr<bool> alive = m_alive;
    m_provider->reverseGeocode(locations.first(), [this, alive](const std::optional<Placemark> &place) {
        if (!alive.lock())
            return;
        if (!place) {
            m_lastFailure = QStringLiteral("No place could be named for the position found");
            finish(std::nullopt, std::nullopt, std::nullopt);
            return;
        }
        // A place without a locality takes the region as its city. With region "Berlin" and
        // country "Germany" the city is "Berlin" too, the equal region is left out, and the result
        // is "Berlin, Germany".
        const QString city = !place->locality.isEmpty() ? place->locality : place->administrativeArea;
        const QString region = place->administrativeArea;
        QStringList parts;
        if (!city.isEmpty())
            parts << city;
        if (!region.isEmpty() && region != city)
            parts << region;
        if (!place->country.isEmpty())
            parts << place->country;
        const QString location = parts.join(", ");
        // The values are stored before finish runs, so the completion already finds the new place
        // in the preferences.
        UserDefaults &d = UserDefaults::standard();
        d.setString(UserPreferences::userLocationKey, location);
        d.setString(UserPreferences::userCityKey, city);
        d.setString(UserPreferences::userCountryKey, place->country);
        d.setString(UserPreferences::userTimezoneKey, QString::fromUtf8(QTimeZone::systemTimeZoneId()));
        finish(location, city, place->country);
    });
}

void LocationService::didFailWithError(const QString &error)
{
    print(QStringLiteral("❌ Location error: ") + error);
    m_isUpdating = false;
    m_lastFailure = error;
    finish(std::nullopt, std::nullopt, std::nullopt);
}

void LocationService::didChangeAuthorization()
{
    if (m_provider->authorizationStatus() != LocationProvider::Authorization::authorized)
        return;
    // A place stored earlier is kept; a change of authorisation alone does not look it up again.
    if (!UserDefaults::standard().stringForKey(UserPreferences::userLocationKey).isEmpty())
        return;
    fetchLocation([](std::optional<QString> location, std::optional<QString>, std::optional<QString>) {
        if (location)
            print(QStringLiteral("📍 Location updated: ") + *location);
    });
}

void LocationService::finish(std::optional<QString> location, std::optional<QString> city, std::optional<QString> country)
{
    // The completion is moved out and the member cleared before the call, so a completion that
    // calls fetchLocation again does not have its new callback wiped.
    Completion completion = std::move(m_locationCompletion);
    m_locationCompletion = nullptr;
    if (completion)
        completion(location, city, country);
}
