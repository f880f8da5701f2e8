#pragma once

#include "keys/PromptFunction.h"

// The system's prompt function: the password dialog. The typed text is copied
// into out whatever the result, cut to kPromptBufferSize - 1 bytes.
int ShowPassDlg(int kind, char* label, char* out);
