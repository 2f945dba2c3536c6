#pragma once

#include "platform/WebView.h"

#include <QString>
#include <QUrl>

#include <optional>

// The web page that carries a call's media, written for each call, and the short scripts that
// steer it once loaded. Token and room name go into the page's script as single-quoted string
// contents, escaped so that no value can end the literal or the script element.
namespace VideoCallPage {

// Every page, and the blank page after a call, is loaded with this base address; the media
// permissions are granted to its origin only.
inline const QUrl baseURL = QUrl(QStringLiteral("https://localhost/"));
inline const QString sdkURL = QStringLiteral("https://sdk.twilio.com/js/video/releases/2.28.1/twilio-video.min.js");

// What a call page posts (WebView::pageMessage) when it cannot join its room: this prefix and the reason.
inline const QString joinFailedPrefix = QStringLiteral("join-failed:");
// The reason of a join-failure message; nothing for any other message.
std::optional<QString> joinFailure(const QString &message);

// The call views' navigation policy: their own pages load, nothing else does.
WebView::NavigationDecision navigationDecision(const WebView::Navigation &navigation);

// Backslash, quote, LF, CR, U+2028, U+2029 as backslash escapes and "<" as \u003C.
QString escapeForScript(const QString &value);

// The calls tab's page (video or audio-only).
QString createVideoHTML(const QString &token, const QString &roomName, bool audioOnly);
// The compact page of the call view on the Home screen.
QString createCompactVideoHTML(const QString &token, const QString &roomName);

// `enabled` false mutes the microphone / turns the camera off.
QString microphoneScript(bool enabled);
QString cameraScript(bool enabled);
QString leaveScript();

} // namespace VideoCallPage
