// The permission rows and the location card of the setup window.

#include "runtime/SetupWindowController.h"

#include "runtime/SetupTheme.h"
#include "runtime/SetupViews.h"

#include "calendar/CalendarService.h"
#include "core/Dispatch.h"
#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "design/ElidingLabel.h"
#include "design/Symbols.h"
#include "platform/Permissions.h"
#include "platform/SettingsPaneOpener.h"

#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

using namespace SetupViews;

namespace {
// openPane puts this in front of a bare topic such as Privacy_Camera. The lookup tables further
// down are keyed by the bare topic, so the joined string would find nothing in them.
const QString kPanePrefix = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?");
// Status icons take the symbol's own size, not the page's symbol configuration.
constexpr int kStatusSymbolSize = 18;
// Has to equal the "tag" property on a row's description label. If the two differ, rowDescription
// returns null and hints are dropped without a message.
constexpr int kDescriptionTag = 203;

// Looks at the row's direct children only, so a tagged label nested deeper is not found. A label
// without the property reads as 0 and cannot match. Callers must expect null, both for a null row
// and for a row with no such label.
QLabel *rowDescription(QWidget *row)
{
    if (!row)
        return nullptr;
    for (auto *label : row->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        if (label->property("tag").toInt() == kDescriptionTag)
            return label;
    return nullptr;
}
}

bool SetupWindowController::isScreenRecordingGranted()
{
    return Permissions::shared().isGranted(PermissionKind::screenRecording);
}

// Asks on the calling thread, so the caller waits for the window system's answer. The page refresh
// goes through probeAutomation instead.
bool SetupWindowController::testAutomationPermission()
{
    return Permissions::shared().isGranted(PermissionKind::automation);
}

// Fetches the automation answer off the main thread, then stores it in m_automationGranted and
// redraws the row. Until it arrives, updatePermissionStatus goes on showing the previous answer.
void SetupWindowController::probeAutomation()
{
    // The refresh comes round every second, so an answer slower than that would otherwise let
    // probes pile up.
    if (m_automationProbing)
        return;
    m_automationProbing = true;
    // The background job holds this wrapped callback and not the window itself. The probing flag
    // is cleared here, so the next refresh can start a new probe.
    auto answer = weakly([this](bool granted) {
        m_automationProbing = false;
        m_automationGranted = granted;
        updateStatusUI(automationStatusIcon, automationStatusLabel, granted, true);
    });
    // Only the question runs in the background. The answer hops back to the main thread because it
    // changes members and labels, and Qt widgets may be used only from the GUI thread.
    Dispatch::global([answer]() mutable {
        const bool granted = Permissions::shared().isGranted(PermissionKind::automation);
        Dispatch::main([answer, granted]() mutable { answer(granted); });
    });
}

// Redraws six rows from the current answers. The last argument marks a row as optional: automation
// and calendar are, the other four are required. The location card is not handled here;
// updateLocationDisplay draws it.
void SetupWindowController::updatePermissionStatus()
{
    Permissions &p = Permissions::shared();
    updateStatusUI(accessibilityStatusIcon, accessibilityStatusLabel, p.isGranted(PermissionKind::accessibility), false);
    updateStatusUI(microphoneStatusIcon, microphoneStatusLabel, p.isGranted(PermissionKind::microphone), false);
    updateStatusUI(cameraStatusIcon, cameraStatusLabel, p.isGranted(PermissionKind::camera), false);
    updateStatusUI(screenRecordingStatusIcon, screenRecordingStatusLabel, isScreenRecordingGranted(), false);
    // The window-system round trip must not hold up the page: show the last answer, ask again.
    updateStatusUI(automationStatusIcon, automationStatusLabel, m_automationGranted, true);
    probeAutomation();
    const bool calendar = p.isGranted(PermissionKind::calendar);
    // The calendar object gets the very answer the row is about to show, so the two cannot
    // disagree after a refresh.
    m_calendar.hasCalendarAccess = calendar;
    updateStatusUI(calendarStatusIcon, calendarStatusLabel, calendar, true);
}

// Draws one row's state on its icon, label, card button and description. Either pointer may be
// null, and the parts that depend on it are then skipped. Granted wins over optional: a granted
// optional row looks the same as a granted required one.
void SetupWindowController::updateStatusUI(QLabel *icon, QLabel *label, bool granted, bool isOptional)
{
    const QColor color = granted ? SetupTheme::granted : isOptional ? SetupTheme::optional_ : SetupTheme::pending;
    // The refresh runs every second: an unchanged row is not drawn again.
    const int shown = (granted ? 1 : 0) | (isOptional ? 2 : 0);
    // The last drawn state is kept on the icon, or on the label when there is no icon. The values
    // are 0 for required and missing, 1 for required and granted, 2 for optional and missing, 3
    // for optional and granted.
    QObject *row = icon ? static_cast<QObject *>(icon) : label;
    if (row) {
        const QVariant last = row->property("quovellStatusShown");
        // The validity check matters because an unset property also converts to 0, which would
        // pass for "required and missing" and leave a new row undrawn. Returning here also keeps a
        // hint from showPermissionHint on screen until the state changes.
        if (last.isValid() && last.toInt() == shown)
            return;
        row->setProperty("quovellStatusShown", shown);
    }
    if (icon) {
        Symbols::apply(icon, granted ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
            kStatusSymbolSize, color);
        // isRowGranted reads this text back and compares it with "Granted", so the wording is part
        // of the logic and must change in both places.
        icon->setAccessibleDescription(granted       ? QStringLiteral("Granted")
                                           : isOptional ? QStringLiteral("Optional")
                                                        : QStringLiteral("Required"));
    }
    if (label) {
        label->setText(granted ? QString() : isOptional ? QStringLiteral("Skip") : QStringLiteral("Enable"));
        setTextColor(label, color);
    }
    // The card's button says it too, which a screen reader reads after the permission's name.
    if (QWidget *card = icon ? icon->parentWidget() : nullptr)
        if (auto *hit = taggedChild<QPushButton>(card, 202))
            hit->setAccessibleDescription(granted      ? QStringLiteral("Granted")
                                          : isOptional ? QStringLiteral("Not granted, optional")
                                                       : QStringLiteral("Not granted"));
    // A hint said for the row's last state (what it needed, or where a grant came from) goes when
    // the state changes.
    QLabel *description = rowDescription(icon ? icon->parentWidget() : nullptr);
    // The property exists only once a hint has replaced the text, so an untouched description is
    // left alone. It is not cleared after the restore, and still holds the original wording for
    // the next hint.
    if (description && description->property("quovellDescription").isValid()) {
        description->setText(description->property("quovellDescription").toString());
        description->setToolTip(QString());
        setTextColor(description, SetupTheme::textCaption);
    }
}

void SetupWindowController::openPane(const QString &pane)
{
    // This window is where the desktop sends a permission it has no page for.
    if (!SettingsPaneOpener::shared().openDesktopPage(kPanePrefix + pane))
        showPermissionHint(pane);
}

// Says where a granted answer comes from. An unknown topic gives an empty string, which
// showPermissionHint takes as nothing to write.
QString SetupWindowController::permissionInformation(const QString &topic)
{
    static const QHash<QString, QString> information{
        {QStringLiteral("Privacy_Accessibility"), QStringLiteral("Assistive technologies are on")},
        {QStringLiteral("Privacy_Microphone"), QStringLiteral("A microphone is connected")},
        {QStringLiteral("Privacy_Camera"), QStringLiteral("A camera is connected")},
        {QStringLiteral("Privacy_ScreenCapture"), QStringLiteral("From the sound server's monitor")},
        {QStringLiteral("Privacy_Automation"), QStringLiteral("From the window manager (EWMH)")},
        {QStringLiteral("Privacy_Calendars"), QStringLiteral("Calendar access is allowed")},
        {QStringLiteral("Privacy_LocationServices"), QStringLiteral("Location services are on")},
    };
    return information.value(topic);
}

// Reads the state the row displays instead of asking again, so a hint agrees with the icon beside
// it and automation costs no extra round trip. Location has no icon in this table and is asked for
// directly.
bool SetupWindowController::isRowGranted(const QString &topic) const
{
    const QHash<QString, QLabel *> icons{
        {QStringLiteral("Privacy_Accessibility"), accessibilityStatusIcon.data()},
        {QStringLiteral("Privacy_Microphone"), microphoneStatusIcon.data()},
        {QStringLiteral("Privacy_Camera"), cameraStatusIcon.data()},
        {QStringLiteral("Privacy_ScreenCapture"), screenRecordingStatusIcon.data()},
        {QStringLiteral("Privacy_Automation"), automationStatusIcon.data()},
        {QStringLiteral("Privacy_Calendars"), calendarStatusIcon.data()},
    };
    if (topic == QLatin1String("Privacy_LocationServices"))
        return Permissions::shared().status(PermissionKind::location) == PermissionStatus::authorized;
    const QLabel *icon = icons.value(topic);
    // An unknown topic and a missing icon both end up as null here and count as not granted.
    return icon && icon->accessibleDescription() == QLatin1String("Granted");
}

// The counterpart of permissionInformation for rows that are not granted. A new topic needs an
// entry in both tables, and in the row names of showPermissionHint.
QString SetupWindowController::permissionHint(const QString &topic)
{
    static const QHash<QString, QString> hints{
        {QStringLiteral("Privacy_Accessibility"), QStringLiteral("Turn on assistive technologies")},
        {QStringLiteral("Privacy_Microphone"), QStringLiteral("Connect or unmute a microphone")},
        {QStringLiteral("Privacy_Camera"), QStringLiteral("Connect a camera")},
        {QStringLiteral("Privacy_ScreenCapture"), QStringLiteral("Needs the sound server's monitor")},
        {QStringLiteral("Privacy_Automation"), QStringLiteral("Needs a window manager (EWMH)")},
        {QStringLiteral("Privacy_Calendars"), QStringLiteral("Click to allow calendar access")},
        {QStringLiteral("Privacy_LocationServices"), QStringLiteral("Turn on location services (GeoClue)")},
    };
    return hints.value(topic);
}

// Stands in for a settings page: scrolls to the topic's row and swaps its description for a hint.
// updateStatusUI puts the description back when the row's state changes.
void SetupWindowController::showPermissionHint(const QString &topic)
{
    // The values are widget object names used for the search below, so they must match the names
    // given to the rows.
    static const QHash<QString, QString> rows{
        {QStringLiteral("Privacy_Accessibility"), QStringLiteral("Accessibility")},
        {QStringLiteral("Privacy_Microphone"), QStringLiteral("Microphone")},
        {QStringLiteral("Privacy_Camera"), QStringLiteral("Camera")},
        {QStringLiteral("Privacy_ScreenCapture"), QStringLiteral("Screen Recording")},
        {QStringLiteral("Privacy_Automation"), QStringLiteral("Automation")},
        {QStringLiteral("Privacy_Calendars"), QStringLiteral("Calendar")},
        {QStringLiteral("Privacy_LocationServices"), QStringLiteral("Location")},
    };
    QWidget *page = pageView();
    if (!page)
        return;
    const QString rowName = rows.value(topic);
    // A topic missing from the table scrolls to the header instead. Its hint is empty too, so the
    // method then returns without changing any text.
    QWidget *row = page->findChild<QWidget *>(rowName.isEmpty() ? QStringLiteral("permissions-header") : rowName);
    if (!row)
        return;
    if (m_scrollArea)
        m_scrollArea->ensureWidgetVisible(row, 0, 40);
    // A granted row says where its answer comes from; one that is not says what it needs.
    const bool granted = isRowGranted(topic);
    const QString hint = granted ? permissionInformation(topic) : permissionHint(topic);
    QLabel *label = rowDescription(row);
    if (hint.isEmpty() || !label)
        return;
    // Saved the first time only. On a second click the label already holds a hint, and saving that
    // would lose the real description.
    if (!label->property("quovellDescription").isValid())
        label->setProperty("quovellDescription", label->text());
    label->setText(hint);
    label->setToolTip(hint);
    setTextColor(label, granted ? SetupTheme::textCaption : SetupTheme::optional_);
    Logger::shared().log(QStringLiteral("Setup"), LogLevel::info,
        QStringLiteral("No settings page on this desktop for ") + topic);
}

void SetupWindowController::openAccessibilitySettings()
{
    // The desktop can switch the accessibility bus on for us; the settings page covers the rest, and
    // is where a granted row leads too.
    Permissions &p = Permissions::shared();
    // Taken before the request, which may change the answer. A row granted beforehand opens the
    // pane, one granted by the request just refreshes, and one still missing opens the pane.
    const bool wasGranted = p.isGranted(PermissionKind::accessibility);
    if (!wasGranted)
        p.requestAccess(PermissionKind::accessibility, {});
    if (wasGranted || !p.isGranted(PermissionKind::accessibility))
        openPane(QStringLiteral("Privacy_Accessibility"));
    refreshSetupStatus();
}

// Shared by the microphone and camera rows. The kind travels as an int and is cast back unchecked,
// so callers must pass a real PermissionKind value.
void SetupWindowController::requestCaptureAccess(int kindValue, const QString &pane)
{
    const auto kind = static_cast<PermissionKind>(kindValue);
    Permissions &p = Permissions::shared();
    switch (p.status(kind)) {
    case PermissionStatus::restricted:
    case PermissionStatus::denied:
        openPane(pane);
        return;
    case PermissionStatus::authorized:
        refreshSetupStatus();
        return;
    case PermissionStatus::notDetermined: {
        // The answer itself is ignored, since the status is refreshed for a yes and a no alike.
        // Dispatch::main brings the refresh to the main thread, whichever thread the reply comes
        // on.
        auto refresh = weakly([this] { refreshSetupStatus(); });
        p.requestAccess(kind, [refresh](bool) { Dispatch::main(refresh); });
        return;
    }
    default:
        return;
    }
}

void SetupWindowController::requestMicrophonePermission()
{
    requestCaptureAccess(int(PermissionKind::microphone), QStringLiteral("Privacy_Microphone"));
}

void SetupWindowController::requestCameraPermission()
{
    requestCaptureAccess(int(PermissionKind::camera), QStringLiteral("Privacy_Camera"));
}

// There is no request step for this row or for automation: granted or not, a click leads to the
// settings page or to the hint.
void SetupWindowController::openScreenRecordingSettings()
{
    openPane(QStringLiteral("Privacy_ScreenCapture"));
}

void SetupWindowController::openAutomationSettings()
{
    openPane(QStringLiteral("Privacy_Automation"));
}

void SetupWindowController::requestCalendarPermission()
{
    m_calendar.requestCalendarAccess();
    // The request is given no callback here, so a delayed refresh picks up the result.
    Scheduler::shared().after(1.0, weakly([this] { refreshSetupStatus(); }));
}

// A click does different things by status: a refusal leads to the settings page, an undecided
// status asks for permission, and an authorized one looks the location up.
void SetupWindowController::requestLocationPermission()
{
    Permissions &p = Permissions::shared();
    switch (p.status(PermissionKind::location)) {
    case PermissionStatus::restricted:
    case PermissionStatus::denied:
        openPane(QStringLiteral("Privacy_LocationServices"));
        return;
    case PermissionStatus::authorized: {
        // Stays disabled during the lookup so that clicks cannot start a second one. Each path
        // from here has to end in done, which enables it again.
        if (locationButton)
            locationButton->setEnabled(false);
        auto done = weakly([this](const QString &failure) {
            // Must come before the failure text, because it writes "Not set" into the same label
            // and would wipe the message. A failed lookup leaves an already stored location on
            // display.
            updateLocationDisplay();
            if (locationButton)
                locationButton->setEnabled(true);
            // Nothing found: the card says why, and the button asks again.
            if (!failure.isEmpty() && locationDisplayLabel
                && UserDefaults::standard().stringForKey(QStringLiteral("vesk_user_location")).isEmpty()) {
                locationDisplayLabel->setText(failure);
                setTextColor(locationDisplayLabel, SetupTheme::pending);
            }
        });
        if (p.status(PermissionKind::location) != PermissionStatus::authorized || !m_services.requestLocation) {
            // With no lookup to run, the empty failure just redraws the card and frees the button.
            done(QString());
            return;
        }
        // The first argument is unused: the card shows what is stored under vesk_user_location, so
        // a new location has to be saved there before this callback's redraw runs.
        m_services.requestLocation([done](const QString &, const QString &failure) {
            Dispatch::main([done, failure]() mutable { done(failure); });
        });
        return;
    }
    case PermissionStatus::notDetermined:
        // Only permission is asked for here. The lookup waits for a later click that finds the
        // status authorized.
        p.requestAccess(PermissionKind::location, {});
        return;
    default:
        return;
    }
}

// Draws the card from the stored location alone, without asking for the permission or starting a
// lookup.
void SetupWindowController::updateLocationDisplay()
{
    const QString stored = UserDefaults::standard().stringForKey(QStringLiteral("vesk_user_location"));
    if (QWidget *card = locationDisplayLabel ? locationDisplayLabel->parentWidget() : nullptr)
        if (auto *hit = taggedChild<QPushButton>(card, 202))
            hit->setAccessibleDescription(stored.isEmpty() ? QStringLiteral("Not set") : QStringLiteral("Set to ") + stored);
    if (stored.isEmpty()) {
        if (locationDisplayLabel) {
            locationDisplayLabel->setText(QStringLiteral("Not set"));
            setTextColor(locationDisplayLabel, SetupTheme::textCaption);
        }
        return;
    }
    if (locationDisplayLabel) {
        locationDisplayLabel->setText(stored);
        setTextColor(locationDisplayLabel, SetupTheme::textPrimary);
    }
    // The size equals kStatusSymbolSize, which keeps this check mark the same size as those of the
    // permission rows.
    if (locationStatusIcon)
        Symbols::apply(locationStatusIcon, QStringLiteral("checkmark.circle.fill"), 18, SetupTheme::granted);
}
