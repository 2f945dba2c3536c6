#pragma once

#include "platform/SpeechSynthesizer.h"

#include <QList>

#include <memory>

// System speech for tests: every synthesizer made while a Recorder lives offers the recorder's
// voices, records its utterances (text, voice, rate, volume) there and finishes or fails when the test
// says so; one made unavailable fails each utterance at once (from the event loop), as the real ones do.
class FakeSpeechSynthesizer : public SpeechSynthesizer {
public:
    struct Utterance {
        QString text;
        QString voiceId;
        double rate = 1.0;
        double volume = 1.0;
    };

    class Recorder {
    public:
        // Installs itself as SpeechSynthesizer's factory for its lifetime.
        Recorder();
        ~Recorder();
        QList<Utterance> utterances() const { return m_state->utterances; }
        int created() const { return m_state->created; }
        // Voices every synthesizer offers.
        void setVoices(const QList<Voice> &voices) { m_state->voices = voices; }
        // Voices whose ids are their names, as the system's synthesizer gives them.
        void setVoiceNames(const QStringList &names);
        // Ends every utterance still speaking.
        void finishAll();
        // Fails every utterance still speaking with that reason.
        void failAll(const QString &reason);
        // Synthesizers made from now on cannot speak, for that reason; empty: they can.
        void setUnavailable(const QString &reason) { m_state->unavailable = reason; }

        struct State {
            QList<Utterance> utterances;
            QList<Voice> voices;
            QList<FakeSpeechSynthesizer *> speaking;
            int created = 0;
            QString unavailable;
        };

    private:
        std::shared_ptr<State> m_state;
    };

    explicit FakeSpeechSynthesizer(std::shared_ptr<Recorder::State> state);
    ~FakeSpeechSynthesizer() override;
    void speak(const QString &text, const QString &voiceId, double rate, double volume) override;
    QList<Voice> availableVoices() const override { return m_state->voices; }
    QString unavailableReason() const override { return m_unavailable; }

private:
    std::shared_ptr<Recorder::State> m_state;
    QString m_unavailable;
    // Dropped when this object goes, so a pending failure does not run after it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
