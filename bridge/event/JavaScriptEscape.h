#pragma once

#include <string>

// `text` (UTF-8) as the inside of a JavaScript string literal that survives
// a "javascript:" URL: ASCII letters and digits stay, every other character
// becomes \uXXXX (a surrogate pair above U+FFFF). The browser percent-decodes
// such a URL and reads its bytes as Latin-1, so nothing else would arrive
// unchanged. A byte that is not valid UTF-8 becomes U+FFFD.
std::string escapeForJavaScript(const char* text);
