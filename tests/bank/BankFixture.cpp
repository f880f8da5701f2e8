/*
 * Runs a bank server inside the test process and talks to it over HTTP. SetUp lays out the data
 * folder, builds the service and the server on it and runs the server on its own thread; TearDown
 * undoes this in reverse. The request helpers go through port_, so they work only between the two.
 * Enrolments are signed by card_, whose public key SetUp has put into the folder.
 */
#include "tests/bank/BankFixture.h"

#include <httplib.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace qomet::bank::test {

void BankFixture::SetUp()
{
  data_ = folder_.Path() + "/data";
  std::filesystem::create_directories(data_ + "/cards");
  // The stream is a temporary that closes at the end of this statement, so the key is fully on
  // disk before the service is made.
  std::ofstream(data_ + "/cards/card.pem") << card_.PublicPem();

  // The service gets its time from now_, so a test sets the clock by storing a value there.
  service_ = std::make_unique<BankService>(data_, [this] { return now_.load(); });
  server_ = std::make_unique<BankServer>(*service_, QOMET_BANK_WWW, data_ + "/qomet.js");
  // Port 0 leaves the choice to the system. Binding comes before the thread starts, so port_ is
  // set by the time a test sends anything.
  port_ = server_->Bind(0);
  thread_ = std::thread([this] { server_->Run(); });
}

// Stop comes first, or the join would wait for Run forever. The server holds a reference to the
// service and so is destroyed before it. The checks cover a SetUp that broke off early.
void BankFixture::TearDown()
{
  if (server_)
    server_->Stop();
  if (thread_.joinable())
    thread_.join();
  server_.reset();
  service_.reset();
}

namespace {

Reply ToReply(const httplib::Result& result)
{
  // No HTTP answer at all becomes -1, which no real status can equal.
  if (!result)
    return {-1, nullptr};
  return {result->status, TestJson::Parse(result->body)};
}

}  // namespace

Reply BankFixture::Post(const std::string& path, const TestJson& body)
{
  return PostText(path, body.Dump(), "application/json");
}

Reply BankFixture::PostText(const std::string& path, const std::string& body, const std::string& contentType)
{
  // A new client for each request, so no connection state passes from one to the next.
  httplib::Client client(BankServer::Host(), port_);
  return ToReply(client.Post(path.c_str(), body, contentType.c_str()));
}

Reply BankFixture::Get(const std::string& path)
{
  httplib::Client client(BankServer::Host(), port_);
  return ToReply(client.Get(path.c_str()));
}

httplib::Headers BankFixture::GetHeaders(const std::string& path)
{
  httplib::Client client(BankServer::Host(), port_);
  const auto result = client.Get(path.c_str());
  return result ? result->headers : httplib::Headers();
}

std::string BankFixture::GetText(const std::string& path, int* status)
{
  httplib::Client client(BankServer::Host(), port_);
  const auto result = client.Get(path.c_str());
  *status = result ? result->status : -1;
  return result ? result->body : std::string();
}

// Only builds the body, so a test can change a field before posting it; Enrol sends it unchanged.
TestJson BankFixture::Enrolment(const CardKey& key, const std::string& givenName,
                                      const std::string& surname) const
{
  return {{"givenName", givenName},
          {"surname", surname},
          {"fingerprint", key.Fingerprint()},
          {"request", key.Request(CardKey::BankSubject(givenName + " " + surname))},
          {"keySignature", card_.AttestHex(key)}};
}

TestJson BankFixture::Enrol(const CardKey& key, const std::string& givenName, const std::string& surname)
{
  const Reply reply = Post("/api/enrol", Enrolment(key, givenName, surname));
  // EXPECT lets the test go on after a refusal, and the caller then gets the error body.
  EXPECT_EQ(201, reply.status) << reply.body.Dump();
  return reply.body;
}

TestJson BankFixture::Records() { return Get("/api/records").body; }

TestJson BankFixture::State()
{
  TestJson state = Records();
  TestJson customers = TestJson::Array();
  // Asks for the ids 10000001 to 10000003 in order, whether or not such customers exist.
  for (int id = 10000001; id <= 10000003; ++id)
    customers.Append(Get("/api/customer?id=" + std::to_string(id)).body);
  state.Set("customers", customers);
  return state;
}

std::string IntegrityCheck(const std::string& path)
{
  sqlite3* db = nullptr;
  std::string verdict = "cannot open " + path;
  // Read-only, so a missing file is an error and is not created empty.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
        sqlite3_step(check) == SQLITE_ROW)
      verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
    // Only after the text was copied into verdict, as SQLite frees it with the statement. A null
    // statement does no harm here.
    sqlite3_finalize(check);
  }
  // Needed after a failed open too, since SQLite usually hands out a handle even then.
  sqlite3_close(db);
  return verdict;
}

::testing::AssertionResult BankFixture::AliveAndIntact()
{
  const Reply info = Get("/api/info");
  if (info.status != 200)
    return ::testing::AssertionFailure() << "the bank does not answer /api/info (" << info.status << ")";
  const std::string verdict = IntegrityCheck(data_ + "/bank.sqlite");
  // SQLite reports a sound database as the single row "ok"; otherwise the first row describes a
  // problem.
  if (verdict != "ok")
    return ::testing::AssertionFailure() << "integrity_check: " << verdict;
  return ::testing::AssertionSuccess();
}

}  // namespace qomet::bank::test
