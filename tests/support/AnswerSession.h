// The running program answering one spoken request on a private desktop, as the landing tests
// drive it: the fake agent streams the answer word by word, the trigger is held while speech plays
// into the microphone, and the program's own status line tells the outcome.
#pragma once

#include "support/EndToEndRig.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace answersession {

// The session's clipboard as another program sees it (this process may own it).
QString clipboardText();
// Puts text on the clipboard and waits until it is there.
void setClipboard(const QString &text);
// The clipboard's owner reports to this process through its event loop: what the program did is
// seen here a moment later.
bool clipboardComesToHold(const QString &text);
// The status line the program gave the answer (it prints it as well), once there is one.
QString outcomeLine(EndToEndRig &rig);

struct Session {
    explicit Session(EndToEndRig::Paths paths) : rig(std::move(paths)) {}
    EndToEndRig rig;
    QString speech;
    QString why;

    // The program started and ready to answer with answer (streamed a word at a time).
    bool startProgram(const QString &answer);
    // The same, then the project's field application in front.
    bool start(const QString &answer, const QStringList &fieldArgs);
    // Until the program gives the answer its status line; when the paste began (the program raises
    // the target again), if it did.
    bool waitForOutcome(std::optional<qint64> *pasteBegan);
    // Press, speak once the recording runs, release; the time of the release, or nothing when the
    // recording never started.
    std::optional<qint64> speak();
};

} // namespace answersession
