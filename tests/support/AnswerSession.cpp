/*
 * Sets up one run of the program against fake speech and agent replies, then reads what came of it
 * from the program's log and the clipboard. startProgram or start comes first, since it makes the
 * speech that speak plays; waitForOutcome then polls the log until the status line is there for
 * outcomeLine to read.
 */
#include "support/AnswerSession.h"

#include "support/TestUtil.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QMimeData>
#include <QRegularExpression>

namespace answersession {

QString clipboardText()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data && data->hasText() ? data->text() : QString();
}

void setClipboard(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    waitUntil([&] { return clipboardText() == text; }, 5000);
}

bool clipboardComesToHold(const QString &text)
{
    return waitUntil([&] { return clipboardText() == text; }, EndToEndRig::scaled(5000));
}

// The first marked line in the log wins, so after a second answer in the same run this still gives
// the first one's status; empty means none yet.
QString outcomeLine(EndToEndRig &rig)
{
    static const QRegularExpression line(QStringLiteral("📣 ([^\\n]*)"));
    const auto m = line.match(rig.appLog());
    return m.hasMatch() ? m.captured(1) : QString();
}

bool Session::startProgram(const QString &answer)
{
    if (!rig.prepareProfile(QStringLiteral("AIza-end-to-end-test-key"), &why))
        return false;
    rig.speech.replyWith(QJsonObject{{"transcript", "Write it down"}});
    QList<QByteArray> pieces{FakeAgent::eventStream({QJsonObject{{"mode", "dictation"}, {"auto_detected", true}}})};
    // Only the mode event is in the list at the first word, which therefore goes bare; later words
    // get back the space split took: "Yes it is" is sent as "Yes", " it", " is".
    for (const QString &word : answer.split(' '))
        pieces << FakeAgent::eventStream({QJsonObject{{"chunk", pieces.size() == 1 ? word : " " + word}}});
    FakeReply stream = FakeReply::events(pieces);
    stream.chunkInterval = 0.05;
    rig.agent.streamReply(stream);
    speech = rig.makeSpeech(QStringLiteral("Write it down"));
    if (speech.isEmpty()) {
        why = "espeak-ng gave no speech";
        return false;
    }
    rig.setAppEnvironment("QUOVELL_MAIN_LOOP_WATCH", "1");
    if (!rig.startApp(&why))
        return false;
    if (!rig.waitUntilAppReady()) {
        why = rig.diagnostics();
        return false;
    }
    return true;
}

bool Session::start(const QString &answer, const QStringList &fieldArgs)
{
    if (!startProgram(answer))
        return false;
    if (!rig.startField(&why, true, fieldArgs))
        return false;
    if (!rig.waitUntilFieldIsFront()) {
        why = "the field never came to the front\n" + rig.diagnostics();
        return false;
    }
    return true;
}

bool Session::waitForOutcome(std::optional<qint64> *pasteBegan)
{
    return waitUntil(
        [&] {
            // One reading of the log serves both checks, the raise first, so a paste already
            // finished by this poll still gets a time: that of the poll, not of the log line.
            const QString log = rig.appLog();
            if (!*pasteBegan && log.contains("Raising captured window ONLY"))
                *pasteBegan = EndToEndRig::monotonicNs();
            return log.contains("📣 ");
        },
        EndToEndRig::scaled(40000));
}

std::optional<qint64> Session::speak()
{
    return rig.speakWithTriggerHeld(speech);
}

} // namespace answersession
