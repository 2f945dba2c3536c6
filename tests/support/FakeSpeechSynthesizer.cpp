/*
 * Supplies synthesizers that make no sound and share one State with the Recorder that a test
 * holds. speak() logs the utterance and leaves the synthesizer in the speaking list until the test
 * ends it through finishAll() or failAll(), which call onFinished.
 */
#include "support/FakeSpeechSynthesizer.h"

#include "core/Dispatch.h"

FakeSpeechSynthesizer::Recorder::Recorder() : m_state(std::make_shared<State>())
{
    // The factory captures the state rather than the recorder, so synthesizers can outlive the
    // recorder.
    auto state = m_state;
    SpeechSynthesizer::setFactory([state] {
        ++state->created;
        return std::make_unique<FakeSpeechSynthesizer>(state);
    });
}

FakeSpeechSynthesizer::Recorder::~Recorder()
{
    SpeechSynthesizer::setFactory({});
    finishAll();
}

void FakeSpeechSynthesizer::Recorder::setVoiceNames(const QStringList &names)
{
    QList<Voice> voices;
    for (const QString &name : names)
        voices.append({name, name});
    m_state->voices = voices;
}

void FakeSpeechSynthesizer::Recorder::finishAll()
{
    failAll({});
}

void FakeSpeechSynthesizer::Recorder::failAll(const QString &reason)
{
    // Works on a copy with the live list already cleared: a callback may call speak() again, and
    // that new utterance must stay speaking.
    const QList<FakeSpeechSynthesizer *> speaking = m_state->speaking;
    m_state->speaking.clear();
    for (FakeSpeechSynthesizer *s : speaking) {
        if (s->onFinished)
            s->onFinished(reason);
    }
}

FakeSpeechSynthesizer::FakeSpeechSynthesizer(std::shared_ptr<Recorder::State> state)
    : m_state(std::move(state)), m_unavailable(m_state->unavailable)
{
}

FakeSpeechSynthesizer::~FakeSpeechSynthesizer()
{
    m_alive.reset();
    m_state->speaking.removeAll(this);
}

void FakeSpeechSynthesizer::speak(const QString &text, const QString &voiceId, double rate, double volume)
{
    m_state->utterances.append({text, voiceId, rate, volume});
    if (!m_unavailable.isEmpty()) {
        std::weak_ptr<bool> alive = m_alive;
        // Posted rather than called directly, so onFinished runs after speak() has returned.
        Dispatch::main([this, alive] {
            if (alive.lock() && onFinished)
                onFinished(m_unavailable);
        });
        return;
    }
    m_state->speaking.append(this);
}
