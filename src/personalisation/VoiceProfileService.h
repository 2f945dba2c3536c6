#pragma once

#include "personalisation/VoiceProfile.h"

#include <QDateTime>

#include <mutex>
#include <optional>

// Keeps the voice profile last fetched from the backend; the application drops it after each
// handled voice request so the next reader fetches a fresh one.
class VoiceProfileService {
public:
    static VoiceProfileService &shared();

    std::optional<VoiceProfile> profile() const;
    std::optional<QDateTime> lastFetch() const;
    void store(const VoiceProfile &profile, const QDateTime &when);
    void clearCache();

private:
    mutable std::mutex m_mutex;
    std::optional<VoiceProfile> m_profile;
    std::optional<QDateTime> m_lastFetch;
};
