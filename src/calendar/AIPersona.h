#pragma once

#include <QString>

#include <functional>

// The assistant's name, manner and voice. Only greeting and voiceStyle are read by the application.
struct AIPersona {
    QString name;
    // (user name, hour 0-23) -> greeting.
    std::function<QString(const QString &name, int hour)> greeting;
    QString signOff;
    QString personality;
    QString voiceStyle;  // the speech voice asked of the agent's speech endpoint
};
