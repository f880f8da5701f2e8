#pragma once
#include <string>

namespace qpcsc {

// The card's own count of wrong PIN tries, kept in its folder so that it
// outlives the emulator: three wrong tries in a row lock the PIN for good.
// A try is counted before the PIN is checked and taken back when it was
// right, so that a card pulled in the middle of a check never gains a try.
class PinCounter {
public:
  static constexpr int kMaxTries = 3;

  explicit PinCounter(std::string file) : file_(std::move(file)) {}

  // Wrong tries so far; a missing file is a fresh card, an unreadable one a locked card.
  int Failures() const;
  int TriesLeft() const { return Failures() >= kMaxTries ? 0 : kMaxTries - Failures(); }
  bool Locked() const { return Failures() >= kMaxTries; }
  // False when the count cannot be written: then no PIN may be checked.
  bool Save(int failures) const;

private:
  std::string file_;
};

}  // namespace qpcsc
