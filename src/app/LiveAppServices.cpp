#include "app/LiveAppServices.h"

#include "app/LiveProfileSource.h"

#include "accounts/FirebaseAuthService.h"
#include "calendar/CalendarService.h"
#include "platform/Alerts.h"
#include "platform/LibicalCalendarStore.h"
#include "platform/LinuxSystemAutomation.h"
#include "platform/UserNotifications.h"
#include "runtime/DockerASRService.h"
#include "recording/AudioRecorder.h"
#include "voice/TranscriptionService.h"

LiveAppServices::LiveAppServices(UserNotifications &notifications, Accessibility &accessibility)
    : m_notifications(notifications)
    , m_calendarStore(std::make_unique<LibicalCalendarStore>())
    , m_calendar(std::make_unique<CalendarService>(*m_calendarStore))
    , m_automation(std::make_unique<LinuxSystemAutomation>(accessibility))
    , m_recorder(std::make_unique<AudioRecorder>())
    , m_transcription(std::make_unique<TranscriptionService>(std::make_shared<LiveProfileSource>()))
    , m_windows(std::make_unique<LiveAppWindows>(*m_calendar))
    , m_launch(accessibility)
    , m_local(std::make_unique<LiveLocalServices>(*m_recorder))
    , m_voice(std::make_unique<LiveVoiceRoad>(*m_recorder, *m_transcription, *m_automation, accessibility))
{
    // Whatever posts through the shared instance (the call banner, the actions) reaches the
    // delegate that answers this one.
    UserNotifications::setShared(&m_notifications);
    m_transcription->setCurrentUserProvider([] { return FirebaseAuthService::shared().currentUser(); });
    DockerASRHooks hooks;
    hooks.showAlert = [](const QString &message, const QString &informativeText, const QStringList &buttons) {
        return Alerts::shared().runModal(AlertRequest{message, informativeText, buttons});
    };
    DockerASRService::shared().setHooks(hooks);
}

LiveAppServices::~LiveAppServices()
{
    // The transcription goes first: it waits for a stream's callback under way and turns later
    // ones away, so none reaches the voice road after it is gone.
    m_transcription.reset();
    if (&UserNotifications::shared() == &m_notifications)
        UserNotifications::setShared(nullptr);
}

AppServices LiveAppServices::services()
{
    return AppServices{*m_windows, m_launch, *m_local, *m_voice, m_calls, m_notifications};
}
