#pragma once
#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "module/CardRecord.h"
#include "module/FileDescriptor.h"

namespace qmodule {

// The module's state folder: one small text file per card (<id>.card) and, for
// cards that have one, the attestation private key (<id>.attest, PEM, mode
// 0600). Every file is replaced by write-to-temporary and rename, so a reader
// in another process sees the old or the new version, never half of one.
// Read-modify-write sequences hold Lock, which serialises processes.
//
// Records are kept in memory and read again only when their file is another
// one (inode, size, change times): a card's state changes seldom, and it is
// looked at on every call. A PIN try (Reread, under the lock) trusts memory
// only while the count of changes shows no record written since.
class CardStore {
public:
  explicit CardStore(std::string folder);
  ~CardStore();
  CardStore(const CardStore&) = delete;
  CardStore& operator=(const CardStore&) = delete;

  // An exclusive advisory lock on the folder; released on destruction. It
  // locks the lock file the store keeps open (CardStore's own, one holder at
  // a time: a second Lock in the process while one is held is not Held()).
  class Lock {
  public:
    explicit Lock(const CardStore& store);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool Held() const { return held_; }
    // What the holder is in the middle of, written into the lock file in
    // place (no file made or removed, nothing synced), so that the next
    // holder finds it when this one was killed. Empty: nothing.
    bool Note(const std::string& text) const;
    std::string Noted() const;
    // Moves on the count of the cards' changes (see CardStore::Changes),
    // kept in the lock file in place beside the note.
    bool CountChange() const;
    unsigned long long Changes() const;

  private:
    const CardStore& store_;
    bool held_ = false;
  };

  const std::string& Folder() const { return folder_; }
  // How many changes of the cards' tokens (CardJournal) there have been, by
  // every process, read without the lock: what a process kept of a token
  // while it stays the same is still what the token holds. None without a
  // lock file.
  std::optional<unsigned long long> Changes() const;
  bool MakeFolder() const;
  // The folder can hold card secrets: it must be the user's own, a folder,
  // closed to group and others. Otherwise false, with the reason in `why`.
  bool FolderIsPrivate(std::string* why) const;

  // A record that is there but does not parse, or holds counts out of
  // range, comes back `damaged`, with both PINs locked.
  std::optional<CardRecord> Load(const std::string& id) const;
  // The same, as the file holds it for certain: under the lock, kept in
  // memory only while no record was written since it was read (every write
  // counts a change); otherwise read from the file.
  std::optional<CardRecord> Reread(const std::string& id) const;
  std::vector<CardRecord> LoadAll() const;
  // Each counts a change (see Changes), under the caller's lock or one of its own.
  bool Save(const CardRecord& record) const;
  // Moves a record and its attestation key to a new id (the blank card once initialised).
  bool Rename(const std::string& from, const std::string& to) const;
  unsigned long NextReader() const;

  std::optional<std::string> LoadAttestationKey(const std::string& id) const;
  bool SaveAttestationKey(const std::string& id, const std::string& pem) const;

  // A card the card maker made (or adopted) has its attestation key here:
  // without its record it is a card that lost its state, not a new card.
  bool Known(const std::string& id) const;

  // Token serials become file names: only letters and digits are accepted.
  static bool ValidId(const std::string& id);

private:
  // A record as read, with the file it was read from, kept open, and that
  // file's identity.
  struct Kept {
    FileDescriptor file;
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
    struct timespec changed;
    CardRecord record;
    // Read under the lock at this count of changes.
    bool counted;
    unsigned long long changes;
  };

  std::string folder_;
  mutable std::map<std::string, Kept> kept_;
  // The lock file, kept open: locked and unlocked by Lock, and read for the
  // count of changes without the lock. Opened again by a process forked
  // from the one that opened it (a lock is the open file's, and a child
  // would share its parent's) and when it was removed from the folder.
  mutable FileDescriptor lockFile_;
  mutable pid_t lockOpener_ = 0;
  // The lock file's note and count, mapped once the file is known to hold
  // them: written under the lock through the mapping, a write to the file
  // would make the kernel write its inode's times on every PIN check.
  mutable void* lockMap_ = nullptr;
  // While a Lock is held: the note and the count as the lock file holds
  // them, read once when the lock is taken and written through.
  mutable bool locked_ = false;
  mutable std::string note_;
  mutable unsigned long long changes_ = 0;
  bool StillKept(const Kept& kept) const;
  // Moves the count on, the lock held.
  bool CountChange() const;
  bool OpenLockFile(bool create) const;
  bool LockFileRemoved(off_t* size) const;
  void MapLockFile(off_t size) const;
  void CloseLockFile() const;
  // The count of changes in the mapped lock file, without the lock; none
  // before this process first took the lock.
  std::optional<unsigned long long> MappedChanges() const;
  bool Acquire() const;
  void Release() const;
  void ReadLockFile() const;
  bool WriteLockFile(const void* bytes, size_t size, off_t at) const;
  std::optional<CardRecord> Read(const std::string& id) const;
  std::string RecordPath(const std::string& id) const;
  std::string KeyPath(const std::string& id) const;
  bool WriteAtomically(const std::string& path, const std::string& content) const;
  bool SyncFolder() const;
};

}  // namespace qmodule
