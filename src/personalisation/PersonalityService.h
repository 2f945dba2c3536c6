#pragma once

#include "core/ServiceError.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

class MultipartFormData;

// Asks the backend to revise the user's stored personality from the voice-profile summary.
class PersonalityService {
public:
    using Outcome = std::variant<QString, ServiceError>; // the new personality text, or why not
    using Completion = std::function<void(const Outcome &)>;

    static inline const QString errorDomain = QStringLiteral("PersonalityService");
    static constexpr double refreshTimeout = 30.0;
    static constexpr double testTimeout = 120.0;
    static constexpr qint64 maxTestReplyBytes = 1024 * 1024;

    // One answer of the spoken test as uploaded: the question's id and its recording, if any.
    struct TestAnswer {
        int questionId = 0;
        std::optional<QString> audioURL;
        int durationMs = 0;
    };
    // One question as described to the backend.
    struct TestQuestion {
        int id = 0;
        QString question;
        QString hint;
    };

    static PersonalityService &shared();

    // POST /refresh-personality/<userId>; the completion runs exactly once. A new text is stored
    // under "vesk_user_personality" on the main queue before the completion runs.
    // POST /personality-test as one multipart body; the completion runs exactly once, on the HTTP
    // session's queue (at once for an address that cannot be formed). A "qa_transcript" of a
    // successful reply is stored under "vesk_user_about_me_transcript" on the main queue; an empty
    // personality counts as a failure.
    void processPersonalityTest(const QList<TestAnswer> &answers, const QList<TestQuestion> &questions,
                                Completion completion);
    // The upload's parts written into form (closing line included): user_id, user_name when one is
    // stored, the questions as compact JSON, one audio part per readable recording, audio_count.
    static QByteArray testUploadBody(MultipartFormData &form, const QString &deviceId, const QString &userName,
                                     const QList<TestAnswer> &answers, const QList<TestQuestion> &questions);
    // The test reply judged by its body: the personality text or the error (codes 2 and 3).
    static Outcome readTestReply(const QByteArray &body, std::optional<QString> *transcript = nullptr);

    void refreshPersonality(const QString &userId, const QString &voiceProfileSummary, Completion completion);
};
