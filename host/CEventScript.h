#pragma once

#include <string>

// The script of a "javascript:" URL that calls one page function with one
// string literal, read back into the literal's text as the page's function
// would receive it: the URL percent-decoded and its bytes read as Latin-1,
// as a browser does, then the literal's escapes (\uXXXX with surrogate
// pairs, \xXX, \n and the like, \' and \\) undone, the text given as UTF-8.
class CEventScript {
public:
    // True and `text` when `url` reads exactly javascript:FUNCTION('…').
    static bool Decode(const std::string& url, const std::string& function, std::string& text);

private:
    static std::string PercentDecode(const std::string& url);
    static bool DecodeLiteral(const std::string& literal, std::string& text);
};
