#pragma once

// The catalogue's messages that the program shows, by name, grouped by the
// window that shows them. Each is a base identifier (the Polish text); the
// language index is added when it is loaded (CMyString::Load). A message
// that several windows show is named once, under common.
namespace msg {

namespace common {
constexpr int kBankTitle = 577;       // the bank's application name: every message box's title
constexpr int kPinRule = 592;         // "The PIN must have %d to %d characters."
constexpr int kCancel = 294;          // "&Cancel"
constexpr int kOk = 309;              // "OK"
constexpr int kEnterPassword = 643;   // "Please enter password:"
}  // namespace common

// The signing window (signing, login and re-login).
namespace sign {
constexpr int kOrderParameter = 231;  // "order parameter:"
constexpr int kOrderValue = 234;      // "value"
constexpr int kFormatted = 279;       // "Formatted"
constexpr int kExpand = 300;          // "Expand": the details button of the folded order
constexpr int kCollapse = 303;        // "Collapse": the details button of the unfolded order
constexpr int kBeingSigned = 282;     // "Being signed"
constexpr int kSelectKey = 285;       // "Select key to sign:"
constexpr int kSign = 291;            // "&Sign"
constexpr int kOrderContent = 306;    // "Order content:"
constexpr int kTypePin = 399;         // "Please type the PIN code."
constexpr int kFinishLogin = 574;     // "In order to finish login procedure, ..."
constexpr int kSessionClosed = 580;   // the session was closed for inactivity
constexpr int kOrderHeading = 595;    // "Order %d/%d": which order of a batch, of how many
constexpr int kBatchOf = 598;         // "Batch of %d orders": the folded face of a batch
constexpr int kLoginDate = 734;       // "Date and time of login:"
constexpr int kSurnameName = 736;     // "Surname and name:"
}  // namespace sign

// The on-screen keyboard.
namespace keyboard {
constexpr int kTitle = 315;           // "Keyboard"
}  // namespace keyboard

// The PIN change window.
namespace pinChange {
constexpr int kPasswordsDiffer = 219; // "Passwords differ"
constexpr int kCurrent = 738;         // "Enter the current password"
constexpr int kNew = 740;             // "Enter new password"
constexpr int kRepeat = 742;          // "Repeat new password"
constexpr int kTitle = 785;           // "Change password"
}  // namespace pinChange

// The first-PIN window of a blank card.
namespace firstPin {
constexpr int kNew = 405;             // "New PIN"
constexpr int kRepeat = 408;          // "Retry new PIN"
constexpr int kPinsDiffer = 411;      // "PINs differ"
constexpr int kTitle = 459;           // "Card initialization"
}  // namespace firstPin

// The reader choice window.
namespace reader {
constexpr int kTitle = 510;           // "Select reader"
constexpr int kLabelColumn = 513;     // "Card's label"
constexpr int kReaderColumn = 516;    // "Reader's name"
constexpr int kReminder = 519;        // make sure the reader holds the bank's card
constexpr int kRefresh = 583;         // "Refresh"
constexpr int kChooseOne = 589;       // OK with no row chosen: "Choose a reader"
}  // namespace reader

// The message boxes of the key services.
namespace box {
constexpr int kIncorrectPassword = 225;  // "Incorrect password": every wrong PIN
constexpr int kInsertCard = 255;         // "Insert card into the reader"
constexpr int kPinLocked = 453;          // "PIN locked"
constexpr int kFinalTry = 586;           // a wrong PIN, and the next wrong one locks the card
constexpr int kPinPolicy = 819;          // the new PIN does not meet the card's policy
}  // namespace box

}  // namespace msg
