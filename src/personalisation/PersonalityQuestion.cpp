/*
 * Supplies the fixed questions of the personality test from a single shared, read-only list.
 */
#include "personalisation/PersonalityQuestion.h"

const QList<PersonalityQuestion> &PersonalityQuestion::allQuestions()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Ids run from 1 in list order.
    static const QList<PersonalityQuestion> questions{
        {1, "Tell us about yourself", "What do you do and what are you passionate about?", "👋"},
        {2, "How would friends describe you?", "Your communication style and personality traits", "💬"},
        {3, "How do you prefer to work?", "Detail-oriented or big picture? Collaborative or independent?", "⚡"},
        {4, "How do you handle challenges?", "Your approach to problem-solving and obstacles", "🎯"},
        {5, "What topics fascinate you?", "Things you find yourself talking about or researching", "✨"},
    };
    return questions;
}
