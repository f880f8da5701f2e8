// The bank on HTTP: pages and the page library are served, and every call the
// API cannot take gets a JSON error.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <httplib.h>

#include "tests/bank/BankFixture.h"
#include "tests/bank/RawClient.h"

namespace qomet::bank::test {
namespace {

// Adds nothing to the fixture but a suite name. Tests that need exact paths or control over the
// connection build their own client on the bank's port instead of using the fixture's calls.
class Http : public BankFixture {};

TEST_F(Http, BadBodiesGetJsonErrors)
{
  struct Case {
    std::string body, type;
    int status;
    const char* code;
  };
  const Case cases[] = {
      {"{\"givenName\": ", "application/json", 400, "malformed-json"},
      {"", "application/json", 400, "malformed-json"},
      {"[1, 2]", "application/json", 400, "not-an-object"},
      {"\"text\"", "application/json", 400, "not-an-object"},
      {"{} {}", "application/json", 400, "malformed-json"},
      {std::string("{}\0", 3), "application/json", 400, "malformed-json"},
      {"{\"customer\": \"1\xFF\"}", "application/json", 400, "malformed-json"},
      {"{\"customer\": \"\\ud800\"}", "application/json", 400, "malformed-json"},
      // A byte order mark is read past: the body is read, and lacks its fields.
      {"\xEF\xBB\xBF{}", "application/json", 400, "missing-field"},
      {"{}", "text/plain", 415, "not-json"},
      {"customer=1", "application/x-www-form-urlencoded", 415, "not-json"},
      {std::string(2 << 20, ' '), "application/json", 413, "http-413"},
  };
  const auto before = State();
  // Twelve bodies to five addresses make 60 requests. The expected answer does not depend on the
  // address, so a new address that takes JSON belongs in this list.
  for (const char* path : {"/api/enrol", "/api/renew", "/api/challenge", "/api/login", "/api/orders"}) {
    for (const auto& c : cases) {
      const Reply reply = PostText(path, c.body, c.type);
      // Only the first 20 bytes go into the message, which keeps the two-megabyte body out of it.
      EXPECT_EQ(c.status, reply.status) << path << " " << c.body.substr(0, 20);
      EXPECT_EQ(c.code, reply.body["error"]["code"]) << path << " " << c.body.substr(0, 20);
    }
  }
  EXPECT_EQ(before, State());
}

TEST_F(Http, OnlyJsonIsTakenAsJsonInAnyCase)
{
  struct Case {
    const char* type;
    int status;
    const char* code;
  };
  // The body is {} each time, so missing-field means that the type was accepted and the body read,
  // and not-json that it was stopped before. Case, parameters and a space before the semicolon do
  // not matter, but the name must match as a whole: application/jsonx only begins like it.
  const Case cases[] = {
      {"application/json", 400, "missing-field"},
      {"APPLICATION/JSON", 400, "missing-field"},
      {"Application/Json; charset=utf-8", 400, "missing-field"},
      {"application/json ;charset=UTF-8", 400, "missing-field"},
      {"application/jsonx", 415, "not-json"},
      {"application/json-patch+json", 415, "not-json"},
      {"application/x-json", 415, "not-json"},
      {"text/json", 415, "not-json"},
      {"application/json\x7f", 415, "not-json"},
      {"", 415, "not-json"},
  };
  for (const auto& c : cases) {
    const Reply reply = PostText("/api/challenge", "{}", c.type);
    EXPECT_EQ(c.status, reply.status) << c.type;
    EXPECT_EQ(c.code, reply.body["error"]["code"]) << c.type;
  }
  EXPECT_TRUE(AliveAndIntact());
}

TEST_F(Http, PagesArePlainNamesFromThePageFolder)
{
  struct Case {
    const char* path;
    int status;
    const char* type;
  };
  // An encoded zero byte, dot or slash must not lead to a page or out of the folder, and a name
  // starting with a dot is not served. The refused paths have no type, and for them only the
  // status is checked.
  const Case cases[] = {
      {"/", 200, "text/html; charset=utf-8"},
      {"/index.html", 200, "text/html; charset=utf-8"},
      {"/bank.js", 200, "text/javascript; charset=utf-8"},
      {"/index.html%00.js", 404, nullptr},
      {"/bank.js%00", 404, nullptr},
      {"/%2e%2e/README.md", 404, nullptr},
      {"/..%2fREADME.md", 404, nullptr},
      {"/.%2e", 404, nullptr},
      {"/www/index.html", 404, nullptr},
      {"/.index.html", 404, nullptr},
      {"/index.html/", 404, nullptr},
      {"/nothing.html", 404, nullptr},
  };
  for (const auto& c : cases) {
    httplib::Client client(BankServer::Host(), Port());
    // The paths must go out as the table spells them, with their escapes untouched by the client.
    client.set_url_encode(false);
    const auto result = client.Get(c.path);
    // An assertion that stops the test, because the result is dereferenced next and is empty when
    // no answer came.
    ASSERT_TRUE(result) << c.path;
    EXPECT_EQ(c.status, result->status) << c.path;
    if (c.type) {
      EXPECT_EQ(c.type, result->get_header_value("Content-Type")) << c.path;
    }
  }
}

TEST_F(Http, UnknownApiAddressesGetJsonErrors)
{
  const Reply reply = Get("/api/nothing");
  EXPECT_EQ(404, reply.status);
  EXPECT_EQ("http-404", reply.body["error"]["code"]);
  // The address is known here and only the customer is not, so the answer has its own code instead
  // of http-404.
  EXPECT_EQ("unknown-customer", Get("/api/customer?id=1").body["error"]["code"]);
}

// Every answer, page, script, API or error, forbids framing by other sites.
TEST_F(Http, NoOtherSiteMayFrameTheBank)
{
  // The list mixes answers of 200 and 404, so the headers cannot be set only where a page is
  // found.
  for (const char* path : {"/", "/index.html", "/bank.js", "/qomet.js", "/api/info", "/api/nothing", "/missing.html"}) {
    SCOPED_TRACE(path);
    const httplib::Headers headers = GetHeaders(path);
    const auto policy = headers.find("Content-Security-Policy");
    const auto frames = headers.find("X-Frame-Options");
    // Both iterators are checked before they are dereferenced; a missing header would otherwise be
    // read through end().
    ASSERT_NE(policy, headers.end());
    ASSERT_NE(frames, headers.end());
    EXPECT_EQ(policy->second, "frame-ancestors 'self'");
    EXPECT_EQ(frames->second, "SAMEORIGIN");
  }
}

TEST_F(Http, ServesItsPagesAndThePageLibrary)
{
  const Reply info = Get("/api/info");
  EXPECT_EQ("Brenvik Bank", info.body["bank"]);
  EXPECT_EQ(1, info.body["trustedCards"]);

  int status = 0;
  EXPECT_NE(std::string::npos, GetText("/", &status).find("bank.js"));
  EXPECT_EQ(200, status);
  GetText("/bank.js", &status);
  EXPECT_EQ(200, status);

  // The library is optional: until its file exists the address answers 404 with a text that says
  // so. The file written next is served by the running bank, without a restart.
  EXPECT_NE(std::string::npos, GetText("/qomet.js", &status).find("not installed"));
  EXPECT_EQ(404, status);
  std::ofstream(data_ + "/qomet.js") << "var Qomet = {};\n";
  EXPECT_EQ("var Qomet = {};\n", GetText("/qomet.js", &status));
  EXPECT_EQ(200, status);
}

// A kept-alive connection ends after its fifth answer; the client has sent a
// sixth request meanwhile and is still sending its body. The bank ends its
// side and reads the rest before it closes: a socket closed with input
// unread resets the connection, and the client's sending fails.
TEST_F(Http, AConnectionEndedWhileTheClientStillSendsIsNotReset)
{
  constexpr int kAnswers = 5;  // the library's kept-alive requests
  RawClient client(Port());
  std::string requests;
  for (int n = 0; n < kAnswers; ++n)
    requests += "GET /api/info HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // 8,388,608 bytes are meant to be more than the sockets buffer, so that the client is still
  // sending when the bank ends the connection.
  const size_t body = size_t(8) << 20;
  requests += "POST /api/orders HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
              "Content-Length: " + std::to_string(body) + "\r\n\r\n";
  bool sent = false;
  // Sending needs a thread of its own, as it may block until the bank reads while this thread
  // takes the answers. The body is sent only if the heads went out.
  std::thread sender([&] { sent = client.Send(requests) && client.Send(std::string(body, ' ')); });
  for (int n = 0; n < kAnswers; ++n)
    EXPECT_EQ(200, client.Answer().status) << n;
  // The join comes before sent is read: the other thread writes it, and it is not atomic.
  sender.join();
  EXPECT_TRUE(sent) << "the bank reset the connection while the client was sending";
  // The client ends its side only after everything is sent; the bank then has nothing left to read
  // and must close within the wait.
  client.EndSending();
  EXPECT_TRUE(client.Closed(5000));
  EXPECT_TRUE(AliveAndIntact());
}

}  // namespace
}  // namespace qomet::bank::test
