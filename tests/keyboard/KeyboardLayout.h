#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <wx/gdicmn.h>

#include "ui/CKeyboardLayout.h"

// Where the tests find the keyboard's keys: the keyboard's own layout.

inline const std::string& UnshiftedLabels()
{
    static const std::string labels = CKeyboardLayout::szKeyNames[0];
    return labels;
}

// The tests' names of the special keys, in the order of the special key
// numbers 0..8.
inline const std::vector<std::string>& SpecialKeyNames()
{
    static const std::vector<std::string> names = {"BckSpc", "Tab",   "CpLk",  "Enter", "Shift",
                                                   "ShiftR", "Alt",   "Space", "AltR"};
    return names;
}

inline wxPoint Centre(const CKeyboardLayout::Key& key)
{
    return wxPoint(key.x + key.width / 2, key.y + CKeyboardLayout::kKeyHeight / 2);
}

// A key by its unshifted label ("a", "1", ...) or a special key's name.
inline wxPoint KeyCentre(const std::string& name)
{
    if (name.size() == 1)
        return Centre(CKeyboardLayout::CharKeys().at(UnshiftedLabels().find(name[0])));
    const std::vector<std::string>& names = SpecialKeyNames();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return Centre(CKeyboardLayout::SpecialKeys().at(i));
    }
    return wxPoint(-1, -1);
}

inline std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}
