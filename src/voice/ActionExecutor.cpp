/*
 * Carries out actions given as key/value maps: execute() picks a branch by the "type" text and
 * reports through a Completion, which may run after execute() has returned. System changes go to
 * SystemAutomation, while typed text, key presses and clipboard writes take turns in a PasteQueue
 * because they share the clipboard and the focused field. An optional StreamingRequest travels
 * with the queued work, so that a stop made during the wait still counts. Queued work holds plain
 * pointers to the automation and the queue, which must therefore outlive it.
 */
#include "voice/ActionExecutor.h"

#include "core/Dispatch.h"
#include "core/Logger.h"
#include "core/NotificationCenter.h"
#include "core/Scheduler.h"
#include "platform/SystemAutomation.h"
#include "platform/UserNotifications.h"
#include "platform/Workspace.h"
#include "voice/AppOpener.h"
#include "voice/CursorContext.h"
#include "voice/DeferredPaste.h"
#include "voice/GrowingText.h"
#include "voice/PasteQueue.h"
#include "voice/StreamingRequest.h"

#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <cstdio>

namespace {

const QString kSource = QStringLiteral("ActionExecutor");

void log(LogLevel level, const QString &message)
{
    Logger::shared().log(kSource, level, message);
}

// The value under key when it is text; a value of another type counts as absent.
std::optional<QString> textValue(const QVariantMap &action, const QString &key)
{
    const QVariant v = action.value(key);
    // A missing key yields an invalid QVariant and fails this test too. The number 5 under "text"
    // is reported as missing, not converted to "5".
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

// Collects the text entries of a list and skips the others: ["cmd", 1, "shift"] gives ["cmd",
// "shift"]. A missing key or a value that is no list gives an empty list.
QStringList textList(const QVariantMap &action, const QString &key)
{
    const QVariant v = action.value(key);
    QStringList out;
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : v.toList()) {
            if (item.typeId() == QMetaType::QString)
                out << item.toString();
        }
    }
    return out;
}

// Keys must be lower case, since resolveAppName lowers the name before it looks here. The table is
// built on the first call and shared afterwards.
const QHash<QString, QString> &appNameMappings()
{
    static const QHash<QString, QString> map{
        {"safari", "Safari"}, {"chrome", "Google Chrome"}, {"google chrome", "Google Chrome"},
        {"firefox", "Firefox"}, {"brave", "Brave Browser"}, {"arc", "Arc"}, {"edge", "Microsoft Edge"},
        {"mail", "Mail"}, {"messages", "Messages"}, {"imessage", "Messages"}, {"notes", "Notes"},
        {"calendar", "Calendar"}, {"photos", "Photos"}, {"music", "Music"}, {"spotify", "Spotify"},
        {"slack", "Slack"}, {"discord", "Discord"}, {"zoom", "zoom.us"}, {"terminal", "Terminal"},
        {"iterm", "iTerm"}, {"warp", "Warp"}, {"activity monitor", "Activity Monitor"}, {"vscode", "Visual Studio Code"},
        {"vs code", "Visual Studio Code"}, {"visual studio code", "Visual Studio Code"},
        {"code", "Visual Studio Code"}, {"cursor", "Cursor"}, {"xcode", "Xcode"},
        {"sublime text", "Sublime Text"}, {"notion", "Notion"}, {"obsidian", "Obsidian"}, {"bear", "Bear"},
        {"pages", "Pages"}, {"numbers", "Numbers"}, {"keynote", "Keynote"}, {"chatgpt", "ChatGPT"},
        {"chat gpt", "ChatGPT"}, {"telegram", "Telegram"}, {"whatsapp", "WhatsApp"}, {"signal", "Signal"},
        {"teams", "Microsoft Teams"}, {"facetime", "FaceTime"}, {"preview", "Preview"},
    };
    return map;
}

} // namespace

// Without an Accessibility there is no way to find the focused field, so type_text answers with a
// failure; the other actions do not need it.
ActionExecutor::ActionExecutor(SystemAutomation &automation, SafetyTier tier)
    : m_automation(automation)
    , m_pastes(PasteQueue::shared())
    , m_tier(tier)
{
}

ActionExecutor::ActionExecutor(SystemAutomation &automation, Accessibility &accessibility, SafetyTier tier)
    : ActionExecutor(automation, accessibility, PasteQueue::shared(), tier)
{
}

ActionExecutor::ActionExecutor(
    SystemAutomation &automation, Accessibility &accessibility, PasteQueue &pastes, SafetyTier tier)
    : m_automation(automation)
    , m_accessibility(&accessibility)
    , m_pastes(pastes)
    , m_tier(tier)
{
}

QString ActionExecutor::safetyTierRawValue(SafetyTier tier)
{
    return tier == SafetyTier::elevated ? QStringLiteral("elevated") : QStringLiteral("safe");
}

QString ActionExecutor::resolveAppName(const QString &name)
{
    // "VS Code" becomes "Visual Studio Code"; a name that is not in the table comes back
    // unchanged, with its own capitals.
    return appNameMappings().value(name.toLower(), name);
}

// Turns a key name into a keysym, ignoring case, or 0 when the name is unknown. "F5" finds "f5"
// and gives 0xffc2, while "f9" is not in the table and gives 0.
quint32 ActionExecutor::keyCodeFor(const QString &key)
{
    static const QHash<QString, quint32> named{
        {"return", 0xff0d}, {"enter", 0xff0d}, {"tab", 0xff09}, {"space", 0x20}, {"delete", 0xff08},
        {"escape", 0xff1b}, {"esc", 0xff1b}, {"up", 0xff52}, {"down", 0xff54}, {"left", 0xff51},
        {"right", 0xff53}, {"f1", 0xffbe}, {"f2", 0xffbf}, {"f3", 0xffc0}, {"f4", 0xffc1},
        {"f5", 0xffc2}, {"f6", 0xffc3}, {"f7", 0xffc4}, {"f8", 0xffc5},
    };
    const QString k = key.toLower();
    if (k.size() == 1) {
        const char16_t c = k.at(0).unicode();
        // k is already lower case, so "A" and "a" both give 0x61 and a capital needs the shift
        // modifier. Other single characters, such as a comma, go on to the table and end as 0.
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            return c; // Latin-1 keysyms equal their character
    }
    return named.value(k, 0);
}

// done may be empty, and request may be null for an action that belongs to no request; the checks
// for a stop or an overtaken field are then skipped. The lambdas below hold their own copy of done
// because queued work calls them after this method has returned.
void ActionExecutor::execute(const QVariantMap &action, Completion done, std::shared_ptr<StreamingRequest> request)
{
    // Every path answers done once; a failure the automation reports is logged on the way.
    auto finish = [done](const AutomationResult &result) {
        report(result);
        if (done)
            done(result);
    };
    // Failures already logged in their own words.
    auto answer = [done](const AutomationResult &result) {
        if (done)
            done(result);
    };
    const auto type = textValue(action, "type");
    if (!type) {
        std::fputs("⚠️ ActionExecutor: missing 'type' in action\n", stdout);
        std::fflush(stdout);
        answer(AutomationResult::failure(QStringLiteral("missing 'type' in action")));
        return;
    }
    log(LogLevel::info, "Executing action: " + *type);
    const QString &t = *type;
    // Answers the failure itself, so a branch only has to do nothing when it gets no value. An
    // empty text counts as present. It captures by reference and must not be handed to work that
    // runs later.
    auto needs = [&](const char *key) -> std::optional<QString> {
        const auto value = textValue(action, key);
        if (!value)
            answer(AutomationResult::failure(t + " without " + key));
        return value;
    };

    // Stops the action before it has had any effect. Work that then waits in the queue needs its
    // own check, since the stop may come during the wait.
    if (request && request->isCancelled()) {
        log(LogLevel::info, t + " dropped: the request was stopped");
        answer(AutomationResult::failure(QStringLiteral("stopped")));
        return;
    }
    // What the reply types after it goes where the user now is, not into the request's field.
    if (request && (t == u"open_app" || t == u"open_url"))
        request->markOpenedElsewhere();
    if (t == u"open_app") {
        if (const auto name = needs("app_name"))
            openApp(*name, finish);
    } else if (t == u"close_app") {
        if (const auto name = needs("app_name"))
            finish(m_automation.quitApplication(resolveAppName(*name)));
    } else if (t == u"open_url") {
        // Uses answer because openURL logs its refusals in its own words; finish would log them a
        // second time.
        if (const auto url = needs("url"))
            answer(openURL(*url));
    } else if (t == u"type_text") {
        if (const auto text = needs("text"))
            typeText(*text, answer, request);
    } else if (t == u"press_key") {
        // The tier is checked before the key is read, so a blocked action is reported as blocked
        // even when its key is missing too.
        if (m_tier != SafetyTier::elevated) {
            log(LogLevel::warning, "press_key blocked — elevated tier required");
            answer(AutomationResult::failure(QStringLiteral("press_key blocked")));
            return;
        }
        if (const auto key = needs("key"))
            pressKey(*key, textList(action, "modifiers"), answer, request);
    } else if (t == u"run_script") {
        if (m_tier != SafetyTier::elevated) {
            log(LogLevel::warning, "run_script blocked — elevated tier required");
            answer(AutomationResult::failure(QStringLiteral("run_script blocked")));
            return;
        }
        // needs is called for its answer: a missing script is reported as missing, and a present
        // one gets the failure below.
        if (needs("script")) // no scripting host exists here to hand agent-written scripts to
            finish(AutomationResult::failure(QStringLiteral("scripts cannot run on this system")));
    } else if (t == u"clipboard") {
        if (const auto text = needs("text"))
            copyToClipboard(*text, answer, request);
    } else if (t == u"notification") {
        // Neither text is required: a missing title takes the default and a missing body stays
        // empty.
        showNotification(textValue(action, "title").value_or(defaultNotificationTitle),
                         textValue(action, "body").value_or(QString()));
        // Says only that the notification was handed over; an error that comes back later is
        // logged in showNotification and does not change this answer.
        answer(AutomationResult::success());
    } else if (t == u"speak") {
        if (const auto text = needs("text")) {
            speakText(*text);
            answer(AutomationResult::success());
        }
    } else if (t == u"volume_up") {
        // Ten points on the scale of 0 to 100 that adjustVolume works in.
        adjustVolume(10, finish);
    } else if (t == u"volume_down") {
        adjustVolume(-10, finish);
    } else if (t == u"mute") {
        m_automation.setOutputMuted(true, finish);
    } else if (t == u"unmute") {
        m_automation.setOutputMuted(false, finish);
    } else if (t == u"dark_mode_on") {
        m_automation.setDarkMode(true, finish);
    } else if (t == u"dark_mode_off") {
        m_automation.setDarkMode(false, finish);
    } else if (t == u"screenshot") {
        finish(m_automation.takeScreenshot());
    } else if (t == u"brightness_up") {
        finish(adjustBrightness(0.1));
    } else if (t == u"brightness_down") {
        finish(adjustBrightness(-0.1));
    } else if (t == u"sleep") {
        finish(m_automation.suspendSystem());
    } else {
        log(LogLevel::warning, "Unknown action type: " + t);
        answer(AutomationResult::failure("Unknown action type: " + t));
    }
}

void ActionExecutor::report(const AutomationResult &result)
{
    if (!result.ok)
        log(LogLevel::error, "AppleScript error: " + result.error);
}

void ActionExecutor::openApp(const QString &name, const Completion &finish)
{
    AppOpener::open(m_automation, name, resolveAppName(name), finish);
}

AutomationResult ActionExecutor::openURL(const QString &text)
{
    // Strict parsing makes a malformed address invalid instead of repairing it. A bare host name
    // parses as a relative address with no scheme and is turned away by the next test.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return AutomationResult::failure(QStringLiteral("no web address")); // nothing to do
    if (!Workspace::isAllowedWebURL(url)) {
        log(LogLevel::warning, "open_url refused: only http, https and mailto addresses are opened");
        return AutomationResult::failure(QStringLiteral("open_url refused"));
    }
    // From here on target is what gets opened, so fields dropped from a mailto address do not
    // reach the mail program.
    QUrl target = url;
    if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0) {
        target = mailtoWithoutExtras(url);
        if (target != url)
            log(LogLevel::warning, "open_url: mailto fields other than subject, body, cc and bcc were dropped");
    }
    if (!Workspace::shared().openURL(target))
        return AutomationResult::failure("Could not open " + target.toString());
    return AutomationResult::success();
}

// Rebuilds the query from the allowed fields alone and leaves the recipient as it is:
// "subject=Hi&attach=x" becomes "subject=Hi".
QUrl ActionExecutor::mailtoWithoutExtras(const QUrl &url)
{
    // Some mail clients honour fields such as attach= that would send the user's files.
    static const QStringList allowed{QStringLiteral("subject"), QStringLiteral("body"), QStringLiteral("cc"),
        QStringLiteral("bcc")};
    if (!url.hasQuery())
        return url;
    QUrlQuery kept;
    const QUrlQuery query(url);
    // Values stay percent-encoded while they are copied, so "body=a%26b" keeps its %26 and does
    // not split into two fields at a bare "&". Only the key is decoded, for the comparison:
    // "%73ubject" counts as "subject", and capitals do not matter.
    for (const auto &[key, value] : query.queryItems(QUrl::FullyEncoded))
        if (allowed.contains(QUrl::fromPercentEncoding(key.toUtf8()), Qt::CaseInsensitive))
            kept.addQueryItem(key, value);
    QUrl result = url.adjusted(QUrl::RemoveQuery);
    // With no field left, the address keeps no query at all, not even a bare "?".
    if (!kept.isEmpty())
        result.setQuery(kept.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return result;
}

// The text takes one of three ways: it is kept for the clipboard when a later answer has taken
// over the field, pasted into the request's own field, or pasted where the cursor is now. The last
// applies without a request, or after the request has opened an app or address.
void ActionExecutor::typeText(const QString &text, const Completion &done, const std::shared_ptr<StreamingRequest> &request)
{
    if (!m_accessibility) {
        log(LogLevel::error, "type_text: no accessibility to find the focused field");
        done(AutomationResult::failure(QStringLiteral("type_text needs the desktop's accessibility")));
        return;
    }
    // A later answer has gone on in the request's field: this text waits with the rest of the
    // answer on the clipboard, where the request's line says it is.
    if (request && !request->openedElsewhere() && request->keepTypedText(text)) {
        log(LogLevel::info, "type_text kept for the clipboard: a later answer went on in its field");
        done(AutomationResult::success());
        return;
    }
    // The work below captures these pointers instead of this, so it does not depend on the
    // executor still existing when it runs.
    Accessibility *accessibility = m_accessibility;
    PasteQueue *pastes = &m_pastes;
    // Its place among the pastes is taken now, in the order the actions came: a capture that ends
    // sooner than an earlier one's does not put its text first.
    std::shared_ptr<PasteQueue::Turn> turn = pastes->reserve();
    // The reply's own text went into its request's field: the action's text goes there too, even
    // when the user has gone on to another window meanwhile. The paste carries the request, so a
    // stop made while it waits its turn drops it.
    if (request && !request->openedElsewhere()) {
        // The target is already known from the request, so no new capture is needed. turn has been
        // moved away after this call, hence the return.
        pasteTyped(*pastes, text, request->cursorContext, request, done, std::move(turn));
        return;
    }
    // A busy application answers the capture slowly: the main thread does not wait for it.
    Dispatch::waiting([accessibility, pastes, text, done, turn, request]() mutable {
        // Only the capture runs off the main thread; the result goes back there before the queue
        // is used again.
        std::shared_ptr<CursorContext> target = CursorContext::capture(*accessibility);
        // The turn is moved on, not copied, so this lambda keeps no share in it once the main
        // thread has the work. That is why the outer lambda is mutable.
        Dispatch::main([pastes, target, text, done, turn = std::move(turn), request] {
            pasteTyped(*pastes, text, target, request, done, std::move(turn));
        });
    });
}

// Pastes the text at its reserved turn and translates the outcome into one answer. target must not
// be null, as its application name is read at once.
void ActionExecutor::pasteTyped(PasteQueue &pastes, const QString &text, const std::shared_ptr<CursorContext> &target,
    const std::shared_ptr<StreamingRequest> &request, const Completion &done, std::shared_ptr<PasteQueue::Turn> turn)
{
    GrowingText pieces;
    pieces.append(text);
    // Copied for the log line, because the outcome arrives after this method has returned.
    const QString app = target->appName;
    // In turn with every other paste: an answer's paste key never reads this text.
    pastes.paste(pieces, target, request,
        [app, done, request](const DeferredPaste::Outcome &outcome) {
            // landed, unseen and unread all answer success, the last two with the status as a note
            // for the caller. notLanded, and an abandoned paste that nobody stopped, leave the
            // switch and share the failure below it.
            switch (outcome.landing) {
            case DeferredPaste::Landing::landed:
                log(LogLevel::info, QString("type_text: %1 characters seen in %2").arg(outcome.kept).arg(app));
                done(AutomationResult::success());
                return;
            case DeferredPaste::Landing::unseen: {
                // Pasted once; whether it landed cannot be seen, and the text stays on the clipboard.
                log(LogLevel::warning, "type_text: " + outcome.status);
                // Lets the request know that the paste is unconfirmed; without a request, the note
                // alone carries the doubt.
                if (request)
                    request->markPastedUnchecked();
                AutomationResult pasted = AutomationResult::success();
                pasted.note = outcome.status;
                done(pasted);
                return;
            }
            case DeferredPaste::Landing::unread: {
                // Its application has not read it yet: it waits on the clipboard for it.
                log(LogLevel::warning, "type_text: " + outcome.status);
                AutomationResult waiting = AutomationResult::success();
                waiting.note = outcome.status;
                done(waiting);
                return;
            }
            case DeferredPaste::Landing::notLanded:
                break;
            case DeferredPaste::Landing::abandoned:
                // A paste can be abandoned for other reasons too, so only a cancelled request
                // answers "stopped", the same word execute() uses.
                if (request && request->isCancelled()) {
                    log(LogLevel::info, "type_text dropped: the request was stopped");
                    done(AutomationResult::failure(QStringLiteral("stopped")));
                    return;
                }
                break;
            }
            // The status may be empty, and a failure still needs a readable reason. The note keeps
            // the status as it came, so it stays empty in that case.
            const QString status = outcome.status.isEmpty() ? QStringLiteral("type_text was not pasted") : outcome.status;
            log(LogLevel::warning, "type_text: " + status);
            AutomationResult failed = AutomationResult::failure(status);
            failed.note = outcome.status;
            done(failed);
        },
        std::move(turn));
}

void ActionExecutor::pressKey(const QString &key, const QStringList &modifiers, const Completion &done,
    const std::shared_ptr<StreamingRequest> &request)
{
    SystemAutomation::KeyModifiers flags = SystemAutomation::noModifier;
    // Names add up and repeats change nothing: ["cmd", "ctrl", "shift"] gives control and shift.
    // An unknown name is ignored and does not fail the action.
    for (const QString &m : modifiers) {
        const QString name = m.toLower();
        // The command key of other desktops is Control here.
        if (name == u"command" || name == u"cmd" || name == u"control" || name == u"ctrl")
            flags |= SystemAutomation::controlModifier;
        else if (name == u"shift")
            flags |= SystemAutomation::shiftModifier;
        else if (name == u"option" || name == u"alt")
            flags |= SystemAutomation::altModifier;
    }
    // In turn with the pastes: a paste key pressed here reads no other job's text, and the next
    // job changes the clipboard only once the application has had the time a paste gets to read it.
    SystemAutomation *automation = &m_automation;
    // Worked out before the job is queued. An unknown key is 0 here and goes on to the automation,
    // whose result decides what is answered.
    const quint32 keysym = keyCodeFor(key);
    // Each path through the job calls ended once, which lets the queue go on to its next job. The
    // second function answers when the queue drops the job without running it, so done hears back
    // either way.
    m_pastes.run(
        [automation, keysym, flags, key, done, request](std::function<void()> ended) {
            // Checked at the job's turn, not when it was queued, because the request may have been
            // stopped during the wait.
            if (request && request->isCancelled()) {
                log(LogLevel::info, "press_key dropped: the request was stopped");
                done(AutomationResult::failure(QStringLiteral("stopped")));
                ended();
                return;
            }
            // The field belongs to a later answer now: a key pressed there would land in it.
            if (request && request->isOvertaken() && !request->openedElsewhere()) {
                // A request that has opened an app or address is exempt from this, since its keys
                // no longer go to the field it started in.
                log(LogLevel::warning, "press_key dropped: a later answer went on in its field");
                done(AutomationResult::failure(QStringLiteral("a later answer went on in the field")));
                ended();
                return;
            }
            const AutomationResult r = automation->pressKey(keysym, flags);
            if (!r.ok)
                log(LogLevel::error, "Could not press key " + key + ": " + r.error);
            done(r);
            // done has already been answered, so only the queue waits, not the caller. The wait is
            // given in milliseconds and the scheduler takes seconds; dividing by 1000.0 keeps the
            // fraction, so 250 ms would be 0.25 s and not 0.
            Scheduler::shared().after(DeferredPaste::pasteWaitMs(0) / 1000.0, std::move(ended));
        },
        [done] { done(AutomationResult::failure(QStringLiteral("press_key was dropped: the program is quitting"))); });
}

void ActionExecutor::copyToClipboard(
    const QString &text, const Completion &done, const std::shared_ptr<StreamingRequest> &request)
{
    // After any paste under way, which would otherwise read this text; done once it is there.
    m_pastes.run(
        [text, utf8 = text.toUtf8(), done, request](std::function<void()> ended) {
            // As with a key press, a stop made while the job waited leaves the clipboard
            // untouched.
            if (request && request->isCancelled()) {
                log(LogLevel::info, "clipboard dropped: the request was stopped");
                done(AutomationResult::failure(QStringLiteral("stopped")));
                ended();
                return;
            }
            // The clipboard is written before the request is marked and done is answered, so both
            // speak of text that is already there.
            Clipboard::shared().setUtf8Text(utf8);
            // The reply's answer is not put on the clipboard over it.
            if (request)
                request->markCopiedByAction(text);
            done(AutomationResult::success());
            // Ends at once, without the pause that follows a key press: no application has been
            // asked to read the clipboard here.
            ended();
        },
        [done] { done(AutomationResult::failure(QStringLiteral("the text was not copied: the program is quitting"))); });
}

void ActionExecutor::showNotification(const QString &title, const QString &body)
{
    UserNotifications::Request request;
    // A fresh identifier for each call keeps two notifications with the same title and body apart.
    request.identifier = "action-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    request.title = title;
    request.body = body;
    // An empty error means success. The callback uses nothing of the executor, so it may come at
    // any later time.
    UserNotifications::shared().add(request, [](const QString &error) {
        if (!error.isEmpty())
            log(LogLevel::error, "Notification failed: " + error);
    });
}

void ActionExecutor::speakText(const QString &text)
{
    // Observers get the notification on the main thread, whichever thread the action came from.
    // The text is copied into the job because the caller's may be gone by then.
    Dispatch::main([text] {
        NotificationCenter::defaultCenter().post(speakTextNotification, {{"text", text}});
    });
}

void ActionExecutor::adjustVolume(int delta, const Completion &finish)
{
    // The level is read first and the change is made when it arrives. The callback refers to the
    // automation and not to the executor, and finish is called either here or by setOutputVolume.
    m_automation.outputVolume([&automation = m_automation, delta, finish](std::optional<int> current) {
        if (!current) {
            finish(AutomationResult::failure(QStringLiteral("the output volume could not be read")));
            return;
        }
        // The sum is held within 0 to 100: 95 + 10 gives 100, and 5 - 10 gives 0.
        automation.setOutputVolume(std::clamp(*current + delta, 0, 100), finish);
    });
}

// 0.1 presses the key for brighter and -0.1 the one for darker; the size of the number changes
// nothing, and 0 would count as darker.
AutomationResult ActionExecutor::adjustBrightness(double delta)
{
    // Only the direction counts: one step of the brightness key.
    return m_automation.pressBrightnessKey(delta > 0);
}
