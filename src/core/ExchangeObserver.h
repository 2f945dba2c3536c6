#pragma once

#include <QUrl>

#include <functional>

// Hears of the end of every HTTP exchange (answered, failed, timed out or cancelled), on the
// network thread just before the exchange's own end handler runs there, so nothing the end sets
// off comes before it. Lets a test wait for one exchange rather than for a quiet moment. Without a
// listener an exchange's end costs one atomic load.
class ExchangeObserver {
public:
    using Ended = std::function<void(const QUrl &url)>;

    // Replaces the listener; an empty one hears nothing. Meant to be called rarely: every listener
    // set is kept until the process ends.
    static void setEnded(Ended listener);
    static void notifyEnded(const QUrl &url);
};
