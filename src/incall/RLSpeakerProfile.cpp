/*
 * Detects a change of speaker from the gender labels of successive segments. checkSpeakerChange
 * compares a label with the one update stored last, so it has to run before update is given that
 * same label.
 */
#include "incall/RLSpeakerProfile.h"

namespace {
enum class Gender { female, male, neither };

Gender genderOf(const QString &label)
{
    const QString normalised = label.toUpper().remove(QStringLiteral("GENDER_"));
    // Tested first, because FEMALE contains MALE.
    if (normalised.contains(QLatin1String("FEMALE")))
        return Gender::female;
    if (normalised.contains(QLatin1String("MALE")))
        return Gender::male;
    return Gender::neither;
}
} // namespace

void RLSpeakerProfile::update(const std::optional<QString> &newGender)
{
    if (newGender && !newGender->isEmpty())
        gender = *newGender;
    ++segmentCount;
}

bool RLSpeakerProfile::checkSpeakerChange(const std::optional<QString> &newGender)
{
    if (segmentCount < 1 || !gender || gender->isEmpty() || !newGender || newGender->isEmpty())
        return false;
    const Gender before = genderOf(*gender);
    const Gender after = genderOf(*newGender);
    const bool flip = (before == Gender::male && after == Gender::female)
        || (before == Gender::female && after == Gender::male);
    // A missing label leaves the count alone; the same or an unknown gender resets it. With MALE
    // stored, FEMALE twice counts 1, then 2 and reports the change.
    if (!flip) {
        consecutiveDifferentCount = 0;
        return false;
    }
    if (++consecutiveDifferentCount >= 2) {
        consecutiveDifferentCount = 0;
        return true;
    }
    return false;
}
