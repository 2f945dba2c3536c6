#pragma once

#include "app/AppServices.h"
#include "app/LiveAppWindows.h"
#include "app/LiveCallServices.h"
#include "app/LiveLaunchChecks.h"
#include "app/LiveLocalServices.h"
#include "app/LiveVoiceRoad.h"

#include <memory>

class Accessibility;
class AudioRecorder;
class CalendarService;
class CalendarStore;
class SystemAutomation;
class TranscriptionService;

// The collaborators of the running application, bound to the real services, with the objects
// they share (the recorder, the transcription service). Notifications and accessibility are the
// instances the program created; they must outlive the services.
class LiveAppServices {
public:
    LiveAppServices(UserNotifications &notifications, Accessibility &accessibility);
    ~LiveAppServices();

    AppServices services();
    LiveAppWindows &windows() { return *m_windows; }
    // The desktop's calendar files and the one calendar service the windows share.
    CalendarStore &calendarStore() { return *m_calendarStore; }
    CalendarService &calendar() { return *m_calendar; }
    // The desktop automation the voice road's executors and context capture use.
    SystemAutomation &automation() { return *m_automation; }

private:
    UserNotifications &m_notifications;
    std::unique_ptr<CalendarStore> m_calendarStore;
    std::unique_ptr<CalendarService> m_calendar;
    std::unique_ptr<SystemAutomation> m_automation;
    std::unique_ptr<AudioRecorder> m_recorder;
    std::unique_ptr<TranscriptionService> m_transcription;
    std::unique_ptr<LiveAppWindows> m_windows;
    LiveLaunchChecks m_launch;
    std::unique_ptr<LiveLocalServices> m_local;
    std::unique_ptr<LiveVoiceRoad> m_voice;
    LiveCallServices m_calls;
};
