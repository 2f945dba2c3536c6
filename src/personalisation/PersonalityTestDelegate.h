#pragma once

#include "personalisation/PersonalityAnswer.h"

#include <QList>

// Receives the answers once the last test question has been answered or skipped.
class PersonalityTestDelegate {
public:
    virtual ~PersonalityTestDelegate() = default;
    virtual void personalityTestDidComplete(const QList<PersonalityAnswer> &answers) = 0;
};
