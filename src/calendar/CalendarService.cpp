#include "calendar/CalendarService.h"

#include "core/Dispatch.h"
#include "core/Logger.h"
#include "platform/Permissions.h"
#include "platform/SettingsPaneOpener.h"

CalendarService &CalendarService::shared()
{
    static CalendarService service;
    return service;
}

void CalendarService::requestCalendarAccess()
{
    Permissions &permissions = Permissions::shared();
    const int status = permissions.status(PermissionKind::calendar);
    if (status == PermissionStatus::authorized) {
        hasCalendarAccess = true;
        return;
    }
    if (status != PermissionStatus::notDetermined) {
        SettingsPaneOpener::shared().open(
            QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars"));
        return;
    }
    permissions.requestAccess(PermissionKind::calendar, [this](bool granted) {
        Dispatch::main([this, granted] {
            hasCalendarAccess = granted;
            Logger::shared().log(QStringLiteral("Calendar"), LogLevel::info,
                QStringLiteral("📅 Calendar access: ") + (granted ? QStringLiteral("granted") : QStringLiteral("denied")));
        });
    });
}
