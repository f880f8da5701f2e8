/*
 * Runs a signing operation or a single step again while its result code is one of those worth
 * another try, and hands back the last code. The work itself is a function supplied by the caller,
 * and the repeat counts are local to a call, so nothing carries over to the next one.
 */
#include "ui/CSignRetry.h"

namespace {

constexpr int kNotYet = 9;
constexpr int kWrongPin = 56;
constexpr int kPinLocked = 64;

bool TriedAgain(int code)
{
    return code == kNotYet || code == kWrongPin || code == 91 || code == 101 || code == 132;
}

bool SamePinAgain(int code)
{
    return code == 91 || code == 101 || code == 132;
}

}  // namespace

int CSignRetry::Operation(const std::function<int()>& operation, bool promptEveryTime)
{
    // Starts with a code that counts as worth a try, so the first pass falls through to the
    // operation.
    int result = kNotYet;
    int samePinRepeats = 0;
    for (;;) {
        if (result == 0 || !TriedAgain(result))
            return result;
        // The count covers the whole call and a wrong PIN in between doesn't reset it: with a
        // limit of 2, the third such code is returned.
        if (SamePinAgain(result) && samePinRepeats++ == kMaxSamePinRepeats)
            return result;
        result = operation();
        if ((result == kWrongPin || result == kNotYet) && !promptEveryTime)
            return result;
        if (result == kNotYet || result == kPinLocked)
            return result;
    }
}

int CSignRetry::Step(const std::function<int()>& step)
{
    int result = step();
    for (int repeat = 0; (result == 36 || result == 98) && repeat < kMaxStepRepeats; ++repeat)
        result = step();
    return result;
}

bool CSignRetry::KeepsKeyOpen(int code)
{
    return code == 0 || code == kNotYet || code == kWrongPin || code == kPinLocked;
}
