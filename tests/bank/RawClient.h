#pragma once
// A client on a bare TCP connection to the bank, for requests no well-behaved
// HTTP client sends: chunked bodies without end, heads trickled line by line.
#include <string>

#include "tests/bank/BankFixture.h"

namespace qomet::bank::test {

class RawClient {
public:
  // Connects to 127.0.0.1:port (throws when it cannot).
  explicit RawClient(int port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // False once the bank has closed the connection.
  bool Send(const std::string& bytes);
  // Sends the head, then chunks of `chunk` bytes of `fill` until `total`
  // bytes are sent or the bank answers (it need not read a body it refuses),
  // then the answer. The bytes sent are in `*sent`.
  Reply SendChunked(const std::string& head, size_t chunk, size_t total, char fill, size_t* sent);
  // The answer (status and JSON body); status -1 when the connection ends
  // or nothing comes within the time.
  Reply Answer(int milliseconds = 5000);
  // Whether the bank has closed the connection within the time.
  bool Closed(int milliseconds);
  // Ends the client's sending side, as a client does that has sent all.
  void EndSending();

private:
  int fd_ = -1;
  std::string received_;
};

}  // namespace qomet::bank::test
