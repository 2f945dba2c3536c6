/*
 * Records requests and queues geocoding completions until the test answers them, oldest first.
 */
#include "support/FakeLocationProvider.h"

void FakeLocationProvider::reverseGeocode(const QGeoCoordinate &coordinate, GeocodeCompletion completion)
{
    m_calls << "reverseGeocode";
    m_geocoded << coordinate;
    m_geocodes << std::move(completion);
}

void FakeLocationProvider::setAuthorization(Authorization status)
{
    // Stored before the delegate runs, so a callback that asks authorizationStatus() gets the new
    // value.
    m_status = status;
    if (m_delegate.didChangeAuthorization)
        m_delegate.didChangeAuthorization();
}

void FakeLocationProvider::deliverLocation(const QGeoCoordinate &coordinate)
{
    if (m_delegate.didUpdateLocations)
        m_delegate.didUpdateLocations({coordinate});
}

void FakeLocationProvider::fail(const QString &error)
{
    if (m_delegate.didFailWithError)
        m_delegate.didFailWithError(error);
}

void FakeLocationProvider::answerGeocode(const std::optional<Placemark> &place)
{
    if (m_geocodes.isEmpty())
        return;
    // Taken off the queue before the call, so a completion may start another geocoding request.
    GeocodeCompletion completion = m_geocodes.takeFirst();
    completion(place);
}
