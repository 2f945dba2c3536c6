#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

// The desktop's text-to-speech voice: spoken answers and the voice sample of the preferences. Each
// utterance gets a new synthesizer that lives until it has spoken; nobody waits for it and a new
// one never stops an earlier one. It tells whether it can speak and how each utterance ended.
// Main thread only.
//
// The system's synthesizer (Qt TextToSpeech with speech-dispatcher) lives in the speech module,
// opened the first time a synthesizer is made. Without the module, a synthesizer offers no voices
// and every utterance ends at once, with the reason logged.
class SpeechSynthesizer {
public:
    struct Voice {
        QString id;
        QString name;
    };
    using Factory = std::function<std::unique_ptr<SpeechSynthesizer>()>;

    virtual ~SpeechSynthesizer() = default;

    // voiceId empty: the system voice; rate 1.0 is normal speed (2.0 and 0.5 are the ends); volume 0 to 1.
    virtual void speak(const QString &text, const QString &voiceId, double rate, double volume) = 0;
    // The installed voices, in the engine's order.
    virtual QList<Voice> availableVoices() const = 0;

    // Why this synthesizer cannot speak at all (no engine, no voice); empty when it can.
    virtual QString unavailableReason() const { return {}; }

    // Set by the owner: runs once when the utterance has ended (failure empty) or failed (the reason);
    // speak() on a synthesizer that cannot speak fails this way too.
    std::function<void(const QString &failure)> onFinished;
    // Runs on the main thread once an utterance has ended: failure empty when it was spoken.
    using Completion = std::function<void(const QString &failure)>;

    // A new synthesizer of the current kind (the speech module's unless replaced).
    static std::unique_ptr<SpeechSynthesizer> create();
    // Replaces the kind made by create() (tests); an empty factory restores the system's.
    static void setFactory(Factory factory);
    // Speaks with a synthesizer of its own, released when it has finished; `done` learns how it ended.
    static void speakNew(const QString &text, const QString &voiceId = {}, double rate = 1.0, double volume = 1.0,
        Completion done = {});
    // Speaks with `synthesizer`, released when it has finished; `done` runs from the event loop,
    // also when the synthesizer cannot speak (with its reason).
    static void speakWith(std::unique_ptr<SpeechSynthesizer> synthesizer, const QString &text, const QString &voiceId,
        double rate, double volume, Completion done = {});

    // Why speech fails, each with the step that puts it right.
    enum class Problem { engineUnreachable, noVoice, engineSilent, engineFailed, moduleMissing };
    // The reason shown to the user: the engine's own words when there are any, then the next step.
    // Inline: the speech module uses it too.
    static QString describe(Problem problem, const QString &detail = {})
    {
        const auto said = [&detail](const char *fallback) {
            const QString text = detail.simplified();
            return text.isEmpty() ? QString::fromUtf8(fallback) : text;
        };
        switch (problem) {
        case Problem::engineUnreachable:
            return said("Connection to speech-dispatcher failed")
                + QStringLiteral(" — install or start speech-dispatcher");
        case Problem::noVoice:
            return said("no voice is installed for the system speech engine")
                + QStringLiteral(" — install one for speech-dispatcher, such as the package speech-dispatcher-espeak-ng");
        case Problem::engineSilent:
            return said("the speech engine did not start speaking")
                + QStringLiteral(" — check speech-dispatcher's output module and the sound output");
        case Problem::engineFailed:
            return said("the speech engine failed") + QStringLiteral(" — restart speech-dispatcher and try again");
        case Problem::moduleMissing:
            return said("the speech module is missing or broken") + QStringLiteral(" — reinstall Quovell");
        }
        return said("speech failed");
    }

    // A voice name as shown: every word's first letter upper case, the rest lower case.
    static QString displayName(const QString &voice);
    // The first voice whose name contains the style, ignoring case; none for "Default" or no match.
    static std::optional<Voice> matchVoice(const QList<Voice> &voices, const QString &style);
    // Qt's rate (−1 to 1, 0 normal) for a speed factor: log2, clamped; normal for no valid factor.
    static double qtRate(double rate)
    {
        if (!(rate > 0))
            return 0;
        return std::clamp(std::log2(rate), -1.0, 1.0);
    }

    // Where the speech module is looked for ($QUOVELL_SPEECH_MODULE, lib/quovell, the build tree).
    static QStringList modulePaths();
    // Replaces the places looked in (tests); an empty list restores them.
    static void setModulePaths(const QStringList &paths);
    static bool isModuleLoaded();
    // Why the module could not be opened; empty when it was or has not been tried.
    static QString loadError();
};
