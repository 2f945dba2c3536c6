#include "platform/FocusHistory.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

constexpr quint64 A = 0xa00001; // the window an earlier answer is pasted into
constexpr quint64 B = 0xb00001;
constexpr quint64 C = 0xc00001; // the window the user presses the key in

// One thing the history is told: this program asks for a window (time unused), or the focus moves.
struct Step {
    enum Kind { ask, focus } kind;
    quint32 time;
    quint64 window;
};

Step asks(quint64 window)
{
    return {Step::ask, 0, window};
}

Step focus(quint32 time, quint64 window)
{
    return {Step::focus, time, window};
}

struct Case {
    const char *name;
    quint64 initial;
    QList<Step> steps;
    quint32 keyDown;
    std::optional<quint64> expected;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class WindowBeforeOwnActivation : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(WindowBeforeOwnActivation, IsTheWindowFocusedAtTheKeyDownOnlyWhenThisProgramMovedTheFocusSince)
{
    const Case &c = GetParam();
    FocusHistory history(c.initial);
    for (const Step &s : c.steps) {
        if (s.kind == Step::ask)
            history.activationRequested(s.window);
        else
            history.changed(s.time, s.window);
    }
    EXPECT_EQ(history.windowBeforeOwnActivation(c.keyDown), c.expected);
}

INSTANTIATE_TEST_SUITE_P(FocusHistory, WindowBeforeOwnActivation,
    ::testing::Values(
        Case{"NothingMovedIt", C, {}, 500, std::nullopt},
        Case{"RaisedAfterTheKeyDown", C, {asks(A), focus(510, 0), focus(511, A)}, 500, C},
        // The same millisecond: the user could not have seen the raised window before pressing.
        Case{"RaisedInTheKeyDownsMillisecond", C, {asks(A), focus(500, A)}, 500, C},
        Case{"RaisedBeforeTheKeyDownIsWhereTheUserPressed", C, {asks(A), focus(490, A)}, 500, std::nullopt},
        Case{"TheUsersOwnSwitchIsTheUsers", C, {focus(510, B)}, 500, std::nullopt},
        Case{"ARaiseOfTheWindowTheUserIsInMovesNothing", C, {focus(400, C), asks(C), focus(510, C)}, 500,
            std::nullopt},
        Case{"RaisedWhileTheFocusWasLeftAtTheKeyDown", C, {focus(300, C), asks(A), focus(495, 0), focus(505, A)}, 500,
            C},
        // The window manager let go of the window the user was in: the raise is under way.
        Case{"LetGoOfForARaiseAfterTheKeyDown", C, {asks(A), focus(505, 0)}, 500, C},
        Case{"TheUserLeftAWindowForNoneBeforeARaise", C, {focus(300, B), focus(490, 0), asks(A), focus(505, A)}, 500,
            B},
        // An activation asked for long ago and never seen (the window went) is let go of: the user
        // bringing that window forward later is the user's doing.
        Case{"AnActivationNeverSeenIsLetGoOf", C,
            {asks(B), asks(0xd00001), asks(0xd00002), asks(0xd00003), asks(0xd00004), asks(0xd00005),
                asks(0xd00006), asks(0xd00007), asks(0xd00008), focus(510, B)},
            500, std::nullopt},
        Case{"AnActivationAmongOthersAskedFor", C, {asks(B), asks(A), focus(505, B), focus(510, A)}, 500, C},
        Case{"AnActivationSeenAnswersItsRequestOnce", C, {asks(A), focus(300, A), focus(400, C), focus(510, A)}, 500,
            std::nullopt},
        Case{"KeyDownTimeNotKnown", C, {asks(A), focus(510, A)}, 0, std::nullopt},
        Case{"NothingFocusedAtTheKeyDown", 0, {asks(A), focus(510, A)}, 500, std::nullopt},
        // The server's clock wraps after 49 days: the raise came after the key went down.
        Case{"AcrossTheClocksWrap", C, {focus(0xfffffff0u, C), asks(A), focus(0x10, A)}, 0xfffffff8u, C}),
    [](const auto &info) { return std::string(info.param.name); });

// A press's capture looks back a moment, not over the whole history: the focus at a key-down older
// than what is kept is not known, and nothing is taken back to it.
TEST(FocusHistory, AKeyDownOlderThanWhatIsKeptIsNotLookedBackTo)
{
    FocusHistory history(C);
    for (quint32 t = 1; t <= 100; ++t)
        history.changed(1000 + t, t % 2 ? B : C);
    history.activationRequested(A);
    history.changed(2000, A);
    EXPECT_EQ(history.windowBeforeOwnActivation(1500), C);
    EXPECT_EQ(history.windowBeforeOwnActivation(900), std::nullopt);
    EXPECT_EQ(history.focused(), A);
}
