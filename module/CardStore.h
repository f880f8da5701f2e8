#pragma once
#include <optional>
#include <string>
#include <vector>

#include "module/CardRecord.h"

namespace qmodule {

// The module's state folder: one small text file per card (<id>.card) and, for
// cards that have one, the attestation private key (<id>.attest, PEM, mode
// 0600). Every file is replaced by write-to-temporary and rename, so a reader
// in another process sees the old or the new version, never half of one.
// Read-modify-write sequences hold Lock, which serialises processes.
class CardStore {
public:
  explicit CardStore(std::string folder);

  // An exclusive advisory lock on the folder; released on destruction.
  class Lock {
  public:
    explicit Lock(const std::string& folder);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
  };

  const std::string& Folder() const { return folder_; }
  bool MakeFolder() const;

  std::optional<CardRecord> Load(const std::string& id) const;
  std::vector<CardRecord> LoadAll() const;
  bool Save(const CardRecord& record) const;
  // Moves a record and its attestation key to a new id (the blank card once initialised).
  bool Rename(const std::string& from, const std::string& to) const;
  unsigned long NextReader() const;

  std::optional<std::string> LoadAttestationKey(const std::string& id) const;
  bool SaveAttestationKey(const std::string& id, const std::string& pem) const;

  // Token serials become file names: only letters and digits are accepted.
  static bool ValidId(const std::string& id);

private:
  std::string folder_;
  std::string RecordPath(const std::string& id) const;
  std::string KeyPath(const std::string& id) const;
  bool WriteAtomically(const std::string& path, const std::string& content) const;
};

}  // namespace qmodule
