#pragma once

#include <cstdint>

#include "bridge/CallArguments.h"
#include "platform/NPAPI.h"
#include "text/CSecretString.h"

class nsScriptablePeer;

// One script method: its name, which arguments fit it, and its operation.
struct MethodRule {
    using Operation = void (*)(nsScriptablePeer& peer, const CallArguments& arguments, CSecretString& answer);
    // The code for arguments that can never do, 0 when they may; asked
    // before anything needs the display.
    using Check = int (*)(const CallArguments& arguments);

    const char* name;
    // -1: any arguments, all ignored. Otherwise exactly this many, of the
    // kinds in `kinds`: 's' a string, 'n' any kind read as a number,
    // 'i' a string read as a number.
    int count;
    const char* kinds;
    // Runs windows of the toolkit, so it needs the toolkit running.
    bool opensWindows;
    // The call answers with no value (the result stays void).
    bool answersVoid;
    // Null: nothing runs, the answer is the empty string.
    Operation operation;
    // Null: nothing to check ahead.
    Check check;

    bool Fits(const NPVariant* args, uint32_t argCount) const;
    // Copies the arguments that fit; false when memory runs out.
    bool Copy(const NPVariant* args, CallArguments& arguments) const;
};

constexpr int kMethodCount = 18;
extern const MethodRule methodRules[kMethodCount];
