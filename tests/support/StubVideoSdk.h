#pragma once

#include "platform/WebView.h"
#include "support/FakeHttpPeer.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

// The video SDK of the call pages answered by a small stand-in (StubVideoSdk.js) from a loopback
// peer: the page's SDK address is redirected there. In the page, `Twilio.Video.connect` gives a
// room with the local tracks and the participants set here; `stubVideo.join(identity, kinds)` and
// `stubVideo.leave(identity)` steer it, `stubVideo.log` lists what the page did to it.
class StubVideoSdk {
public:
    StubVideoSdk();
    ~StubVideoSdk();
    StubVideoSdk(const StubVideoSdk &) = delete;
    StubVideoSdk &operator=(const StubVideoSdk &) = delete;

    // Options for a view whose pages get the stand-in for the SDK.
    WebView::Options options(WebView::Options base = {}) const;
    // Every view WebViewFactory makes from now on (until this object goes) is a real one with the
    // stand-in, whatever options its maker asks for.
    void installInFactory();

    // connect() fails with this message (empty: it succeeds).
    void rejectJoin(const QString &message);
    // The SDK address answers 404: the SDK global is missing.
    void setMissing(bool missing);
    // Already in the room when the page joins, tracks subscribed.
    void addParticipant(const QString &identity, const QStringList &kinds = {"audio", "video"});
    int scriptRequests() const;
    // What pages did to their rooms, as they told the server ("connect <room>", "disable
    // local-audio", "disconnect", …), in order of arrival; also from pages gone since.
    QStringList events() const;

    // The JSON value of a script expression in the page, or nothing when the page did not answer in
    // time. Written into the page's title on the way.
    static std::optional<QJsonValue> evaluate(WebView &view, const QString &expression, int timeoutMs);

private:
    FakeReply reply() const;

    FakeHttpPeer m_peer;
    mutable std::mutex m_mutex;
    QString m_rejectJoin;
    bool m_missing = false;
    QJsonArray m_participants;
    bool m_installed = false;
};
