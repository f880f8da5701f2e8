#pragma once
// What the bank keeps in its SQLite database: customers, the certificates it
// issued for their card keys, login challenges, and every signed order and
// login with the bank's verdict.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bank/Database.h"
#include "codes/JsonWriter.h"

namespace qomet::bank {

struct CustomerRow {
  std::string id, givenName, surname, name, created;
};

struct CertificateRow {
  std::string serial, customer, fingerprint, pem, status, issued, notAfter, card, replacedBy;
};

struct ChallengeRow {
  std::string value, customer, date;
  std::int64_t expiresAt = 0;  // seconds since the epoch
  bool used = false;
};

// A signed order or login as it came, with the bank's verdict.
struct SignatureRecord {
  std::string customer, kind, dataHex, signatureHex, fingerprint, verdict, reason, at;
  std::string details;  // JSON: the order as understood, or the login's challenge
};

class BankStore {
public:
  explicit BankStore(const std::string& path);

  Database& Db() { return db_; }

  std::string AddCustomer(const std::string& givenName, const std::string& surname, const std::string& name,
                          const std::string& at);
  std::optional<CustomerRow> Customer(const std::string& id);

  void AddCertificate(const CertificateRow& row);
  std::optional<CertificateRow> CertificateByFingerprint(const std::string& fingerprint);
  std::optional<CertificateRow> ActiveCertificate(const std::string& customer);
  // Writes the customer's certificates, oldest first, as an array.
  void WriteCertificates(const std::string& customer, JsonWriter& json);
  std::vector<CertificateRow> RetiredCertificates(const std::string& customer);
  void RetireCertificate(const std::string& serial, const std::string& replacedBy);

  void AddChallenge(const ChallengeRow& row);
  std::optional<ChallengeRow> Challenge(const std::string& value);
  // True when this call used it up (it was unused).
  bool UseChallenge(const std::string& value);

  std::int64_t AddOrder(const SignatureRecord& record);
  // The record of the customer's verified order of exactly these bytes.
  std::optional<std::int64_t> AcceptedOrder(const std::string& customer, const std::string& dataHex);
  std::int64_t AddLogin(const SignatureRecord& record);
  void AddEnrolment(const std::string& customer, const std::string& kind, const std::string& fingerprint,
                    const std::string& serial, const std::string& card, const std::string& at);
  // Everything recorded, oldest first, as JSON; for one customer when given.
  std::string Records(const std::optional<std::string>& customer);

private:
  Database db_;
  std::int64_t AddSignature(const char* table, const SignatureRecord& record);
  void WriteSignatureRecords(const char* table, const std::optional<std::string>& customer, JsonWriter& json);
};

}  // namespace qomet::bank
