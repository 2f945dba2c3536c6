#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// The system's text-to-speech voice. Each utterance gets a new synthesizer that lives until it has
// spoken; nobody waits for it and a new one never stops an earlier one. Main thread only.
class SpeechSynthesizer {
public:
    struct Voice {
        QString id;
        QString name;
    };
    using Factory = std::function<std::unique_ptr<SpeechSynthesizer>()>;

    virtual ~SpeechSynthesizer() = default;

    // voiceId empty: the system voice; rate 1.0 is normal speed; volume 0 to 1.
    virtual void speak(const QString &text, const QString &voiceId, double rate, double volume) = 0;
    virtual QList<Voice> availableVoices() const = 0;

    // Set by the owner: runs once when the utterance has ended or failed.
    std::function<void()> onFinished;

    // A new synthesizer of the current kind (speech-dispatcher unless replaced).
    static std::unique_ptr<SpeechSynthesizer> create();
    // Replaces the kind made by create() (tests); an empty factory restores the system's.
    static void setFactory(Factory factory);
    // Speaks with a synthesizer of its own, released when it has finished.
    static void speakNew(const QString &text, const QString &voiceId = {}, double rate = 1.0, double volume = 1.0);
};
