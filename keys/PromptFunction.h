#pragma once

#include <cstddef>

// A prompt function asks the user for a key's PIN: kind is the key kind, label
// the key's label, out the caller's zeroed buffer of kPromptBufferSize bytes
// that receives the text, NUL-terminated. 1 means confirmed.
using PromptFunction = int (*)(int kind, char* label, char* out);

constexpr std::size_t kPromptBufferSize = 1024;
