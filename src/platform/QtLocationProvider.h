#pragma once

#include "platform/LocationProvider.h"

#include <QPointer>

class QGeoPositionInfoSource;

// Positions from Qt Positioning (GeoClue2 on the desktop); place names from a Nominatim-style
// reverse geocoder at Config::geocoderURL(). Authorised while a position source exists and has
// not refused access.
class QtLocationProvider : public LocationProvider {
public:
    QtLocationProvider();
    ~QtLocationProvider() override;

    Authorization authorizationStatus() const override;
    void requestWhenInUseAuthorization() override;
    void requestLocation() override;
    void reverseGeocode(const QGeoCoordinate &coordinate, GeocodeCompletion completion) override;

    // The place names of a Nominatim "/reverse" JSON reply; nullopt when it names no place.
    static std::optional<Placemark> placemarkFromReply(const QByteArray &json);

private:
    QGeoPositionInfoSource *source();

    QPointer<QGeoPositionInfoSource> m_source;
    bool m_triedSource = false;
    bool m_accessRefused = false;
};
