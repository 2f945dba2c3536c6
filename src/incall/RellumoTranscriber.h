#pragma once

#include "core/NetworkRequest.h"
#include "incall/RLAudioChannel.h"
#include "incall/RLSpeakerProfile.h"
#include "incall/RLTranscriberDelegate.h"

#include <QUrl>

#include <memory>
#include <mutex>
#include <utility>

class BehavioralProfileManager;
struct NetworkResult;

// Sends each call segment to the local speech service ("/transcribe/pcm") with voice labels, and
// reports cleaned text, labels and a per-side speaker guess to its delegate. The labels' emotion
// and intent observations feed the behavioural profile before the report.
// Made with std::make_shared: replies hold it weakly.
class RellumoTranscriber : public std::enable_shared_from_this<RellumoTranscriber> {
public:
    static constexpr double timeout = 30.0;

    // profiles: where observations go (the shared manager unless given).
    explicit RellumoTranscriber(QUrl asrBaseURL, BehavioralProfileManager *profiles = nullptr);

    void setDelegate(std::weak_ptr<RLTranscriberDelegate> delegate);
    // One segment of 16 kHz mono signed 16-bit PCM; the outcome comes through the delegate.
    void transcribe(const QByteArray &data, RLAudioChannel channel);
    void resetSpeakers();
    int micSpeakerNumber() const;
    int systemSpeakerNumber() const;

    // The request for one segment with the given boundary.
    static NetworkRequest makeRequest(const QUrl &url, const QByteArray &data, const QString &boundary);

private:
    std::pair<int, bool> updateSpeaker(RLAudioChannel channel, const std::optional<QString> &gender);
    void handleReply(const NetworkResult &result, RLAudioChannel channel, double duration);
    void fail(RLAudioChannel channel, const QString &error);

    const QUrl m_asrBaseURL;
    BehavioralProfileManager *m_profiles;
    std::weak_ptr<RLTranscriberDelegate> m_delegate; // main thread

    mutable std::mutex m_speakerMutex;
    RLSpeakerProfile m_micSpeakerProfile;
    RLSpeakerProfile m_systemSpeakerProfile;
    int m_micSpeakerNumber = 1;
    int m_systemSpeakerNumber = 1;
};
