#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The desktop's text-to-speech voices, for the voice list and the sample of the preferences.
class SpeechVoices {
public:
    virtual ~SpeechVoices() = default;

    // The installed voices' names, in the engine's order.
    virtual QStringList voices() = 0;
    // Starts speaking (returns at once). voice: one of voices(), or none for the engine's own;
    // rate: −1…1 as Qt takes it; volume: 0…1.
    virtual void speak(const QString &text, const std::optional<QString> &voice, double rate, double volume) = 0;

    // A voice name as shown: every word's first letter upper case, the rest lower case.
    static QString displayName(const QString &voice);
    // The first voice whose name contains the style, ignoring case; none for "Default" or no match.
    static std::optional<QString> matchVoice(const QStringList &voices, const QString &style);
    // A speaking rate (1.0 = 180 words a minute) as Qt's −1…1 rate: log2(rate), clamped.
    static double qtRate(double rate);

    // The layer in use; tests install a fake. nullptr restores the desktop's own.
    static SpeechVoices &shared();
    static void setShared(SpeechVoices *synthesizer);
};
