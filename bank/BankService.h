#pragma once
// The bank's API behind its HTTP routes: enrolment and renewal of card keys,
// login challenges, and the verification of signed logins and orders. Every
// call takes the request's JSON and answers a JSON text, or throws ApiError; a call
// that throws changes nothing, except that a refused signature is recorded
// with its verdict (and the challenge it answered is used up).
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "bank/BankStore.h"
#include "bank/CardAttestation.h"
#include "bank/CertificateAuthority.h"
#include "bank/CertificateKeys.h"
#include "bank/CertificateRequest.h"
#include "bank/GroupCommit.h"
#include "codes/Json.h"

namespace qomet::bank {

class BankService {
public:
  // Seconds since the epoch.
  using Clock = std::function<std::int64_t()>;
  static constexpr int kChallengeSeconds = 120;

  // The data folder holds the database, the authority and cards/*.pem.
  explicit BankService(const std::string& dataFolder, Clock clock = SystemClock);

  std::string Info();
  std::string Enrol(const Json::Value& in);
  std::string Renew(const Json::Value& in);
  std::string Challenge(const Json::Value& in);
  std::string Login(const Json::Value& in);
  std::string Order(const Json::Value& in);
  std::string Customer(const std::string& id);
  std::string Records(const std::optional<std::string>& customer);

  static std::int64_t SystemClock();

private:
  std::mutex mutex_;
  Clock clock_;
  CertificateAuthority authority_;
  BankStore store_;
  // Orders and logins are recorded through it: a burst of them costs one
  // commit.
  GroupCommit commits_;
  // A connection of its own to the same database, for what an order or a
  // login reads before its record is written: it sees what is committed and does not
  // wait while a group commits.
  std::mutex committedMutex_;
  BankStore committed_;
  CardAttestation cards_;
  CertificateKeys keys_;

  std::string Now() const;
  CustomerRow KnownCustomer(BankStore& store, const Json::Value& in);
  CertificateRow ActiveCertificate(BankStore& store, const CustomerRow& customer);
  // The customer's challenge of this value, unused and not expired.
  ChallengeRow OpenChallenge(BankStore& store, const CustomerRow& customer, const std::string& value);
  // Checks a new card key's request, fingerprint and attestation; the
  // attesting card's file name.
  std::string CheckCardKey(const CertificateRequest& request, const std::string& fingerprint,
                           const Json::Value& in);
  struct Refusal {
    std::string code, message;
    int status = 422;
  };
  // Why a signature that is not the active key's is refused (a retired key's
  // or none of the customer's); reads the store.
  Refusal UnsignedProblem(const CertificateRow& active, const Bytes& data, const Bytes& signature);
  // Whether the certificate's key made the signature; reads nothing of the
  // store.
  bool SignedBy(const CertificateRow& certificate, const Bytes& data, const Bytes& signature);
};

}  // namespace qomet::bank
