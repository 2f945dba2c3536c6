#pragma once

#include <QGeoCoordinate>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Place names for a position, as reverse geocoding gives them.
struct Placemark {
    QString locality;
    QString administrativeArea;
    QString country;
};

// The desktop's location service: one fix of about a kilometre, reverse geocoding and the
// authorisation state. Answers arrive through the delegate on the main thread.
class LocationProvider {
public:
    enum class Authorization { notDetermined, denied, authorized };
    struct Delegate {
        std::function<void(const QList<QGeoCoordinate> &)> didUpdateLocations;
        std::function<void(const QString &error)> didFailWithError;
        std::function<void()> didChangeAuthorization;
    };
    using GeocodeCompletion = std::function<void(const std::optional<Placemark> &)>;

    virtual ~LocationProvider() = default;

    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }

    virtual Authorization authorizationStatus() const = 0;
    virtual void requestWhenInUseAuthorization() = 0;
    // One location; answered by didUpdateLocations or didFailWithError.
    virtual void requestLocation() = 0;
    // The completion runs once on the main thread; nullopt when no place is known.
    virtual void reverseGeocode(const QGeoCoordinate &coordinate, GeocodeCompletion completion) = 0;

    static LocationProvider &shared();
    // Replaces the shared provider (tests); nullptr restores the Qt Positioning one.
    static void setShared(LocationProvider *provider);

protected:
    Delegate m_delegate;
};
