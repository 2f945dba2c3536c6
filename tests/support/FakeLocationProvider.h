#pragma once

#include "platform/LocationProvider.h"

#include <QStringList>

// A location provider driven by the test: it records requests and delivers fixes, errors,
// authorisation changes and geocoding answers only when told to.
class FakeLocationProvider : public LocationProvider {
public:
    Authorization authorizationStatus() const override { return m_status; }
    void requestWhenInUseAuthorization() override { m_calls << "requestWhenInUseAuthorization"; }
    void requestLocation() override { m_calls << "requestLocation"; }
    void reverseGeocode(const QGeoCoordinate &coordinate, GeocodeCompletion completion) override;

    // Changes the status and tells the delegate, as the desktop does.
    void setAuthorization(Authorization status);
    void deliverLocation(const QGeoCoordinate &coordinate);
    void fail(const QString &error);
    // Answers the oldest pending geocoding request.
    void answerGeocode(const std::optional<Placemark> &place);

    QStringList calls() const { return m_calls; }
    int pendingGeocodes() const { return int(m_geocodes.size()); }
    QList<QGeoCoordinate> geocodedCoordinates() const { return m_geocoded; }

private:
    Authorization m_status = Authorization::notDetermined;
    QStringList m_calls;
    QList<GeocodeCompletion> m_geocodes;
    QList<QGeoCoordinate> m_geocoded;
};
