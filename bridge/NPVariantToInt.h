#pragma once

#include <cstdint>

#include "platform/NPAPI.h"

// The number a script argument stands for: an integer as it is, a double
// truncated toward zero (INT32_MIN when it does not fit or is not a number),
// a string by its leading decimal number as atoi reads it, anything else -1.
int32_t NPVariant_To_Int(const NPVariant& value);
