/*
 * Builds the HTML pages that join a call through the Twilio Video SDK, with the checks and scripts
 * used around them. Loading a page is enough to join: its script calls connect(), which stores the
 * room in window.currentRoom, and the microphone, camera and leave scripts reach the call through
 * that variable. A failed join comes back the other way, as a posted message from which
 * joinFailure() takes the reason. Both page builders fill the fixed place holders first and the
 * token and room name last. Nothing is remembered here between calls.
 */
#include "calls/VideoCallPage.h"

namespace VideoCallPage {

// Decides from the address alone except for data: addresses, which also need the main frame and
// the typed kind. A data: address in a subframe, or one reached by a link, is therefore cancelled.
WebView::NavigationDecision navigationDecision(const WebView::Navigation &navigation)
{
    const QUrl &url = navigation.url;
    // The HTML a view loads itself arrives as a typed data: address in the main frame; a page cannot
    // start a navigation of that kind.
    const bool ownPage = navigation.isMainFrame && navigation.type == WebView::NavigationType::typed
        && url.scheme() == QLatin1String("data");
    return ownPage || url.isEmpty() || url.scheme() == QLatin1String("about") || url == baseURL
        ? WebView::NavigationDecision::allow
        : WebView::NavigationDecision::cancel;
}

// Separates "not a join failure" (nullopt) from "failed without a reason" (the fallback text), so
// a returned reason is never empty. "join-failed: Room not found" gives "Room not found";
// "join-failed:" followed by nothing or only spaces gives the fallback.
std::optional<QString> joinFailure(const QString &message)
{
    // The match is case-sensitive and only at the start, so a message that merely contains the
    // prefix further on is not a failure.
    if (!message.startsWith(joinFailedPrefix))
        return std::nullopt;
    const QString reason = message.mid(joinFailedPrefix.size()).trimmed();
    return reason.isEmpty() ? QStringLiteral("the call could not be joined") : reason;
}

// Works in one pass over the UTF-16 units, so a backslash added for one character is never escaped
// again by a later step. The result fits only between single quotes: a double quote passes
// unchanged. The script engine undoes the escapes, so the SDK receives the original value; "it's"
// is written as "it\'s" and read back as "it's".
QString escapeForScript(const QString &value)
{
    QString out;
    // Eight spare units cover a few escapes without reallocating; a value that needs more still
    // grows as usual.
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        switch (c.unicode()) {
        // Without this, a value ending in a backslash would escape the closing quote of the
        // literal, and the rest of the script would be read as part of the string.
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\'': out += QStringLiteral("\\'"); break;
        // A raw line break inside a single-quoted literal is a syntax error that would stop the
        // whole script, connect() included.
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        // Script engines older than ES2019 treat U+2028 and U+2029 as line ends too, with the same
        // effect as a raw LF.
        case 0x2028: out += QStringLiteral("\\u2028"); break;
        case 0x2029: out += QStringLiteral("\\u2029"); break;
        case '<': out += QStringLiteral("\\u003C"); break;
        // Both halves of a surrogate pair land here one after the other, so characters such as
        // emoji come through intact.
        default: out += c;
        }
    }
    return out;
}

namespace {
// Why joining failed, as the program tells the user: the SDK's own message, or, when its script
// never loaded (no network, a blocked address), that the call service could not be loaded rather
// than the script error that follows ("Twilio is not defined").
const QString kJoinFailureScript = QStringLiteral(
    "function joinFailureReason(error) {\n"
    "  if (typeof Twilio === 'undefined') return 'the call service could not be loaded';\n"
    "  return error && error.message ? error.message : String(error);\n"
    "}");

// The values go in last, each at its own place, so nothing in them is taken for a place holder.
QString withValues(QString html, const QString &token, const QString &roomName)
{
    // Both positions are taken before any value goes in, so a token containing "%ROOM%" cannot
    // attract the room name. The template must hold both place holders, with the token's first.
    const qsizetype tokenAt = html.indexOf(QStringLiteral("%TOKEN%"));
    const qsizetype roomAt = html.indexOf(QStringLiteral("%ROOM%"));
    // The lengths 6 and 7 are those of "%ROOM%" and "%TOKEN%". Replacing the later one leaves
    // tokenAt valid; the other way round, a 200-character token would push the room's place 193
    // characters beyond roomAt.
    html.replace(roomAt, 6, escapeForScript(roomName)); // the later one first
    html.replace(tokenAt, 7, escapeForScript(token));
    return html;
}
} // namespace

// Every value is fixed when the page is written, so another room, token or mode needs a new page.
// With audioOnly the page requests no camera, ignores remote video tracks and shows an avatar for
// the participant.
QString createVideoHTML(const QString &token, const QString &roomName, bool audioOnly)
{
    // The SDK element stands in the head without async or defer, so it has loaded or failed before
    // connect() runs, and an undefined Twilio means it failed. Participants already in the room
    // and those who come later both pass through handleParticipant(), which attaches the tracks
    // already subscribed and listens for the rest. Audio elements go into the body, not into
    // #remote-video, because clearing that box for a new picture would otherwise remove the sound
    // as well.
    QString html = QStringLiteral(R"HTML(<!DOCTYPE html>
<html>
<head>
<meta charset="UTF-8">
<style>
* { margin: 0; padding: 0; box-sizing: border-box; }
html, body { width: 100%; height: 100%; background: #141414; overflow: hidden; font-family: -apple-system, BlinkMacSystemFont, sans-serif; }
.container { width: 100%; height: 100%; display: flex; align-items: center; justify-content: center; position: relative; }
#remote-video { width: 100%; height: 100%; display: flex; align-items: center; justify-content: center; background: #1a1a1a; }
#remote-video video { width: 100%; height: 100%; object-fit: cover; }
#local-video { position: absolute; bottom: 16px; right: 16px; width: 180px; height: 135px; background: #333; border-radius: 12px; border: 2px solid rgba(255,255,255,0.2); box-shadow: 0 4px 24px rgba(0,0,0,0.5); overflow: hidden; }
#local-video video { width: 100%; height: 100%; object-fit: cover; transform: scaleX(-1); }
.status-pill { position: absolute; top: 50%; left: 50%; transform: translate(-50%, -50%); color: white; font-size: 16px; background: rgba(0,0,0,0.6); padding: 10px 24px; border-radius: 24px; transition: opacity 0.4s; }
.audio-avatar { width: 120px; height: 120px; border-radius: 50%; background: linear-gradient(135deg, #4285f4, #34a853); display: flex; align-items: center; justify-content: center; font-size: 48px; color: white; box-shadow: 0 8px 32px rgba(66,133,244,0.3); animation: pulse 2s ease-in-out infinite; }
@keyframes pulse { 0%, 100% { transform: scale(1); box-shadow: 0 8px 32px rgba(66,133,244,0.3); } 50% { transform: scale(1.05); box-shadow: 0 12px 48px rgba(66,133,244,0.5); } }
.waiting { color: #aaa; text-align: center; font-size: 18px; }
.waiting .emoji { font-size: 56px; margin-bottom: 16px; }
</style>
<script src="%SDK%"></script>
</head>
<body>
<div class="container">
<div id="remote-video"><div class="waiting"><div class="emoji">%EMOJI%</div><div>Waiting for participant…</div></div></div>
<div id="local-video"%LOCALSTYLE%></div>
<div id="status" class="status-pill">Connecting…</div>
</div>
<script>
const token = '%TOKEN%';
const roomName = '%ROOM%';
const audioOnly = %AUDIOONLY%;
function setStatus(text) { document.getElementById('status').textContent = text; }
%JOINFAILURE%
function fadeStatus() { document.getElementById('status').style.opacity = '0'; }
function showStatus() { document.getElementById('status').style.opacity = '1'; }
async function connect() {
  setStatus('Joining room…');
  try {
    const options = { name: roomName, audio: true, video: audioOnly ? false : { width: 1280, height: 720 } };
    const room = await Twilio.Video.connect(token, options);
    window.currentRoom = room;
    setStatus('Connected');
    if (!audioOnly) {
      room.localParticipant.videoTracks.forEach(function (publication) {
        if (publication.track) document.getElementById('local-video').appendChild(publication.track.attach());
      });
    }
    room.participants.forEach(handleParticipant);
    room.on('participantConnected', function (participant) {
      setStatus('In call');
      handleParticipant(participant);
      setTimeout(fadeStatus, 2000);
    });
    room.on('participantDisconnected', function () {
      setStatus('Participant left');
      showStatus();
      const remote = document.getElementById('remote-video');
      remote.innerHTML = '';
      const waiting = document.createElement('div');
      waiting.className = 'waiting';
      waiting.innerHTML = '<div class="emoji">👋</div><div>Participant left</div>';
      remote.appendChild(waiting);
    });
    room.on('disconnected', function () {
      setStatus('Call ended');
      showStatus();
    });
    setTimeout(fadeStatus, 3000);
  } catch (error) {
    console.error('Twilio error:', error);
    const reason = joinFailureReason(error);
    // Nobody is waited for any more, nor shown: only the failure stays on the page.
    document.getElementById('remote-video').innerHTML = '';
    document.getElementById('local-video').style.display = 'none';
    setStatus(typeof Twilio === 'undefined' ? 'The call service could not be loaded' : 'Error: ' + reason);
    showStatus();
    document.getElementById('status').style.background = 'rgba(239,68,68,0.8)';
    if (window.quovell) window.quovell.post('join-failed:' + reason);
  }
}
function handleParticipant(participant) {
  const remote = document.getElementById('remote-video');
  remote.innerHTML = '';
  if (audioOnly) {
    const avatar = document.createElement('div');
    avatar.className = 'audio-avatar';
    avatar.textContent = '🎙';
    remote.appendChild(avatar);
  }
  participant.tracks.forEach(function (publication) {
    if (publication.isSubscribed && publication.track) attachTrack(publication.track);
  });
  participant.on('trackSubscribed', attachTrack);
  participant.on('trackUnsubscribed', function (track) {
    track.detach().forEach(function (element) { element.remove(); });
  });
}
function attachTrack(track) {
  if (track.kind === 'video') {
    if (audioOnly) return;
    const remote = document.getElementById('remote-video');
    remote.innerHTML = '';
    remote.appendChild(track.attach());
  } else if (track.kind === 'audio') {
    document.body.appendChild(track.attach());
  }
}
connect();
</script>
</body>
</html>
)HTML");
    // These replacements act on every occurrence in the text, so they must run before the token
    // and room name are in it; afterwards a room called "%EMOJI%" would be rewritten.
    html.replace(QStringLiteral("%SDK%"), sdkURL);
    html.replace(QStringLiteral("%EMOJI%"), audioOnly ? QStringLiteral("🎙") : QStringLiteral("📞"));
    // The value starts with a space because the place holder directly follows the closing quote of
    // the id attribute.
    html.replace(QStringLiteral("%LOCALSTYLE%"), audioOnly ? QStringLiteral(" style=\"display:none\"") : QString());
    // Goes in without quotes to become a script boolean; the string 'false' would count as true
    // and turn every call into an audio call.
    html.replace(QStringLiteral("%AUDIOONLY%"), audioOnly ? QStringLiteral("true") : QStringLiteral("false"));
    html.replace(QStringLiteral("%JOINFAILURE%"), kJoinFailureScript);
    return withValues(html, token, roomName);
}

// Always a video call, at 640 by 480 and 24 frames a second to suit the small view. It has no
// status line: waiting, the end of the call and failures are all shown in the remote box by
// showWaiting().
QString createCompactVideoHTML(const QString &token, const QString &roomName)
{
    // The :empty rule hides the local preview until a camera track is attached to it, so the div
    // must stay without any content, even a space. On a failed join the page shows a short text,
    // while the detailed reason goes only into the posted message.
    QString html = QStringLiteral(R"HTML(<!DOCTYPE html>
<html>
<head>
<meta charset="UTF-8">
<style>
* { margin: 0; padding: 0; box-sizing: border-box; }
html, body { width: 100%; height: 100%; background: linear-gradient(135deg, #1a1a2e 0%, #16213e 100%); overflow: hidden; font-family: -apple-system, BlinkMacSystemFont, 'SF Pro Display', sans-serif; }
.container { width: 100%; height: 100%; display: flex; align-items: center; justify-content: center; position: relative; }
#remote-video { width: 100%; height: 100%; display: flex; align-items: center; justify-content: center; background: linear-gradient(135deg, #1a1a2e 0%, #16213e 100%); }
#remote-video video { width: 100%; height: 100%; object-fit: contain; border-radius: 8px; }
#local-video { position: absolute; bottom: 12px; right: 12px; width: 90px; height: 68px; background: rgba(0,0,0,0.5); border-radius: 10px; border: 2px solid rgba(255,255,255,0.2); box-shadow: 0 4px 12px rgba(0,0,0,0.3); overflow: hidden; }
#local-video:empty { display: none; }
#local-video video { width: 100%; height: 100%; object-fit: cover; transform: scaleX(-1); }
.waiting { color: rgba(255,255,255,0.9); text-align: center; font-size: 13px; font-weight: 500; padding: 0 12px; }
.waiting .emoji { font-size: 36px; margin-bottom: 8px; animation: pulse 2s ease-in-out infinite; }
@keyframes pulse { 0%, 100% { transform: scale(1); opacity: 1; } 50% { transform: scale(1.1); opacity: 0.8; } }
</style>
<script src="%SDK%"></script>
</head>
<body>
<div class="container">
<div id="remote-video"><div class="waiting"><div class="emoji">📞</div><div>Connecting...</div></div></div>
<div id="local-video"></div>
</div>
<script>
const token = '%TOKEN%';
const roomName = '%ROOM%';
%JOINFAILURE%
function showWaiting(emoji, text) {
  const remote = document.getElementById('remote-video');
  remote.innerHTML = '';
  const waiting = document.createElement('div');
  waiting.className = 'waiting';
  const e = document.createElement('div');
  e.className = 'emoji';
  e.textContent = emoji;
  const t = document.createElement('div');
  t.textContent = text;
  waiting.appendChild(e);
  waiting.appendChild(t);
  remote.appendChild(waiting);
}
async function connect() {
  try {
    const room = await Twilio.Video.connect(token, { name: roomName, audio: true, video: { width: 640, height: 480, frameRate: 24 } });
    window.currentRoom = room;
    room.localParticipant.videoTracks.forEach(function (publication) {
      if (publication.track) document.getElementById('local-video').appendChild(publication.track.attach());
    });
    room.participants.forEach(handleParticipant);
    room.on('participantConnected', handleParticipant);
    room.on('participantDisconnected', function () { showWaiting('👋', 'Call ended'); });
  } catch (error) {
    console.error('Connection error:', error);
    showWaiting('⚠️', typeof Twilio === 'undefined' ? 'The call service could not be loaded' : 'Connection failed');
    if (window.quovell) window.quovell.post('join-failed:' + joinFailureReason(error));
  }
}
function handleParticipant(participant) {
  document.getElementById('remote-video').innerHTML = '';
  participant.tracks.forEach(function (publication) {
    if (publication.isSubscribed && publication.track) attachTrack(publication.track);
  });
  participant.on('trackSubscribed', attachTrack);
  participant.on('trackUnsubscribed', function (track) {
    track.detach().forEach(function (element) { element.remove(); });
  });
}
function attachTrack(track) {
  if (track.kind === 'video') document.getElementById('remote-video').appendChild(track.attach());
  else if (track.kind === 'audio') document.body.appendChild(track.attach());
}
connect();
</script>
</body>
</html>
)HTML");
    // Only these two fixed place holders exist here; the emoji and the video settings are written
    // directly in the template.
    html.replace(QStringLiteral("%SDK%"), sdkURL);
    html.replace(QStringLiteral("%JOINFAILURE%"), kJoinFailureScript);
    return withValues(html, token, roomName);
}

namespace {
// Gives tracksScript("audioTracks", false) as a loop calling enable(false) on each local audio
// track. The name goes in unescaped as a property of localParticipant, so it must be a fixed name
// from this code, never outside text.
QString tracksScript(const char *tracks, bool enabled)
{
    // currentRoom is set only once the join has succeeded; run earlier, the script does nothing
    // and the choice is not remembered. The p.track test skips publications that have no track.
    return QStringLiteral("if (window.currentRoom) { window.currentRoom.localParticipant.%1.forEach(function (p) { "
                          "if (p.track) p.track.enable(%2); }); }")
        .arg(QLatin1String(tracks), enabled ? QStringLiteral("true") : QStringLiteral("false"));
}
} // namespace

// Acts on the local participant only, so what the others send is still heard.
QString microphoneScript(bool enabled)
{
    return tracksScript("audioTracks", enabled);
}

// On an audio-only page there are no local video tracks, so the loop runs over nothing.
QString cameraScript(bool enabled)
{
    return tracksScript("videoTracks", enabled);
}

// Does nothing while no room has been joined. On the full page the room's disconnected event then
// shows "Call ended".
QString leaveScript()
{
    return QStringLiteral("if(window.currentRoom) window.currentRoom.disconnect();");
}

} // namespace VideoCallPage
