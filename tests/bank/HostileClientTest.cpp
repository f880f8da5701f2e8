// Requests meant to bring the bank down or to keep others out: bodies that
// nest deeply, chunked bodies without end, heads that never finish, and slow
// clients beside a normal one. After each the bank answers and its database
// is intact.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <httplib.h>

#include "tests/bank/BankFixture.h"
#include "tests/bank/RawClient.h"

namespace qomet::bank::test {
namespace {

// Adds two kinds of client to the bank: heads written by hand, for requests an ordinary HTTP
// library would not send, and a normal client with short time limits. The tests send something
// hostile first and then ask whether the bank still answers.
class Hostile : public BankFixture {
protected:
  // Each header passed in must end with its own CRLF, since only the blank line that closes the
  // head is added here. With no headers the result is the request line, Host and the blank line.
  std::string Head(const std::string& request, const std::string& headers) const
  {
    return request + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Port()) + "\r\n" + headers + "\r\n";
  }

  // A normal client: its request must be answered within one second.
  int QuickStatus(const std::string& path)
  {
    httplib::Client client(BankServer::Host(), Port());
    client.set_connection_timeout(std::chrono::seconds(1));
    client.set_read_timeout(std::chrono::seconds(1));
    client.set_write_timeout(std::chrono::seconds(1));
    const auto result = client.Get(path.c_str());
    // A failed connection, or a read or write that runs out of its second, leaves the result
    // empty; -1 stands for that, as no HTTP status can equal it.
    return result ? result->status : -1;
  }
};

// Opens and closes the same number of times, so the text is well formed at any depth: Nested(2,
// "[", "]", "1") gives [[1]]. A refusal is then due to the depth and not to broken syntax.
std::string Nested(int levels, const char* open, const char* close, const std::string& inner)
{
  std::string text;
  for (int n = 0; n < levels; ++n)
    text += open;
  text += inner;
  for (int n = 0; n < levels; ++n)
    text += close;
  return text;
}

TEST_F(Hostile, DeepJsonIsRefusedBeforeItIsBuilt)
{
  struct Case {
    const char* what;
    std::string body;
    const char* code;
  };
  // The last two cases stand on either side of the limit: 65 levels are refused, while 64 are
  // parsed and fail only later, for their missing fields. The arrays are wrapped in an object so
  // that they cannot be refused merely for not being one.
  const Case cases[] = {
      {"50 000 nested objects", Nested(50000, "{\"a\":", "}", "1"), "bad-json"},
      {"50 000 nested arrays in an object", "{\"a\":" + Nested(50000, "[", "]", "") + "}", "bad-json"},
      {"65 levels", Nested(65, "{\"a\":", "}", "1"), "bad-json"},
      {"64 levels are read", Nested(64, "{\"a\":", "}", "1"), "missing-field"},
  };
  const auto before = State();
  for (const char* path : {"/api/enrol", "/api/renew", "/api/challenge", "/api/login", "/api/orders"}) {
    for (const auto& c : cases) {
      const Reply reply = PostText(path, c.body, "application/json");
      EXPECT_EQ(400, reply.status) << path << ": " << c.what;
      EXPECT_EQ(c.code, reply.body["error"]["code"]) << path << ": " << c.what;
      EXPECT_TRUE(AliveAndIntact()) << path << ": " << c.what;
    }
  }
  EXPECT_EQ(before, State());
}

TEST_F(Hostile, BodiesAreHeldToTheLimitHoweverTheyCome)
{
  struct Case {
    const char* what;
    std::string head;
    size_t total;  // bytes of the chunked body
    int status;
    const char* code;
  };
  const std::string json = "Content-Type: application/json\r\n";
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  // 64 << 20 is 67,108,864 bytes. The 4096 blanks are within the limit, so they are read and fail
  // as JSON; the text/plain case is refused for its type, whatever its size. The last case
  // declares 1 GiB and sends no body, so the header alone must bring the 413.
  const Case cases[] = {
      {"chunked over the limit", Head("POST /api/orders", json + chunked), 64 << 20, 413, "http-413"},
      {"chunked within the limit", Head("POST /api/challenge", json + chunked), 4096, 400, "malformed-json"},
      {"chunked to a page", Head("GET /index.html", chunked), 64 << 20, 413, "http-413"},
      {"chunked to an unknown address", Head("POST /nothing", json + chunked), 64 << 20, 413, "http-413"},
      {"chunked as text", Head("POST /api/orders", "Content-Type: text/plain\r\n" + chunked), 64 << 20, 415,
       "not-json"},
      {"a length over the limit", Head("POST /api/orders", json + "Content-Length: 1073741824\r\n"), 0, 413,
       "http-413"},
  };
  const auto before = State();
  for (const auto& c : cases) {
    RawClient client(Port());
    size_t sent = 0;
    const Reply reply = client.SendChunked(c.head, 65536, c.total, ' ', &sent);
    EXPECT_EQ(c.status, reply.status) << c.what;
    EXPECT_EQ(c.code, reply.body["error"]["code"]) << c.what;
    // A bank that read everything would let the client send 67,108,864 bytes. The bound of
    // 8,388,608 leaves room for what the sockets buffer before the client notices the refusal.
    EXPECT_LT(sent, size_t(8) << 20) << c.what << ": the bank read on after it refused";
    EXPECT_TRUE(AliveAndIntact()) << c.what;
  }
  EXPECT_EQ(before, State());
}

TEST_F(Hostile, AHeadWithoutEndIsCutOff)
{
  RawClient client(Port());
  std::string head = Head("GET /api/info", "");
  // Drops the CRLF of the blank line, so the head stays open and the lines sent next still belong
  // to it.
  head.resize(head.size() - 2);
  bool refused = false;
  // A line has 114 to 117 bytes, so 10,000 of them make about 1.17 million. The loop ends at the
  // first send that fails.
  for (int line = 0; line < 10000 && !refused; ++line)
    refused = !client.Send("X-Filler-" + std::to_string(line) + ": " + std::string(100, 'x') + "\r\n");
  // Sending can go on into the socket's buffers after the bank has given up, so a loop without a
  // failed send is not yet a failure: the connection may also be found closed.
  EXPECT_TRUE(refused || client.Closed(5000)) << "a 1 MB head was taken";
  EXPECT_TRUE(AliveAndIntact());
}

// Clients that open a connection and send their request a line at a time,
// never finishing it.
class Tricklers {
public:
  // Every client is connected and has sent its opening before the thread starts. From then on only
  // the thread uses the clients, so they need no lock.
  Tricklers(int port, size_t count, const std::string& head)
  {
    for (size_t n = 0; n < count; ++n) {
      clients_.push_back(std::make_unique<RawClient>(port));
      clients_.back()->Send(head);
    }
    thread_ = std::thread([this] {
      int line = 0;
      while (!stop_) {
        for (auto& client : clients_)
          client->Send("X-Slow-" + std::to_string(line) + ": a\r\n");
        ++line;
        // With a count of zero descriptors poll watches nothing and serves as a pause of 200 ms.
        pollfd none = {-1, 0, 0};
        ::poll(&none, 0, 200);
      }
    });
  }
  // The thread has to be joined before the members go: it uses the clients, and destroying a
  // joinable std::thread ends the program. The wait is at most about one round.
  ~Tricklers()
  {
    stop_ = true;
    thread_.join();
  }

private:
  std::vector<std::unique_ptr<RawClient>> clients_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(Hostile, SlowClientsDoNotKeepANormalClientWaiting)
{
  struct Case {
    const char* what;
    size_t count;
    std::string head;
  };
  // The first two heads lack their blank line and never end. The third is complete, so the
  // trickled lines count as its body: at 13 to 16 bytes every 200 ms, 100,000 bytes would take
  // about twenty minutes, far longer than the test.
  const Case cases[] = {
      {"14 heads trickled", 14, "GET /api/info HTTP/1.1\r\n"},
      {"60 heads trickled", 60, "GET /api/info HTTP/1.1\r\n"},
      {"40 bodies trickled",
       40,
       "POST /api/orders HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n"},
  };
  for (const auto& c : cases) {
    // Must be a named object: it trickles until the end of the loop's body, while the normal
    // requests run, and its clients are gone before the next case starts.
    const Tricklers slow(Port(), c.count, c.head);
    for (const char* path : {"/api/info", "/", "/api/records"})
      EXPECT_EQ(200, QuickStatus(path)) << c.what << ": " << path;
    EXPECT_TRUE(AliveAndIntact()) << c.what;
  }
}

}  // namespace
}  // namespace qomet::bank::test
