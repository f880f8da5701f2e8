#pragma once
// Where the customer clicks: client coordinates of the controls of each
// dialog face (the middle of each control as the dialogs place them), and
// the titles the windows carry in English.

#include "tests/e2e/XUser.h"

namespace e2e {

struct Point {
    int x, y;
};

struct Area {
    int x, y, width, height;
};

inline void Click(XUser& user, const XUser::Window& window, Point at)
{
    user.ClickAt(window, at.x, at.y);
}

// The password prompt of direct signing and of the card operations: 288
// wide; its rows are placed from the bottom up (buttons 59 pixels above the
// bottom edge, the entry 41 above the buttons), so a caption that takes two
// lines only moves them down: 288 x 132 with a one-line caption.
namespace prompt {
constexpr const char* kTitle = "Please enter password:";
constexpr int kWidth = 288, kHeight = 132;
inline Point Entry(const XUser::Window& w) { return {110, w.height - 84}; }   // 203 x 32 at x 11
// Inside the entry's frame: where its dots and its cursor show.
inline Area EntryText(const XUser::Window& w) { return {15, w.height - 96, 195, 24}; }
inline Point Ok(const XUser::Window& w) { return {84, w.height - 47}; }       // 80 x 25 at x 44
inline Point Cancel(const XUser::Window& w) { return {182, w.height - 47}; }  // 80 x 25 at x 142
}  // namespace prompt

// The signing dialog.
namespace sign {
constexpr const char* kTitle = "Select key to sign:";
constexpr const char* kReLoginTitle = "Brenvik Bank Online";
// Order face, folded: 450 x 110; unfolded 450 x 370.
constexpr int kWidth = 450, kFoldedHeight = 110, kUnfoldedHeight = 370;
constexpr Point kEntry{280, 32};    // (200, 20) 161 x 25
constexpr Point kSign{185, 62};     // (150, 50) 70 x 25
constexpr Point kCancel{255, 62};   // (220, 50) 70 x 25
constexpr Point kDetails{393, 9};   // (353, 0) 81 x 19
constexpr Point kKeyboard{410, 36}; // (390, 20) 41 x 32
constexpr Point kUnfoldedEntry{280, 292};
constexpr Point kUnfoldedSign{185, 322};
constexpr Point kSignedRadio{290, 45};  // (228, 36) 126 x 19
// Login face: 450 x 190, higher by the lines its explanation, the name or
// the date need in the page's language; its password row and buttons are
// placed from the bottom up (buttons 60 pixels above the bottom edge, the
// entry 30 above the buttons).
constexpr int kLoginHeight = 190;
inline Point LoginEntry(const XUser::Window& w) { return {290, w.height - 80}; }  // 185 x 20 at x 200
inline Point LoginSign(const XUser::Window& w) { return {185, w.height - 48}; }   // 70 x 25 at x 150
inline Point LoginCancel(const XUser::Window& w) { return {255, w.height - 48}; } // 70 x 25 at x 220
// Re-login face: 450 x 158, higher by its explanation's further lines; the
// buttons 48 pixels above the bottom edge, the entry 30 above them.
constexpr int kReLoginHeight = 158;
inline Point ReLoginEntry(const XUser::Window& w) { return {290, w.height - 68}; }
inline Point ReLoginSign(const XUser::Window& w) { return {185, w.height - 36}; }
inline Point ReLoginCancel(const XUser::Window& w) { return {255, w.height - 36}; }
}  // namespace sign

// The card dialogs are laid out in dialog units of their font: a window's
// size in units and in pixels gives the scale.
struct DialogUnits {
    double fx, fy;
    DialogUnits(const XUser::Window& window, int widthUnits, int heightUnits)
        : fx(double(window.width) / widthUnits), fy(double(window.height) / heightUnits) {}
    DialogUnits(double fx, double fy) : fx(fx), fy(fy) {}
    // The middle of a control at (x, y) of w x h units.
    Point Middle(int x, int y, int w, int h) const
    {
        return {int((x + w / 2.0) * fx), int((y + h / 2.0) * fy)};
    }
};

// Dialog units of the dialogs' font on the test display (4 units = the
// average character width, 8 pixels; 8 units = the character height, 17).
inline const DialogUnits kDialogFont{2.0, 2.125};
// The report-view list of the toolkit: header and row height in pixels.
constexpr int kListHeaderHeight = 26, kListRowHeight = 24;

// First PIN of a blank card ("Card initialization"): 258 x 270 units.
namespace init {
constexpr const char* kTitle = "Card initialization";
constexpr int kWidthUnits = 258, kHeightUnits = 270;
}  // namespace init

// PIN change ("Change password"): 300 x 300 pixels, controls in units.
namespace change {
constexpr const char* kTitle = "Change password";
}

// Reader choice ("Select reader"): 366 x 253 units.
namespace reader {
constexpr const char* kTitle = "Select reader";
constexpr int kWidthUnits = 366, kHeightUnits = 253;
}  // namespace reader

// The on-screen keyboard ("Keyboard" in English), 350 x 170: keys 20 pixels high on
// rows at y 32, 54, 76, 98, 120; character keys 20 wide, 22 apart.
namespace keyboard {
constexpr const char* kTitle = "Keyboard";
// Row 1 from x 5: "`1234567890-="; row 3 from x 51: "asdfghjkl;'".
inline Point Digit(int digit) { return {5 + 22 * (digit == 0 ? 10 : digit) + 10, 42}; }
inline Point HomeRow(int index) { return {51 + 22 * index + 10, 86}; }
constexpr Point kShift{30, 108};   // (5, 98) 52 wide
constexpr Point kSpace{168, 130};  // (98, 120) 141 wide
constexpr Point kEnter{314, 86};   // (293, 76) 42 wide
}  // namespace keyboard

// The message box: 400 x 100, its OK button at (300, 60); a text of more
// lines makes the box taller and moves OK down with its bottom.
namespace box {
constexpr Point kOk{330, 72};
constexpr int kHeight = 100;
inline Point Ok(int height)
{
    return {kOk.x, kOk.y + height - kHeight};
}
}  // namespace box

}  // namespace e2e
