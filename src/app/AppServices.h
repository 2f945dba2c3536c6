#pragma once

class AppWindows;
class CallServices;
class LaunchChecks;
class LocalServices;
class UserNotifications;
class VoiceRoad;

// The collaborators of the application delegate, one narrow interface each. None may be missing.
struct AppServices {
    AppWindows &windows;
    LaunchChecks &launch;
    LocalServices &local;
    VoiceRoad &voice;
    CallServices &calls;
    UserNotifications &notifications;
};
