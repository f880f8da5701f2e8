#pragma once
#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "module/CardStore.h"
#include "module/FileDescriptor.h"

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
// A PIN check is the frequent change, and SoftHSM2 rewrites only each
// token's `token.object` then, with the same content but for the write
// counter at its head (and a PIN flag of its own after a wrong PIN). So the
// state folder keeps a synced copy of each token's `token.object`
// (`<token folder>.token`), made again only when the file holds something
// else; a check marks itself in the lock file (CardStore::Lock::Note, with
// the try it counts) and nothing is synced when the token comes out of it
// as it went in. The mark found by the next holder of the lock means a
// check was cut short: the token files go back to their copies, and the
// try counts.
//
// Every step runs under the state lock (CardStore::Lock), which every
// process holds while it changes a card.
class CardJournal {
public:
  // `tokenFolder` empty: a backend without a token folder of ours (a real
  // card), only the module's own files are kept.
  CardJournal(const CardStore& store, std::string tokenFolder);

  // Puts back a change that did not end, counts a PIN try that was cut
  // short, removes what half-finished writes left (temporary files, a
  // journal being made or dropped), and puts back a `token.object` that a
  // power loss left empty or cut off. False when the files could not be put back.
  bool Recover(const CardStore::Lock& lock) const;

  // What a change may rewrite: each token's `token.object` only (a PIN
  // check), the backend's tokens (an object, a PIN set), or the module's
  // card records and attestation keys as well (a card's initialisation
  // renames them). Records written outside a change are replaced whole
  // anyway (CardStore).
  enum class Scope { PinCheck, Tokens, TokensAndRecords };

  // A PIN try made in a change: counted if the change is cut short before
  // its outcome is saved (TryRecorded).
  struct PinTry {
    std::string card;
    bool securityOfficer;
    int before;  // wrong tries in a row before this one
  };

  // One change, under `lock`, begun when made (after a change cut short
  // was undone and its try counted) and ended when destroyed. Without the
  // lock, or if the journal cannot be written, Started() is false and the
  // change must not be made.
  class Change {
  public:
    Change(const CardJournal& journal, const CardStore::Lock& lock, Scope scope);
    ~Change();
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;
    bool Started() const { return started_; }
    // A PIN is checked next (every PinCheck change says so), `pinTry`
    // counted if the change is cut short before TryRecorded(). False when
    // that cannot be written down: then no PIN may be checked.
    bool Checks(const std::optional<PinTry>& pinTry);
    // The try's outcome is in its record: the change may end without
    // counting it. Until then its mark stays when the change ends.
    void TryRecorded() { recorded_ = true; }

  private:
    const CardJournal& journal_;
    const CardStore::Lock& lock_;
    Scope scope_;
    bool started_;
    bool marked_ = false;
    bool recorded_ = true;
    // Each token folder and its `token.object` as kept when the change began.
    std::vector<std::pair<std::string, std::string>> kept_;
  };

private:
  const CardStore& store_;
  std::string state_;
  std::string tokens_;

  // What a PIN check reads each time otherwise: the token folders (listed
  // again when their folder is another one, as CardStore's records), the
  // kept copies of their files, and which token files held what their copy
  // holds when this process last read them, good while the count of changes
  // is where it was; every write of a copy is a counted change. A token
  // file that holds something else afterwards has gone through a change
  // (counted), a check cut short (its mark undone, and counted), or a
  // rewrite beside the module, which moves the file's times on.
  struct Known {
    bool counted = false;
    unsigned long long changes = 0;
    bool listed = false;
    struct stat folder {};
    std::vector<std::string> folders;
    std::map<std::string, std::string> copies;
    std::map<std::string, struct stat> files;
    // Each token's file, kept open for reading it again.
    struct OpenFile {
      FileDescriptor file;
      dev_t device;
      ino_t inode;
    };
    std::map<std::string, OpenFile> opened;
  };
  mutable Known known_;

  bool Undo(const CardStore::Lock& lock, bool whole) const;
  bool RecoverChanges(const CardStore::Lock& lock, bool sweep, bool* recovered) const;
  bool RepairTokens(bool cutShort, bool* repaired) const;
  bool KeepTokens() const;
  bool CountCutShortTry(const std::string& mark) const;
  bool Begin(Scope scope) const;
  void Commit(Scope scope) const;
  bool BeginPinCheck(const CardStore::Lock& lock, std::vector<std::pair<std::string, std::string>>* kept) const;
  void CommitPinCheck(const CardStore::Lock& lock, const std::vector<std::pair<std::string, std::string>>& kept) const;
  // The token folders, and the kept copy of a token's file, as this process
  // last read or wrote them, while no other change came between (Known).
  const std::vector<std::string>& TokenFolders() const;
  std::optional<std::string> KeptCopy(const std::string& token) const;
  void Kept(const std::string& token, const std::optional<std::string>& copy) const;
  // A token's file as last read holding what its copy holds (nullopt: not
  // known to), and whether it is still that file, not written since.
  void Seen(const std::string& token, const std::optional<struct stat>& file) const;
  bool Unchanged(const std::string& token) const;
  std::optional<std::string> ReadTokenFile(const std::string& token, mode_t* mode, struct stat* seen) const;
  // A PIN check's own change counted (CardStore::Changes): what this
  // process knows stays known, nobody else changed anything meanwhile.
  void CountOwnChange(const CardStore::Lock& lock) const;
  bool Mark(const CardStore::Lock& lock, const std::optional<PinTry>& pinTry) const;
  std::string Path(const char* name) const;
  std::string KeptPath(const std::string& token) const;
  std::string TokenFile(const std::string& token) const;
};

}  // namespace qmodule
