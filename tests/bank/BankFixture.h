#pragma once
// A bank of its own for each test: a temporary data folder with one trusted
// card attestation key, the bank's service and HTTP server on a free port of
// 127.0.0.1 in this process, a clock the test moves, and an HTTP client.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "tests/bank/TestJson.h"

#include "bank/BankServer.h"
#include "bank/BankService.h"
#include "tests/bank/CardKey.h"
#include "tests/bank/TempFolder.h"

namespace qomet::bank::test {

struct Reply {
  int status = 0;
  TestJson body;
};

// SQLite's integrity check of the database file: "ok" when it is intact.
std::string IntegrityCheck(const std::string& path);

class BankFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  Reply Post(const std::string& path, const TestJson& body);
  Reply PostText(const std::string& path, const std::string& body, const std::string& contentType);
  Reply Get(const std::string& path);
  std::string GetText(const std::string& path, int* status);
  // The headers of the answer to GET path.
  httplib::Headers GetHeaders(const std::string& path);

  // The fields GenerateNewRequest's answer gives for the key, as the page
  // posts them to /api/enrol.
  TestJson Enrolment(const CardKey& key, const std::string& givenName = "Jan",
                           const std::string& surname = "Kowalski") const;
  // Enrols the key; the bank's answer (asserts 201).
  TestJson Enrol(const CardKey& key, const std::string& givenName = "Jan",
                       const std::string& surname = "Kowalski");
  TestJson Records();
  // What the bank keeps, to compare before and after a refused call.
  TestJson State();
  // The bank still answers, and its database passes SQLite's integrity check.
  ::testing::AssertionResult AliveAndIntact();
  int Port() const { return port_; }

  TempFolder folder_{"qomet-bank-test"};
  std::string data_;
  std::atomic<std::int64_t> now_{1800000000};
  CardKey card_;  // the trusted card's attestation key

private:
  std::unique_ptr<BankService> service_;
  std::unique_ptr<BankServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace qomet::bank::test
