#pragma once

#include "incall/RLAudioChannel.h"

#include <QLabel>
#include <QString>
#include <QStringList>

// What a screen says of the sides of a call that cannot be heard: a lasting line per side, the
// other side's first, shown in one label that hides when neither has a line.
class RLAudioNotices {
public:
    void set(RLAudioChannel channel, const QString &text) { line(channel) = text; }
    void clear(RLAudioChannel channel) { line(channel).clear(); }
    void clearAll()
    {
        m_system.clear();
        m_microphone.clear();
    }
    const QString &text(RLAudioChannel channel) const { return channel == RLAudioChannel::system ? m_system : m_microphone; }
    bool has(RLAudioChannel channel) const { return !text(channel).isEmpty(); }

    void showIn(QLabel *label) const
    {
        QStringList lines;
        for (const QString &l : {m_system, m_microphone})
            if (!l.isEmpty())
                lines << l;
        label->setText(lines.join(QLatin1Char('\n')));
        label->setVisible(!lines.isEmpty());
    }

private:
    QString &line(RLAudioChannel channel) { return channel == RLAudioChannel::system ? m_system : m_microphone; }

    QString m_system;
    QString m_microphone;
};
