#pragma once
#include <string>

#include "module/CardStore.h"

namespace qmodule {

// Makes every change of a card whole or nothing, as a chip card's own
// transactions are. SoftHSM2 rewrites a token's files in place (truncate,
// then write, without fsync), so a process killed in between leaves a token
// that no longer reads. Before a change the journal keeps a copy of the
// backend's token folder and of the module's card files (records and
// attestation keys) in `<state>/.journal`; once the change is done, the new
// files are synced and the copy dropped. A journal found by the next holder
// of the state lock belongs to a process that ended midway: the files are
// put back as they were, and files that change made are removed.
//
// Every step runs under the state lock (CardStore::Lock), which every
// process holds while it changes a card.
class CardJournal {
public:
  // `tokenFolder` empty: a backend without a token folder of ours (a real
  // card), only the module's own files are kept.
  CardJournal(std::string stateFolder, std::string tokenFolder);

  // Puts back a change that did not end, and removes what half-finished
  // writes left (temporary record files, a journal being made or dropped).
  // False when the files could not be put back.
  bool Recover() const;

  // What a change may rewrite: each token's `token.object` only (a PIN
  // check: SoftHSM2 rewrites that file in place on every C_Login, right PIN
  // or wrong, and no other), the backend's tokens (an object, a PIN set),
  // or the module's card records and attestation keys as well (a card's
  // initialisation renames them). Records written outside a change are
  // replaced whole anyway (CardStore).
  enum class Scope { PinCheck, Tokens, TokensAndRecords };

  // One change, under `lock`: the copy is made when it starts and dropped
  // when it ends. Without the lock, or if the copy cannot be made,
  // Started() is false and the change must not be made.
  class Change {
  public:
    Change(const CardJournal& journal, const CardStore::Lock& lock, Scope scope);
    ~Change();
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;
    bool Started() const { return started_; }

  private:
    const CardJournal& journal_;
    Scope scope_;
    bool started_;
  };

private:
  std::string state_;
  std::string tokens_;

  bool Begin(Scope scope) const;
  void Commit(Scope scope) const;
  std::string Path(const char* name) const;
};

}  // namespace qmodule
