/*
 * Reports the device's position through the delegate's callbacks and turns coordinates into place
 * names over HTTP. The positioning methods go through source(), which creates the position source
 * on first use and wires its signals to the delegate. A refusal seen in an error is remembered in
 * m_accessRefused, which authorizationStatus() then reports as denied. Reverse geocoding needs no
 * position source; it sends a request and hands the parsed reply to its completion through
 * Dispatch::main.
 */
#include "platform/QtLocationProvider.h"

#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"

#include <QGeoPositionInfoSource>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

QtLocationProvider::QtLocationProvider() = default;

QtLocationProvider::~QtLocationProvider()
{
    // The source was created without a parent, so it is deleted here. That also drops the
    // connections whose lambdas capture this. If no source was ever made, the pointer is null and
    // the delete does nothing.
    delete m_source.data();
}

// Tries to create the source once only: m_triedSource is set before the attempt, so a system
// without one keeps returning null instead of trying again on each call.
QGeoPositionInfoSource *QtLocationProvider::source()
{
    if (!m_triedSource) {
        m_triedSource = true;
        m_source = QGeoPositionInfoSource::createDefaultSource(nullptr);
        if (m_source) {
            m_source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
            QObject::connect(m_source, &QGeoPositionInfoSource::positionUpdated, m_source,
                [this](const QGeoPositionInfo &info) {
                    if (m_delegate.didUpdateLocations)
                        m_delegate.didUpdateLocations({info.coordinate()});
                });
            QObject::connect(m_source, &QGeoPositionInfoSource::errorOccurred, m_source,
                [this](QGeoPositionInfoSource::Error error) {
                    // Worked out before the flag below is updated, so only the first access error
                    // announces a change of authorization. A second one finds m_accessRefused
                    // already true and reports just the failure.
                    const bool refusedNow = error == QGeoPositionInfoSource::AccessError && !m_accessRefused;
                    m_accessRefused |= error == QGeoPositionInfoSource::AccessError;
                    if (m_delegate.didFailWithError)
                        m_delegate.didFailWithError(error == QGeoPositionInfoSource::UpdateTimeoutError
                                ? QStringLiteral("No location could be found in time")
                                : QStringLiteral("The location service is not available"));
                    if (refusedNow && m_delegate.didChangeAuthorization)
                        m_delegate.didChangeAuthorization();
                });
        }
    }
    return m_source;
}

LocationProvider::Authorization QtLocationProvider::authorizationStatus() const
{
    // source() creates the source lazily and so is not const. Asking for the status can therefore
    // be what first creates it.
    auto *self = const_cast<QtLocationProvider *>(this);
    if (!self->source() || m_accessRefused)
        return Authorization::denied;
    return Authorization::authorized;
}

void QtLocationProvider::requestWhenInUseAuthorization()
{
    // The desktop asks the user itself (GeoClue's agent) on the first request.
    if (source() && m_delegate.didChangeAuthorization)
        Dispatch::main([this] { m_delegate.didChangeAuthorization(); });
}

void QtLocationProvider::requestLocation()
{
    if (QGeoPositionInfoSource *s = source()) {
        // The limit is in milliseconds: after 30 s without a position the source raises
        // UpdateTimeoutError, which the handler in source() turns into its own message.
        s->requestUpdate(30000);
        return;
    }
    Dispatch::main([this] {
        if (m_delegate.didFailWithError)
            m_delegate.didFailWithError(QStringLiteral("The location service is not available"));
    });
}

void QtLocationProvider::reverseGeocode(const QGeoCoordinate &coordinate, GeocodeCompletion completion)
{
    QUrl url = Config::join(Config::geocoderURL(), "/reverse");
    QUrlQuery query;
    query.addQueryItem("format", "jsonv2");
    // Four decimals, about 11 m of latitude, are sent: 52.520008 becomes "52.5200". The fixed 'f'
    // format also keeps small values out of exponent notation.
    query.addQueryItem("lat", QString::number(coordinate.latitude(), 'f', 4));
    query.addQueryItem("lon", QString::number(coordinate.longitude(), 'f', 4));
    query.addQueryItem("zoom", "10");
    url.setQuery(query);
    NetworkRequest request = NetworkRequest::get(url, 15);
    request.setHeader("User-Agent", "Quovell/0.1 (desktop assistant)");
    NetworkSession::shared().send(request, [completion](const NetworkResult &result) {
        // A failed request and a reply that names no place both give nullopt, so the completion
        // cannot tell them apart.
        const std::optional<Placemark> place = result.ok() ? placemarkFromReply(result.response.body) : std::nullopt;
        Dispatch::main([completion, place] { completion(place); });
    });
}

std::optional<Placemark> QtLocationProvider::placemarkFromReply(const QByteArray &json)
{
    // Malformed JSON, a missing address and an address of another type all end up as an empty
    // object here, so one check covers them.
    const QJsonObject address = QJsonDocument::fromJson(json).object().value("address").toObject();
    if (address.isEmpty())
        return std::nullopt;
    Placemark place;
    // The first non-empty key wins. An address with "town": "Bath" and no city gives an empty
    // string for city, then Bath, and stops; with none of the four, the locality stays empty.
    for (const char *key : {"city", "town", "village", "municipality"}) {
        place.locality = address.value(QLatin1String(key)).toString();
        if (!place.locality.isEmpty())
            break;
    }
    place.administrativeArea = address.value("state").toString();
    place.country = address.value("country").toString();
    if (place.locality.isEmpty() && place.administrativeArea.isEmpty() && place.country.isEmpty())
        return std::nullopt;
    return place;
}
