#include "keys/CSignRetry.h"

#include "codes/ResultCode.h"

namespace {

bool SamePinAgain(int code)
{
    return code == rc::kPinAndPukLocked || code == rc::kSamePinAgain || code == rc::kInitTokenRefused;
}

bool TriedAgain(int code)
{
    return code == rc::kNotYet || code == rc::kWrongPin || SamePinAgain(code);
}

}  // namespace

int CSignRetry::Operation(const std::function<int()>& operation, bool promptEveryTime)
{
    int result = rc::kNotYet;
    int samePinRepeats = 0;
    for (;;) {
        if (result == rc::kOk || !TriedAgain(result))
            return result;
        if (SamePinAgain(result) && samePinRepeats++ == kMaxSamePinRepeats)
            return result;
        result = operation();
        if ((result == rc::kWrongPin || result == rc::kNotYet) && !promptEveryTime)
            return result;
        if (result == rc::kNotYet || result == rc::kPinLocked)
            return result;
    }
}

int CSignRetry::Step(const std::function<int()>& step)
{
    int result = step();
    for (int repeat = 0; (result == rc::kRepeatStep || result == rc::kRepeatStepToo) && repeat < kMaxStepRepeats; ++repeat)
        result = step();
    return result;
}

bool CSignRetry::KeepsKeyOpen(int code)
{
    return code == rc::kOk || code == rc::kNotYet || code == rc::kWrongPin || code == rc::kPinLocked;
}
