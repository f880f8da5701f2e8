#pragma once
#include <string>

namespace qmodule {

// What the module remembers of one card beyond its backend token: the reader
// it sits in, whether it is inserted, and its PIN retry counters. No secrets.
struct CardRecord {
  static constexpr const char* kBlank = "blank";  // the card in the backend's spare slot
  static constexpr int kMaxTries = 3;

  std::string id;                 // token serial, or kBlank
  unsigned long reader = 0;       // our slot ID
  bool inserted = true;
  unsigned long insertions = 1;   // bumped on each insertion: older sessions are gone
  int userFailures = 0;           // wrong user PINs in a row
  int soFailures = 0;             // wrong SO PINs (PUK) in a row
  // The file was there but did not read as a record (or was lost for a card
  // the module knows): both PINs count as locked, a card never starts afresh.
  bool damaged = false;

  bool IsBlank() const { return id == kBlank; }
};

}  // namespace qmodule
