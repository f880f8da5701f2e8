#pragma once

#include <functional>

// The retry rules of the signing dialog's signing step, apart from any
// window so that they can be checked on their own.
class CSignRetry {
public:
    // Repeats of one private-key operation that answered 91, 101 or 132:
    // the same PIN is tried again at most this often.
    static constexpr int kMaxSamePinRepeats = 2;
    // Repeats of the whole signing step that answered 36 or 98.
    static constexpr int kMaxStepRepeats = 2;

    // Runs the key operation until it gives a final answer. With the PIN
    // from the window a wrong PIN (56) ends it, so that the user can type
    // again; with a prompt for every attempt, 56 asks again.
    static int Operation(const std::function<int()>& operation, bool promptEveryTime);

    // Runs the signing step, again while it answers 36 or 98 (bounded).
    static int Step(const std::function<int()>& step);

    // The key opened for the step still serves the next attempt.
    static bool KeepsKeyOpen(int code);
};
