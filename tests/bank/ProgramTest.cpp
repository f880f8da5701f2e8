// The qomet-bank program: its command line, its data folder made private on
// the first run and kept on the next, and a port on 127.0.0.1 only.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "bank/CertificateAuthority.h"
#include "tests/bank/BankFixture.h"
#include "tests/bank/BankProcess.h"
#include "tests/bank/RawClient.h"
#include "tests/bank/TempFolder.h"

namespace qomet::bank::test {
namespace {

class Program : public ::testing::Test {
protected:
  void SetUp() override
  {
    data_ = root_.Path() + "/data";
  }

  std::vector<std::string> Args(const std::string& port = "0") const
  {
    return {"--port", port, "--data", data_, "--www", QOMET_BANK_WWW};
  }

  // A file that cannot be opened reads as an empty string.
  static std::string Read(const std::string& path)
  {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static unsigned Mode(const std::string& path)
  {
    struct stat info = {};
    EXPECT_EQ(0, ::stat(path.c_str(), &info)) << path;
    // The mask removes the file type and keeps the permission bits: 0100600 becomes 0600.
    return info.st_mode & 0777;
  }

  TempFolder root_{"qomet-bank-program"};
  std::string data_;
};

// The local addresses of listening TCP sockets on the port, as the kernel
// lists them ("0100007F" is 127.0.0.1).
std::vector<std::string> Listeners(int port)
{
  std::vector<std::string> found;
  char portHex[8];
  // The tables show ports as four upper-case hex digits, so 8080 is looked for as "1F90".
  std::snprintf(portHex, sizeof portHex, "%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    // The first line holds the column headings. If a table does not exist, nothing is read and the
    // loop is skipped.
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // State 0A is a listening socket. The local column is address:port, so "0100007F:1F90"
      // splits at the colon.
      if (state == "0A" && local.substr(local.find(':') + 1) == portHex)
        found.push_back(local.substr(0, local.find(':')));
    }
  }
  return found;
}

TEST_F(Program, ListensOnLoopbackOnly)
{
  BankProcess bank(Args());
  const int port = bank.Port();
  ASSERT_GT(port, 0) << bank.FirstLine();
  // The whole list is compared, so a second listener, on IPv6 for example, would fail as well.
  EXPECT_EQ(std::vector<std::string>{"0100007F"}, Listeners(port));

  // Every other address of this machine refuses the port.
  ifaddrs* addresses = nullptr;
  ASSERT_EQ(0, getifaddrs(&addresses));
  for (ifaddrs* a = addresses; a; a = a->ifa_next) {
    // An interface may have no address at all, so the pointer is tested before the family is read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
      continue;
    // Works on a copy, so setting the port leaves the system's list alone.
    sockaddr_in address = *reinterpret_cast<sockaddr_in*>(a->ifa_addr);
    if (ntohl(address.sin_addr.s_addr) >> 24 == 127)
      continue;
    address.sin_port = htons(static_cast<uint16_t>(port));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(0, ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address)) << a->ifa_name;
    // errno must be read straight after connect, before another call can overwrite it.
    EXPECT_EQ(ECONNREFUSED, errno) << a->ifa_name;
    ::close(fd);
  }
  freeifaddrs(addresses);
  EXPECT_EQ(0, bank.Stop(SIGTERM));
}

TEST_F(Program, MakesItsAuthorityOnceWithAPrivateKey)
{
  {
    // The inner block ends the first run before its files are read.
    BankProcess bank(Args());
    ASSERT_GT(bank.Port(), 0) << bank.FirstLine();
    EXPECT_EQ(0, bank.Stop(SIGINT));
  }
  EXPECT_EQ(0600u, Mode(data_ + "/" + CertificateAuthority::KeyFileName()));
  EXPECT_EQ(0700u, Mode(data_));
  EXPECT_TRUE(std::filesystem::is_directory(data_ + "/cards"));
  const std::string key = Read(data_ + "/" + CertificateAuthority::KeyFileName());
  const std::string certificate = Read(data_ + "/" + CertificateAuthority::CertificateFileName());
  EXPECT_NE(std::string::npos, key.find("PRIVATE KEY"));

  // The second run finds the folder filled, and both files must come out byte for byte the same.
  BankProcess again(Args());
  ASSERT_GT(again.Port(), 0) << again.FirstLine();
  EXPECT_EQ(0, again.Stop(SIGTERM));
  EXPECT_EQ(key, Read(data_ + "/" + CertificateAuthority::KeyFileName()));
  EXPECT_EQ(certificate, Read(data_ + "/" + CertificateAuthority::CertificateFileName()));
}

TEST_F(Program, RefusesABadCommandLine)
{
  // In turn: a port with a letter, a port above 65535, no data folder, an option without its
  // value, and an unknown option.
  const std::vector<std::vector<std::string>> bad = {
      {"--port", "80x", "--data", "d"}, {"--port", "70000", "--data", "d"}, {"--port", "1"},
      {"--data"}, {"--colour", "red", "--data", "d"}};
  for (const auto& args : bad) {
    BankProcess bank(args);
    EXPECT_EQ(2, bank.Wait()) << args[0];
    EXPECT_NE(std::string::npos, bank.ErrorOutput().find("usage: qomet-bank --port N --data DIR")) << args[0];
  }
}

TEST_F(Program, SaysWhenItsPortOrPagesCannotBeHad)
{
  BankProcess first(Args());
  const int port = first.Port();
  ASSERT_GT(port, 0);
  BankProcess second(Args(std::to_string(port)));
  EXPECT_EQ(1, second.Wait());
  EXPECT_NE(std::string::npos, second.ErrorOutput().find("cannot listen on 127.0.0.1:" + std::to_string(port)));

  BankProcess noPages({"--port", "0", "--data", data_, "--www", root_.Path() + "/none"});
  EXPECT_EQ(1, noPages.Wait());
  EXPECT_NE(std::string::npos, noPages.ErrorOutput().find("--www DIR"));
  EXPECT_EQ(0, first.Stop(SIGTERM));
}

// Each answer leaves in one send, head and body together, on a socket that
// does not hold small writes back: a kept-alive client would otherwise wait
// for the acknowledgement of the head before the body came.
TEST_F(Program, SendsEachAnswerWhole)
{
  const std::string log = root_.Path() + "/strace.log";
  constexpr int kAnswers = 5;
  {
    // A sanitizer build's leak check cannot run under strace (ptrace).
    BankProcess bank(Args(), {"strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", log, "-e",
                              "trace=setsockopt,sendto,sendmsg,write,writev,close"});
    ASSERT_GT(bank.Port(), 0) << bank.FirstLine();
    httplib::Client client("127.0.0.1", bank.Port());
    client.set_keep_alive(true);
    for (int n = 0; n < kAnswers; ++n) {
      const auto info = client.Get("/api/info");
      ASSERT_TRUE(info);
      EXPECT_EQ(200, info->status);
    }
    client.stop();
    // The bank is strace's child; it ends, and strace with it.
    std::ifstream children("/proc/" + std::to_string(bank.Pid()) + "/task/" + std::to_string(bank.Pid()) +
                           "/children");
    pid_t traced = 0;
    ASSERT_TRUE(children >> traced);
    ASSERT_EQ(0, ::kill(traced, SIGTERM));
    EXPECT_EQ(0, bank.Wait());
  }
  // The calls on the client's socket, from its TCP_NODELAY on to its close
  // (the number may be another file's then).
  int sends = 0, noDelay = 0;
  std::string socket;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    const auto option = line.find(", SOL_TCP, TCP_NODELAY, [1]");
    if (option != std::string::npos) {
      ++noDelay;
      socket = line.substr(line.rfind('(', option) + 1, option - line.rfind('(', option) - 1);
    }
    if (socket.empty() || line.find("resumed>") != std::string::npos)
      continue;
    for (const char* call : {" sendto(", " sendmsg(", " writev(", " write("})
      sends += line.find(call + socket + ",") != std::string::npos;
    // "close(7) = 0" or "close(7 <unfinished ...>"
    const auto close = line.find(" close(" + socket);
    const auto after = close + 7 + socket.size();
    if (close != std::string::npos && after < line.size() && (line[after] == ')' || line[after] == ' '))
      socket.clear();
  }
  EXPECT_EQ(kAnswers, sends) << Read(log);
  EXPECT_EQ(1, noDelay) << Read(log);
}

// The kernel's count of the most memory the process has held, in KiB.
long PeakKilobytes(pid_t pid)
{
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0)
      return std::atol(line.c_str() + 6);
  }
  return -1;
}

TEST_F(Program, ChunkedFloodsAreRefusedAtTheLimit)
{
  BankProcess bank(Args());
  ASSERT_NE(0, bank.Port()) << bank.FirstLine();
  const std::string head = "POST /api/orders HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                           "Transfer-Encoding: chunked\r\n\r\n";
  std::vector<std::thread> floods;
  std::vector<int> statuses(8, 0);
  for (size_t n = 0; n < statuses.size(); ++n) {
    floods.emplace_back([&, n] {
      RawClient client(bank.Port());
      size_t sent = 0;
      statuses[n] = client.SendChunked(head, 65536, size_t(100) << 20, '1', &sent).status;
    });
  }
  for (auto& flood : floods)
    flood.join();
  for (const int status : statuses)
    EXPECT_EQ(413, status);
  // 8 bodies of 100 MB; each is read up to 1 MiB.
  const long peak = PeakKilobytes(bank.Pid());
  EXPECT_LT(peak, 200 * 1024);
  RecordProperty("peakKilobytes", static_cast<int>(peak));
  httplib::Client client("127.0.0.1", bank.Port());
  const auto info = client.Get("/api/info");
  ASSERT_TRUE(info);
  EXPECT_EQ(200, info->status);
  EXPECT_EQ("ok", IntegrityCheck(data_ + "/bank.sqlite"));
  EXPECT_EQ(0, bank.Stop(SIGTERM));
}

}  // namespace
}  // namespace qomet::bank::test
