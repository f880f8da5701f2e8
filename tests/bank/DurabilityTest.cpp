// The qomet-bank program answers an order only once it is on the disk: killed
// right after an answer, started again on the same data, it still has every
// order it answered, and its database is intact; the answer leaves after the
// sync of the commit that holds the order; and an order whose commit fails
// (the disk full) is answered with a failure and kept nowhere.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <httplib.h>

#include "codes/Hex.h"
#include "tests/bank/BankFixture.h"
#include "tests/bank/BankProcess.h"
#include "tests/bank/CardKey.h"
#include "tests/bank/TempFolder.h"

namespace qomet::bank::test {
namespace {

constexpr const char* kCustomer = "10000001";

class Durability : public ::testing::Test {
protected:
  void SetUp() override
  {
    data_ = root_.Path() + "/data";
    std::filesystem::create_directories(data_ + "/cards");
    std::ofstream(data_ + "/cards/card.pem") << card_.PublicPem();
    // The customer is enrolled by a bank of its own, so that the bank under
    // test sends nothing but the answers to the orders.
    BankProcess bank(Args());
    ASSERT_GT(bank.Port(), 0) << bank.FirstLine();
    httplib::Client client(BankServer::Host(), bank.Port());
    const TestJson enrolment = {{"givenName", "Jan"},
                                      {"surname", "Kowalski"},
                                      {"fingerprint", customer_.Fingerprint()},
                                      {"request", customer_.Request(CardKey::BankSubject("Jan Kowalski"))},
                                      {"keySignature", card_.AttestHex(customer_)}};
    const auto enrolled = client.Post("/api/enrol", enrolment.Dump(), "application/json");
    ASSERT_TRUE(enrolled);
    ASSERT_EQ(201, enrolled->status) << enrolled->body;
    ASSERT_EQ(0, bank.Stop(SIGTERM));
  }

  std::vector<std::string> Args() const { return {"--port", "0", "--data", data_, "--www", QOMET_BANK_WWW}; }

  // strace before the bank, as the sanitizer build's leak check cannot run
  // under it (ptrace).
  static std::vector<std::string> Strace(const std::vector<std::string>& options)
  {
    std::vector<std::string> wrapper = {"strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0"};
    wrapper.insert(wrapper.end(), options.begin(), options.end());
    return wrapper;
  }

  // The bank's own process under strace (strace's child).
  static pid_t Traced(const BankProcess& strace)
  {
    std::ifstream children("/proc/" + std::to_string(strace.Pid()) + "/task/" + std::to_string(strace.Pid()) +
                           "/children");
    pid_t traced = 0;
    children >> traced;
    return traced;
  }

  // Whether the process is there and not yet ended (a zombie has ended).
  static bool Alive(pid_t pid)
  {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string number, name, state;
    return stat >> number >> name >> state && state != "Z" && state != "X";
  }

  // The order with this reference, as the bank's pages post it.
  std::string OrderText(int reference) const
  {
    return "1:Kwota:12,00 PLN|2:Tytul:czynsz|_IDENTYFIKACJA:" + std::string(kCustomer) + "/D" +
           std::to_string(reference) + "|";
  }
  std::string OrderBody(int reference) const
  {
    const std::string order = OrderText(reference);
    return TestJson{{"customer", kCustomer}, {"order", Hex::Encode(order)}, {"signature", customer_.SignHex(order)}}
        .Dump();
  }

  // The references of the orders the bank keeps as verified, and of those it
  // keeps at all.
  struct Kept {
    std::set<int> verified, recorded;
  };
  Kept KeptOrders(int port) const
  {
    httplib::Client client(BankServer::Host(), port);
    const auto records = client.Get("/api/records");
    Kept kept;
    if (!records || records->status != 200)
      return kept;
    const auto all = TestJson::Parse(records->body);
    for (const auto& record : all["orders"].Elements()) {
      // "10000001/D7"
      const std::string identification = record["details"]["identification"].Text();
      const int reference = std::atoi(identification.c_str() + identification.find("/D") + 2);
      kept.recorded.insert(reference);
      if (record["verdict"] == "verified")
        kept.verified.insert(reference);
    }
    return kept;
  }

  // Started again on the same data: every order in `answered` is kept as
  // verified, and the database passes SQLite's integrity check.
  void ExpectKept(const std::set<int>& answered)
  {
    BankProcess again(Args());
    ASSERT_GT(again.Port(), 0) << again.FirstLine();
    const Kept kept = KeptOrders(again.Port());
    for (const int reference : answered)
      EXPECT_EQ(1u, kept.verified.count(reference)) << "order " << reference << " was answered, and is lost";
    EXPECT_EQ("ok", IntegrityCheck(data_ + "/bank.sqlite"));
    EXPECT_EQ(0, again.Stop(SIGTERM));
  }

  TempFolder root_{"qomet-bank-durability"};
  std::string data_;
  CardKey card_, customer_;
};

// strace kills the bank as one of its threads begins its Nth answer (each
// thread counts its own); eight clients post meanwhile, each on a
// connection of its own, until the bank is gone.
class KilledAtAnAnswer : public Durability, public ::testing::WithParamInterface<int> {};

TEST_P(KilledAtAnAnswer, KeepsEveryOrderItAnswered)
{
  const int n = GetParam();
  BankProcess bank(Args(), Strace({"-o", "/dev/null", "-e", "trace=sendto", "-e",
                                   "inject=sendto:signal=SIGKILL:when=" + std::to_string(n)}));
  ASSERT_GT(bank.Port(), 0) << bank.FirstLine();
  constexpr int kClients = 8;
  std::mutex mutex;
  std::set<int> answered;
  std::atomic<int> next{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      httplib::Client client(BankServer::Host(), bank.Port());
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      for (;;) {
        const int reference = next++;
        const auto answer = client.Post("/api/orders", OrderBody(reference), "application/json");
        if (!answer)
          return;
        EXPECT_EQ(200, answer->status) << answer->body;
        const std::lock_guard<std::mutex> lock(mutex);
        answered.insert(reference);
      }
    });
  }
  for (auto& client : clients)
    client.join();
  EXPECT_EQ(128 + SIGKILL, bank.Wait());
  // The thread that was killed had answered its client n - 1 times before.
  EXPECT_GE(answered.size(), static_cast<size_t>(n - 1));
  ExpectKept(answered);
}

INSTANTIATE_TEST_SUITE_P(Bank, KilledAtAnAnswer, ::testing::Values(1, 2, 6, 20));

// The thread that answers is held by strace right after its Kth answer
// leaves, and the client kills the bank as soon as that answer comes: the
// thread has done nothing after it.
class KilledRightAfterAnAnswer : public Durability, public ::testing::WithParamInterface<int> {};

TEST_P(KilledRightAfterAnAnswer, StillHasThatOrder)
{
  const int k = GetParam();
  BankProcess bank(Args(), Strace({"-o", "/dev/null", "-e", "trace=sendto", "-e",
                                   "inject=sendto:delay_exit=30000000:when=" + std::to_string(k)}));
  ASSERT_GT(bank.Port(), 0) << bank.FirstLine();
  const pid_t traced = Traced(bank);
  ASSERT_GT(traced, 0);
  httplib::Client client(BankServer::Host(), bank.Port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  std::set<int> answered;
  for (int reference = 1; reference <= k; ++reference) {
    const auto answer = client.Post("/api/orders", OrderBody(reference), "application/json");
    ASSERT_TRUE(answer) << reference;
    ASSERT_EQ(200, answer->status) << answer->body;
    answered.insert(reference);
  }
  ASSERT_EQ(0, ::kill(traced, SIGKILL));
  // The thread strace holds would end only when strace lets it go: strace
  // goes too, and the thread with the rest of the bank.
  bank.Stop(SIGKILL);
  while (Alive(traced))
    std::this_thread::yield();
  ExpectKept(answered);
}

INSTANTIATE_TEST_SUITE_P(Bank, KilledRightAfterAnAnswer, ::testing::Values(1, 3));

// In the bank's calls, each answer to an order leaves after a sync of the
// database's log has ended since the answer before it.
TEST_F(Durability, AnAnswerLeavesAfterTheSyncOfItsCommit)
{
  const std::string log = root_.Path() + "/strace.log";
  constexpr int kOrders = 4;
  {
    BankProcess bank(Args(), Strace({"-y", "-o", log, "-e", "trace=fdatasync,fsync,sendto"}));
    ASSERT_GT(bank.Port(), 0) << bank.FirstLine();
    httplib::Client client(BankServer::Host(), bank.Port());
    client.set_keep_alive(true);
    for (int reference = 1; reference <= kOrders; ++reference) {
      const auto answer = client.Post("/api/orders", OrderBody(reference), "application/json");
      ASSERT_TRUE(answer);
      EXPECT_EQ(200, answer->status) << answer->body;
    }
    client.stop();
    ASSERT_EQ(0, ::kill(Traced(bank), SIGTERM));
    EXPECT_EQ(0, bank.Wait());
  }
  std::ifstream in(log);
  std::stringstream whole;
  whole << in.rdbuf();
  // A sync ended: its own line ("fdatasync(7</...-wal>) = 0") or its
  // resumption ("<... fdatasync resumed>) = 0").
  int answers = 0;
  bool synced = false;
  std::istringstream lines(whole.str());
  std::string line;
  while (std::getline(lines, line)) {
    const bool sync = line.find("fdatasync") != std::string::npos || line.find("fsync") != std::string::npos;
    if (sync && line.find(") = 0") != std::string::npos &&
        (line.find("bank.sqlite-wal") != std::string::npos || line.find("resumed>") != std::string::npos))
      synced = true;
    if (line.find(" sendto(") != std::string::npos && line.find("HTTP/1.1 200") != std::string::npos) {
      EXPECT_TRUE(synced) << "answer " << answers + 1 << " left before its commit was synced:\n" << whole.str();
      ++answers;
      synced = false;
    }
  }
  EXPECT_EQ(kOrders, answers) << whole.str();
}

// Every write to the database's log fails as on a full disk: the orders of
// the commit that fails are answered 500 and kept nowhere, and posted again
// once the disk has room they count as new.
TEST_F(Durability, AnOrderWhoseCommitFailsIsAnsweredWithAFailure)
{
  constexpr int kOrders = 4;
  {
    BankProcess bank(Args(), Strace({"-o", "/dev/null", "-P", data_ + "/bank.sqlite-wal", "-e", "trace=pwrite64",
                                     "-e", "inject=pwrite64:error=ENOSPC"}));
    ASSERT_GT(bank.Port(), 0) << bank.FirstLine();
    std::vector<std::thread> clients;
    std::vector<int> statuses(kOrders, 0);
    std::vector<std::string> codes(kOrders);
    for (int reference = 0; reference < kOrders; ++reference) {
      clients.emplace_back([&, reference] {
        httplib::Client client(BankServer::Host(), bank.Port());
        const auto answer = client.Post("/api/orders", OrderBody(reference), "application/json");
        if (!answer)
          return;
        statuses[static_cast<size_t>(reference)] = answer->status;
        const auto body = TestJson::Parse(answer->body);
        codes[static_cast<size_t>(reference)] = body["error"]["code"].Text();
      });
    }
    for (auto& client : clients)
      client.join();
    for (int reference = 0; reference < kOrders; ++reference) {
      EXPECT_EQ(500, statuses[static_cast<size_t>(reference)]) << reference;
      EXPECT_EQ("internal", codes[static_cast<size_t>(reference)]) << reference;
    }
    EXPECT_TRUE(KeptOrders(bank.Port()).recorded.empty());
    ASSERT_EQ(0, ::kill(Traced(bank), SIGTERM));
    EXPECT_EQ(0, bank.Wait());
  }
  BankProcess again(Args());
  ASSERT_GT(again.Port(), 0) << again.FirstLine();
  EXPECT_TRUE(KeptOrders(again.Port()).recorded.empty());
  httplib::Client client(BankServer::Host(), again.Port());
  for (int reference = 0; reference < kOrders; ++reference) {
    const auto answer = client.Post("/api/orders", OrderBody(reference), "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(200, answer->status) << answer->body;
  }
  EXPECT_EQ(kOrders, static_cast<int>(KeptOrders(again.Port()).verified.size()));
  EXPECT_EQ("ok", IntegrityCheck(data_ + "/bank.sqlite"));
  EXPECT_EQ(0, again.Stop(SIGTERM));
}

}  // namespace
}  // namespace qomet::bank::test
