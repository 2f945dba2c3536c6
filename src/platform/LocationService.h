#pragma once

#include <QGeoCoordinate>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class LocationProvider;

// Finds the user's place once (about a kilometre is enough), stores place, city, country and time
// zone under the "vesk_user_" preference keys and tells the caller. Main thread only.
class LocationService {
public:
    using Completion = std::function<void(
        std::optional<QString> location, std::optional<QString> city, std::optional<QString> country)>;

    static LocationService &shared();
    // nullptr: LocationProvider::shared().
    explicit LocationService(LocationProvider *provider = nullptr);
    ~LocationService();

    LocationProvider &locationManager() const { return *m_provider; }
    // Answers at once with nothing unless authorised; a newer request replaces an unanswered callback.
    void fetchLocation(Completion completion);
    bool isUpdating() const { return m_isUpdating; }
    // Why the last lookup found no place, in words for the user; empty after one that found it.
    const QString &lastFailure() const { return m_lastFailure; }

    // The provider's answers.
    void didUpdateLocations(const QList<QGeoCoordinate> &locations);
    void didFailWithError(const QString &error);
    void didChangeAuthorization();

private:
    void finish(std::optional<QString> location, std::optional<QString> city, std::optional<QString> country);

    LocationProvider *m_provider;
    Completion m_locationCompletion;
    bool m_isUpdating = false;
    QString m_lastFailure;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
