#pragma once

#include <QList>
#include <QString>

// One question of the spoken personality test.
struct PersonalityQuestion {
    int id = 0;
    QString question;
    QString hint;
    QString emoji;

    // The five questions, in the order they are asked.
    static const QList<PersonalityQuestion> &allQuestions();
};
