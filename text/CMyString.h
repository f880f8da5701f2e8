#pragma once

#include "text/String.h"

// One message of the built-in catalogue in the process-wide language.
// Identifiers: base = Polish, base + 1 = English, base + 2 = German.
class CMyString {
public:
    CMyString() = default;
    virtual ~CMyString() = default;

    // Loads message `base` in the language m_iType into m_str; keeps m_str
    // when it has no text. Always true.
    bool LoadString(int base);

    // The text of message `base` in the current language (empty when none).
    static String Load(int base);

    // The catalogue text at exactly `id`, or nullptr when it carries none.
    static const char* Text(int id);
    // Message `base` in `language`: the text at base + language, except for
    // the messages whose German slot is taken by the next message.
    static const char* MessageText(int base, int language);

    static int m_iType;  // 0 Polish, 1 English, 2 German
    String m_str;
};
