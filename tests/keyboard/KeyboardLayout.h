#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <wx/gdicmn.h>

// The keyboard's geometry as the customer sees it, written out key by key,
// so the tests click where the keys are drawn.
struct KeyPlace {
    int x;
    int y;
    int width;
};

inline const std::string& UnshiftedLabels()
{
    static const std::string labels = "`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./";
    return labels;
}

inline std::vector<KeyPlace> ExpectedCharKeys()
{
    struct Row { int y; int x; int count; };
    std::vector<KeyPlace> keys;
    for (const Row& row : {Row{32, 5, 13}, Row{54, 51, 13}, Row{76, 51, 11}, Row{98, 59, 10}}) {
        for (int k = 0; k < row.count; ++k)
            keys.push_back({row.x + 22 * k, row.y, 20});
    }
    return keys;
}

// In the order of the special key numbers 0..8.
inline const std::vector<std::pair<std::string, KeyPlace>>& ExpectedSpecialKeys()
{
    static const std::vector<std::pair<std::string, KeyPlace>> keys = {
        {"BckSpc", {291, 32, 44}}, {"Tab", {5, 54, 44}},    {"CpLk", {5, 76, 44}},
        {"Enter", {293, 76, 42}},  {"Shift", {5, 98, 52}},  {"ShiftR", {279, 98, 54}},
        {"Alt", {65, 120, 31}},    {"Space", {98, 120, 141}}, {"AltR", {241, 120, 31}},
    };
    return keys;
}

inline wxPoint Centre(const KeyPlace& key)
{
    return wxPoint(key.x + key.width / 2, key.y + 10);
}

// A key by its unshifted label ("a", "1", ...) or a special key's name.
inline wxPoint KeyCentre(const std::string& name)
{
    if (name.size() == 1)
        return Centre(ExpectedCharKeys().at(UnshiftedLabels().find(name[0])));
    for (const auto& [special, place] : ExpectedSpecialKeys()) {
        if (special == name)
            return Centre(place);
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
