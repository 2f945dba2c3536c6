/*
 * Sends two requests to the backend, a refresh of the stored personality text and the upload of
 * the spoken test, and turns the reply into a text or a ServiceError. Both check the address
 * first, build the request on the calling thread and finish in a lambda handed to NetworkSession.
 * A reply with an HTTP error status is still parsed, since its JSON body can carry the reason.
 * What has to outlast the call goes to UserDefaults through Dispatch::main.
 */
#include "personalisation/PersonalityService.h"

#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/GraphemeText.h"
#include "core/Logger.h"
#include "core/NetworkSession.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "personalisation/PersonalisationBackend.h"
#include "core/MultipartFormData.h"
#include "accounts/VoiceIdentity.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// refreshPersonality sends the text under this key as the starting point and overwrites it with
// the answer. processPersonalityTest does not write it; its text reaches the caller through the
// completion alone.
const QString personalityKey = QStringLiteral("vesk_user_personality");
// A recording of 20 s is about 640 kB; anything far larger is not one of ours.
constexpr qint64 maxRecordingBytes = 32 * 1024 * 1024;

// Gives the whole file or nothing: a file that cannot be opened, is over the limit or is read only
// in part yields nullopt, and testUploadBody then leaves it out. An empty file counts as read.
std::optional<QByteArray> readRecording(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxRecordingBytes)
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // The size is asked again after reading, so a file that was cut short or grew meanwhile is
    // dropped instead of being sent incomplete.
    if (bytes.size() != file.size())
        return std::nullopt;
    return bytes;
}
}

PersonalityService &PersonalityService::shared()
{
    static PersonalityService instance;
    return instance;
}

void PersonalityService::refreshPersonality(const QString &userId, const QString &voiceProfileSummary,
                                            Completion completion)
{
    // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb".
    const QUrl url = Config::join(Config::backendURL(),
                                  QStringLiteral("/refresh-personality/") + QString::fromUtf8(QUrl::toPercentEncoding(userId)));
    // A path without a host is still a valid relative QUrl, so the scheme is tested as well. This
    // completion runs before the method returns.
    if (!url.isValid() || url.scheme().isEmpty()) {
        completion(ServiceError{errorDomain, 10, QStringLiteral("Invalid URL")});
        return;
    }
    QJsonObject body{{QStringLiteral("user_id"), userId}, {QStringLiteral("voice_profile_summary"), voiceProfileSummary}};
    // With no stored text the key is left out of the body, not sent as an empty string.
    const QString current = UserDefaults::standard().stringForKey(personalityKey);
    if (!current.isEmpty())
        body.insert(QStringLiteral("current_personality"), current);

    NetworkRequest request = PersonalisationBackend::request(url, "POST", refreshTimeout);
    request.setHeader("Content-Type", "application/json");
    request.setHeader("X-Device-Id", VoiceIdentity::deviceId().toUtf8());
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);

    NetworkSession::shared().send(request, [completion = std::move(completion)](const NetworkResult &r) {
        // Only failures without an HTTP status end here. A 500 with {"error": "busy"} goes on and
        // is reported as code 12 with "busy"; one with a plain HTML body becomes code 11.
        if (r.error && !r.error->isHttpStatus()) {
            completion(ServiceError::from(*r.error));
            return;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(r.response.body);
        if (!doc.isObject()) {
            completion(ServiceError{errorDomain, 11, QStringLiteral("Invalid response")});
            return;
        }
        const QJsonObject reply = doc.object();
        const QJsonValue success = reply.value(QStringLiteral("success"));
        const QJsonValue personality = reply.value(QStringLiteral("personality"));
        // "success" must be a JSON boolean: 1 or "true" counts as a failure, as does true with a
        // missing or empty text.
        if (!success.isBool() || !success.toBool() || !personality.isString() || personality.toString().isEmpty()) {
            const QJsonValue error = reply.value(QStringLiteral("error"));
            completion(ServiceError{errorDomain, 12,
                                    error.isString() ? error.toString() : QStringLiteral("Refresh returned empty")});
            return;
        }
        const QString text = personality.toString();
        Dispatch::main([text] { UserDefaults::standard().setString(personalityKey, text); });
        Logger::shared().log(QStringLiteral("Personality"), LogLevel::info,
                             QStringLiteral("Personality refreshed: ") + GraphemeText::prefix(text, 80) + QStringLiteral("…"));
        completion(text);
    });
}

QByteArray PersonalityService::testUploadBody(MultipartFormData &form, const QString &deviceId, const QString &userName,
                                              const QList<TestAnswer> &answers, const QList<TestQuestion> &questions)
{
    form.addField(QStringLiteral("user_id"), deviceId);
    if (!userName.isEmpty())
        form.addField(QStringLiteral("user_name"), userName);
    QJsonArray list;
    for (const TestQuestion &q : questions)
        list.append(QJsonObject{{"id", q.id}, {"question", q.question}, {"hint", q.hint}});
    form.addField(QStringLiteral("questions"), QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
    int count = 0;
    // Skipped questions and unreadable recordings add no part and are not counted: three answers
    // with one skipped and one unreadable give an audio_count of 1. The count is therefore written
    // after the loop, and finish() comes last.
    for (const TestAnswer &answer : answers) {
        if (!answer.audioURL)
            continue;
        const auto bytes = readRecording(*answer.audioURL);
        if (!bytes)
            continue;
        // Parts are named by question id, not by position, so the recording for id 3 is "audio_3"
        // with file name "q3.wav" and can be matched to the questions list.
        const QString n = QString::number(answer.questionId);
        form.addFile(QStringLiteral("audio_") + n, QStringLiteral("q") + n + QStringLiteral(".wav"),
                     QStringLiteral("audio/wav"), *bytes);
        ++count;
    }
    form.addField(QStringLiteral("audio_count"), QString::number(count));
    return form.finish();
}

PersonalityService::Outcome PersonalityService::readTestReply(const QByteArray &body, std::optional<QString> *transcript)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return ServiceError{errorDomain, 2, QStringLiteral("Invalid response")};
    const QJsonObject reply = doc.object();
    const QJsonValue success = reply.value(QStringLiteral("success"));
    const QJsonValue personality = reply.value(QStringLiteral("personality"));
    // An empty text is no profile: the tab would show an intro page after "success".
    if (!success.isBool() || !success.toBool() || !personality.isString() || personality.toString().isEmpty()) {
        const QJsonValue error = reply.value(QStringLiteral("error"));
        return ServiceError{errorDomain, 3, error.isString() ? error.toString() : QStringLiteral("Unknown error")};
    }
    // transcript is written on success only, so after a failed test the caller's optional stays
    // empty and the stored transcript is kept.
    if (transcript && reply.value(QStringLiteral("qa_transcript")).isString())
        *transcript = reply.value(QStringLiteral("qa_transcript")).toString();
    return personality.toString();
}

void PersonalityService::processPersonalityTest(const QList<TestAnswer> &answers, const QList<TestQuestion> &questions,
                                                Completion completion)
{
    const QUrl url = Config::join(Config::backendURL(), QStringLiteral("/personality-test"));
    if (!url.isValid() || url.scheme().isEmpty()) {
        completion(ServiceError{errorDomain, 1, QStringLiteral("Invalid URL")});
        return;
    }
    MultipartFormData form;
    NetworkRequest request = PersonalisationBackend::request(url, "POST", testTimeout);
    // Header and body must come from the same form, because the boundary announced in the header
    // has to be the one that separates the parts.
    request.setHeader("Content-Type", form.contentType().toUtf8());
    request.body = testUploadBody(form, VoiceIdentity::deviceId(),
                                  UserDefaults::standard().stringForKey(UserPreferences::userNameKey), answers, questions);
    request.maxReplyBytes = maxTestReplyBytes;

    NetworkSession::shared().send(request, [completion = std::move(completion)](const NetworkResult &r) {
        if (r.error && !r.error->isHttpStatus()) {
            completion(ServiceError::from(*r.error));
            return;
        }
        std::optional<QString> transcript;
        const Outcome outcome = readTestReply(r.response.body, &transcript);
        if (transcript)
            Dispatch::main([text = *transcript] {
                UserDefaults::standard().setString(UserPreferences::userAboutMeTranscriptKey, text);
            });
        completion(outcome);
    });
}
