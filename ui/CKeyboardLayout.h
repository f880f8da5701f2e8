#pragma once

#include <cstddef>
#include <vector>

// The on-screen keyboard's layout: the labels of its keys, its special key
// slots and the geometry string its rows are read from, and the places of
// the keys that come of them. The keyboard builds its keys from it; tests
// find a key by it.
class CKeyboardLayout {
public:
    // One key's place in the window's client area, with its label for a
    // special key.
    struct Key {
        int x = 0;
        int y = 0;
        int width = 0;
        const char* label = "";
    };

    static constexpr int kKeyHeight = 20;
    static constexpr size_t kMaxCharKeys = 51;

    // The eight label strings of the character keys, one character per key
    // in key order, indexed by shift + 2 * alt + 4 * caps.
    static constexpr const char* szKeyNames[8] = {
        "`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./",
        "~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\"ZXCVBNM<>?",
        "`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./",
        "~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\"ZXCVBNM<>?",
        "`1234567890-=QWERTYUIOP[]\\ASDFGHJKL;'ZXCVBNM,./",
        "~!@#$%^&*()_+qwertyuiop{}|asdfghjkl:\"zxcvbnm<>?",
        "`1234567890-=QWERTYUIOP[]\\ASDFGHJKL;'ZXCVBNM,./",
        "~!@#$%^&*()_+qwertyuiop{}|asdfghjkl:\"zxcvbnm<>?",
    };
    // The special key slots: labels (leading blanks included) and widths in
    // units of 21 pixels.
    static constexpr const char* szSpecialKeys[10] = {
        "BckSpc", "  Tab", "  CpLk", "Enter", "   Shift", "   Shift", "", "Alt", " ", "Alt",
    };
    static constexpr double aSpecialKeySizeMult[10] = {2.1, 2.1, 2.1, 2.0, 2.5, 2.6, 2.5, 1.5, 6.75, 1.5};
    // Hex digit: that many character keys; "@": the next special slot;
    // " ": skip a slot and leave a gap; "|": next row.
    static constexpr char szKeys[] = "d@|@d|@b@|@a@| @@@";

    // The character keys and the special keys, in key order.
    static const std::vector<Key>& CharKeys() { return Built().chars; }
    static const std::vector<Key>& SpecialKeys() { return Built().specials; }

private:
    static constexpr int kRowHeight = 22;
    static constexpr int kRowTop = 10;
    static constexpr int kRowLeft = 5;
    static constexpr int kKeyPitch = 22;
    static constexpr int kKeyWidth = 20;
    static constexpr int kSpecialUnit = 21;
    static constexpr int kSpecialGap = 2;
    static constexpr int kSkippedSlotGap = 60;

    struct Keys {
        std::vector<Key> chars;
        std::vector<Key> specials;
    };

    static int KeyCount(char digit)
    {
        if (digit >= '1' && digit <= '9')
            return digit - '0';
        if (digit >= 'a' && digit <= 'f')
            return digit - 'a' + 10;
        return 0;
    }

    static const Keys& Built()
    {
        static const Keys keys = [] {
            Keys built;
            int row = 1;
            int x = kRowLeft;
            int slot = 0;
            for (const char* c = szKeys; *c; ++c) {
                const int y = kRowHeight * row + kRowTop;
                if (*c == '|') {
                    ++row;
                    x = kRowLeft;
                } else if (*c == ' ') {
                    ++slot;
                    x += kSkippedSlotGap;
                } else if (*c == '@') {
                    const double factor = aSpecialKeySizeMult[slot];
                    built.specials.push_back({x, y, static_cast<int>(kSpecialUnit * factor), szSpecialKeys[slot]});
                    x = static_cast<int>(x + kSpecialUnit * factor + kSpecialGap);
                    ++slot;
                } else {
                    const int count = KeyCount(*c);
                    for (int k = 0; k < count && built.chars.size() < kMaxCharKeys; ++k)
                        built.chars.push_back({x + kKeyPitch * k, y, kKeyWidth, ""});
                    x += kKeyPitch * count;
                }
            }
            return built;
        }();
        return keys;
    }
};
