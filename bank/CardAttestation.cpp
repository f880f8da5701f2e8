/*
 * Finds which public key in a folder of .pem files verifies a signature over an RSA modulus. The
 * folder is listed and the keys are parsed anew on each call, so a key file added or removed
 * counts from the next call on. Attester and TrustedCount share the same two helpers and keep
 * nothing but the folder's path between calls.
 */
#include "bank/CardAttestation.h"

#include <openssl/pem.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "bank/OpenSslHandles.h"
#include "bank/RsaKey.h"

namespace qomet::bank {
namespace {

std::vector<std::filesystem::path> KeyFiles(const std::string& folder)
{
  std::vector<std::filesystem::path> files;
  // With the error code given, a folder that cannot be opened yields an empty list instead of an
  // exception.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".pem" && entry.is_regular_file(error))
      files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting makes the same file win whenever several keys would
  // verify.
  std::sort(files.begin(), files.end());
  return files;
}

KeyHandle ReadPublicKey(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string pem = text.str();
  const BioHandle bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return KeyHandle(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

}  // namespace

CardAttestation::CardAttestation(std::string folder) : folder_(std::move(folder)) {}

std::optional<std::string> CardAttestation::Attester(const Bytes& modulus, const Bytes& signature) const
{
  Bytes signedBytes(modulus);
  // The signed message is the modulus followed by 01 00 01, the public exponent 65537 in
  // big-endian bytes.
  signedBytes.insert(signedBytes.end(), {0x01, 0x00, 0x01});
  for (const auto& file : KeyFiles(folder_)) {
    const KeyHandle key = ReadPublicKey(file);
    // A file without a readable public key gives a null handle and is passed over.
    if (key && RsaKey::Verifies(key.get(), signedBytes, signature))
      return file.filename().string();
  }
  return std::nullopt;
}

int CardAttestation::TrustedCount() const
{
  const auto files = KeyFiles(folder_);
  return static_cast<int>(std::count_if(files.begin(), files.end(),
                                        [](const auto& file) { return ReadPublicKey(file) != nullptr; }));
}

}  // namespace qomet::bank
