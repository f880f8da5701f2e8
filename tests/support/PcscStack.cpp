/*
 * Runs a PC/SC stack of the test's own: a pcscd process listening in a temporary folder, with
 * virtual readers whose cards are emulator processes reached through a pair of ports. The
 * constructor writes the reader configuration, sets the environment and waits until the readers
 * show. AddCard then has the card tool make a card, and Insert starts its emulator; Insert and
 * Remove wait for pcscd to report the change. End stops the processes, deletes the folder and puts
 * the environment back.
 */
#include "tests/support/PcscStack.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qomet::test {
namespace {

constexpr const char* kPcscd = "/usr/sbin/pcscd";
constexpr const char* kVpcdDriver = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";
// Limit in milliseconds of one wait for the readers or for a card; a wait that passes it throws.
constexpr DWORD kWaitMs = 20000;

// Binds the port and lets it go at once, so the answer describes that moment and reserves nothing.
// Failing to get a socket counts as not free.
bool PortFree(unsigned port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

// Two neighbouring free ports for vpcd's two slots, away from its default
// one. A port pair is taken by a lock file held for the stack's life, so
// that two stacks starting at once never pick the same pair between the
// check and vpcd's own bind.
unsigned FreePorts(int& lock) {
  // The process id picks the first pair, which starts at an even port: pid 12345 gives 20000 + 2 *
  // 2345 = 24690, paired with 24691.
  const unsigned start = 20000 + 2 * (static_cast<unsigned>(::getpid()) % 10000);
  for (unsigned i = 0; i < 2000; i += 2) {
    // Tries up to 1000 pairs and wraps at the top: after 39998 comes 20000 + (19998 + 2) % 20000 =
    // 20000.
    const unsigned port = 20000 + (start - 20000 + i) % 20000;
    const std::string name = "/tmp/qomet-vpcd-" + std::to_string(port) + ".lock";
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && PortFree(port) && PortFree(port + 1)) {
      // The caller must keep this descriptor open, since closing it drops the lock. O_CLOEXEC
      // keeps pcscd and the emulators from holding the lock as well.
      lock = fd;
      return port;
    }
    ::close(fd);
  }
  throw std::runtime_error("no free ports for the virtual reader");
}

// The end of pcscd's log, for a failure message: the folder goes with the stack.
std::string LogTail(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  constexpr size_t kTail = 2000;
  return all.size() > kTail ? all.substr(all.size() - kTail) : all;
}

// Must match what pcscd builds from the FRIENDLYNAME written in the constructor: slot 1 is
// "Virtual PCD 00 01". The fixed zero suits one-digit slots.
std::string SlotReaderName(int slot) { return "Virtual PCD 00 0" + std::to_string(slot); }

void EndChild(pid_t pid) {
  // kill takes 0 as the caller's process group and -1 as every process it may signal, so a child
  // that was not started must stop here.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  // Waits until the child is gone, so its files and ports are no longer in use when this returns;
  // a signal to the test only restarts the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The PC/SC context of this process. libpcsclite reads PCSCLITE_CSOCK_NAME
// once, so a process has one stack.
class Context {
public:
  Context() {
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_) != SCARD_S_SUCCESS) {
      throw std::runtime_error("pcscd does not answer");
    }
  }
  ~Context() { SCardReleaseContext(context_); }
  SCARDCONTEXT Get() const { return context_; }

private:
  SCARDCONTEXT context_ = 0;
};

}  // namespace

std::string PcscStack::CardToolPath() { return QOMET_PCSC_CARD_TOOL; }

// Runs a program to its end and returns its standard output; env is set in the child alone.
// argv[0] must be a path, because execv does not search PATH. With a null status a nonzero exit
// code throws, otherwise the caller gets the code.
std::string PcscStack::Run(const std::vector<std::string>& argv, int* status,
                           const std::vector<std::pair<std::string, std::string>>& env) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  // Reads to the end before waiting for the child: one with more output than the pipe holds would
  // block and never exit.
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal counts as 128; 127 can mean that execv failed.
  const int code = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128;
  if (status) {
    *status = code;
  } else if (code != 0) {
    throw std::runtime_error(argv[0] + " failed with status " + std::to_string(code));
  }
  return text;
}

PcscStack::PcscStack() {
  char pattern[] = "/tmp/qomet-pcsc-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  socket_ = folder_ + "/pcscd.comm";
  std::filesystem::create_directory(folder_ + "/reader.conf.d");
  std::filesystem::create_directory(folder_ + "/state");
  std::filesystem::permissions(folder_ + "/state", std::filesystem::perms::owner_all);
  port_ = FreePorts(portLock_);
  // std::hex stays on for the rest of the stream, so both numbers come out in hexadecimal: port
  // 24690 is 0x6072 in each.
  std::ofstream(folder_ + "/reader.conf.d/vpcd") << "FRIENDLYNAME \"Virtual PCD\"\n"
                                                  << "DEVICENAME /dev/null:0x" << std::hex << port_ << "\n"
                                                  << "LIBPATH " << kVpcdDriver << "\n"
                                                  << "CHANNELID 0x" << port_ << "\n";
  // Has to come before the first Context, as libpcsclite reads the socket name once, and before
  // the forks, whose children inherit these values.
  SetEnv("PCSCLITE_CSOCK_NAME", socket_);
  SetEnv("QOMET_PKCS11_BACKEND", kOpenScModule);
  SetEnv("QOMET_PKCS11_STATE", folder_ + "/state");
  try {
    StartPcscd();
    WaitForReaders();
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the processes and the
    // environment are cleared up here.
    End();
    throw;
  }
}

PcscStack::~PcscStack() { End(); }

// The emulators go before pcscd, and the ports' lock is released only after both have ended, so
// another stack cannot take the pair while they still use it. The folder goes once nobody writes
// to it.
void PcscStack::End() {
  for (auto& card : cards_) EndChild(card.emulator);
  EndChild(pcscd_);
  if (portLock_ >= 0) ::close(portLock_);
  portLock_ = -1;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  for (const auto& [name, value] : savedEnv_) ::setenv(name.c_str(), value.c_str(), 1);
  for (const auto& name : unsetEnv_) ::unsetenv(name.c_str());
}

// Remembers the value from before for End. Call it once for each name: a second call for a
// variable that was already set would save the stack's own value, and End would put that one back
// last.
void PcscStack::SetEnv(const char* name, const std::string& value) {
  if (const char* old = std::getenv(name)) {
    savedEnv_.emplace_back(name, old);
  } else {
    unsetEnv_.emplace_back(name);
  }
  ::setenv(name, value.c_str(), 1);
}

// pcscd takes its listening socket from its parent, as systemd hands it
// over (LISTEN_FDS): it then needs no /run/pcscd of its own.
void PcscStack::StartPcscd() {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) throw std::runtime_error("no socket for pcscd");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
  // Listening starts before the fork, so a client that connects before pcscd is ready waits in the
  // queue instead of being refused.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0) {
    ::close(listener);
    throw std::runtime_error("cannot listen on " + socket_);
  }
  ::chmod(socket_.c_str(), 0666);
  const std::string log = folder_ + "/pcscd.log";
  const std::string config = folder_ + "/reader.conf.d";
  const pid_t parent = ::getpid();
  pcscd_ = ::fork();
  if (pcscd_ < 0) throw std::runtime_error("fork failed");
  if (pcscd_ == 0) {
    // pcscd ends with the test, also with one that was killed; the cards'
    // emulators end when it does (their reader closes).
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after prctl; a changed parent id shows that
    // it died before.
    if (::getppid() != parent) ::_exit(0);
    // SD_LISTEN_FDS_START, open across exec (dup2 onto itself would keep close-on-exec).
    if (listener == 3) {
      ::fcntl(3, F_SETFD, 0);
    } else {
      ::dup2(listener, 3);
    }
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::setenv("LISTEN_FDS", "1", 1);
    ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
    ::execl(kPcscd, kPcscd, "--foreground", "--config", config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(listener);
}

// Returns once the last slot's reader is listed. Its name is searched for in the whole list, where
// zero bytes separate the names.
void PcscStack::WaitForReaders() {
  Context context;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  for (;;) {
    DWORD size = 0;
    // The first call gives only the length. If the list grows before the second call, that one
    // fails and the loop tries again.
    if (SCardListReaders(context.Get(), nullptr, nullptr, &size) == SCARD_S_SUCCESS) {
      std::string names(size, '\0');
      if (SCardListReaders(context.Get(), nullptr, names.data(), &size) == SCARD_S_SUCCESS &&
          names.find(SlotReaderName(kSlots - 1)) != std::string::npos) {
        return;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      throw std::runtime_error("pcscd shows no virtual reader on port " + std::to_string(port_) +
                               "; its log ends:\n" + LogTail(folder_ + "/pcscd.log"));
    }
    // No reader yet: wait for pcscd to report one.
    SCARD_READERSTATE pnp{};
    pnp.szReader = "\\\\?PnP?\\Notification";
    // The first call fetches the current state and the second waits for a change from it. Each
    // takes at most 200 ms, so the deadline is checked regularly.
    pnp.dwCurrentState = SCARD_STATE_UNAWARE;
    SCardGetStatusChange(context.Get(), 200, &pnp, 1);
    pnp.dwCurrentState = pnp.dwEventState;
    SCardGetStatusChange(context.Get(), 200, &pnp, 1);
  }
}

// Returns as soon as the slot's state agrees with present, at once if it already does, because the
// first call starts from SCARD_STATE_UNAWARE and reports the current state.
void PcscStack::WaitForCard(int slot, bool present) {
  Context context;
  const std::string name = SlotReaderName(slot);
  SCARD_READERSTATE state{};
  state.szReader = name.c_str();
  state.dwCurrentState = SCARD_STATE_UNAWARE;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  for (;;) {
    const LONG rv = SCardGetStatusChange(context.Get(), 500, &state, 1);
    if (rv == SCARD_S_SUCCESS) {
      const bool hasCard = state.dwEventState & SCARD_STATE_PRESENT;
      if (hasCard == present) return;
      // Handing back the state just seen makes the next call block until it changes, instead of
      // returning the same state again in a busy loop.
      state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      throw std::runtime_error(name + (present ? " shows no card" : " still shows its card"));
    }
  }
}

// Makes a card in the next slot, inserts it and returns its index. Remove leaves the entry in
// cards_, so a removed card still occupies its slot.
int PcscStack::AddCard(const std::string& label, const std::string& pin) {
  if (static_cast<int>(cards_.size()) >= kSlots) throw std::runtime_error("every slot holds a card");
  Card card;
  card.slot = static_cast<int>(cards_.size());
  card.folder = folder_ + "/card" + std::to_string(card.slot);
  card.pin = pin;
  std::istringstream made(Run({CardToolPath(), "make", "--dir", card.folder, "--label", label}, nullptr,
                              {{"QOMET_CARD_PIN", pin}}));
  for (std::string line; std::getline(made, line);) {
    // Only the first equals sign splits the line, so a value keeps any further ones; lines without
    // one are skipped.
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (line.substr(0, eq) == "certificate") card.certificatePem = line.substr(eq + 1);
    if (line.substr(0, eq) == "fingerprint") card.fingerprint = line.substr(eq + 1);
  }
  if (card.fingerprint.size() != 40) throw std::runtime_error("qomet-pcsc-card made no card");
  // Stored before Insert, which records the emulator's pid in this entry; End can then stop the
  // emulator even if the wait for the card throws.
  cards_.push_back(card);
  Insert(static_cast<int>(cards_.size()) - 1);
  return static_cast<int>(cards_.size()) - 1;
}

// Does nothing while the card's emulator is recorded as running. An index out of range throws from
// at().
void PcscStack::Insert(int index) {
  Card& card = cards_.at(index);
  if (card.emulator > 0) return;
  const std::string tool = CardToolPath();
  const std::string log = card.folder + "/emulator.log";
  const std::string slot = std::to_string(card.slot);
  const std::string port = std::to_string(port_);
  card.emulator = ::fork();
  if (card.emulator < 0) throw std::runtime_error("fork failed");
  if (card.emulator == 0) {
    // Appends, so the log keeps the output of earlier insertions of the same card.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::execl(tool.c_str(), tool.c_str(), "run", "--dir", card.folder.c_str(), "--reader", slot.c_str(), "--port",
            port.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  WaitForCard(card.slot, true);
}

void PcscStack::Remove(int index) {
  Card& card = cards_.at(index);
  EndChild(card.emulator);
  // Marks the card as out, so that Insert starts a new emulator on the same folder and End does
  // not signal a pid that is gone.
  card.emulator = -1;
  WaitForCard(card.slot, false);
}

std::string PcscStack::ReaderName(int index) const { return SlotReaderName(cards_.at(index).slot); }

// Reads the count from the card's folder; a file that is missing or holds no number gives 0.
int PcscStack::PinFailures(int index) const {
  std::ifstream in(cards_.at(index).folder + "/pin-tries");
  int failures = 0;
  in >> failures;
  return failures;
}

}  // namespace qomet::test
