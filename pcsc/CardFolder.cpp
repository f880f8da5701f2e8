/*
 * Makes a new card folder by running certutil three times: for the database, for the key with its
 * certificate, and for the exported certificate. The PIN and the random seed reach the child
 * through pipes that are filled beforehand and named as /dev/fd paths. The serial number is
 * written last, and EmulatedCard::Open refuses a folder without it. The first step that fails ends
 * Make with its message.
 */
#include "pcsc/CardFolder.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "codes/Hex.h"
#include "pcsc/EmulatedCard.h"

extern char** environ;

namespace qpcsc {
namespace {

constexpr const char* kCertutil = "/usr/bin/certutil";

// A pipe whose read end a child reads as /dev/fd/N; `data` (at most a pipe's
// buffer) is written and the write end closed before the child starts.
class InputPipe {
public:
  explicit InputPipe(const std::string& data) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    read_ = fds[0];
    // Nothing reads the pipe yet, so data beyond its capacity would block here for good. A PIN
    // line has at most 9 bytes and the seed has 64.
    const bool written = ::write(fds[1], data.data(), data.size()) == static_cast<ssize_t>(data.size());
    ::close(fds[1]);
    if (!written) {
      ::close(read_);
      read_ = -1;
    }
  }
  ~InputPipe() {
    if (read_ >= 0) ::close(read_);
  }
  InputPipe(const InputPipe&) = delete;
  InputPipe& operator=(const InputPipe&) = delete;
  bool Ok() const { return read_ >= 0; }
  int Fd() const { return read_; }
  std::string Path() const { return "/dev/fd/" + std::to_string(read_); }

private:
  int read_ = -1;
};

// Runs certutil with `args`; its standard output goes to `output` when given.
// The pipes are handed to it open (the spawn clears their close-on-exec).
bool Certutil(std::vector<std::string> args, const std::vector<const InputPipe*>& inputs,
              const std::string& output = std::string()) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The descriptor keeps its number in the child, so the path from Path() that stands in the
  // arguments is valid there.
  for (const InputPipe* in : inputs) posix_spawn_file_actions_adddup2(&actions, in->Fd(), in->Fd());
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // The program's name goes in before the pointers are taken: inserting moves the strings and
  // would leave argv pointing at their old places.
  args.insert(args.begin(), kCertutil);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, kCertutil, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  // A signal may interrupt the wait; without the retry, a child still at work would be reported as
  // failed and left unreaped.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The label as one quoted value of a distinguished name: it cannot add
// attributes of its own.
std::string QuotedName(const std::string& label) {
  std::string quoted = "CN=\"";
  for (char c : label) {
    // A quote or backslash gets a backslash before it: the label A"B becomes CN="A\"B".
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string CardFolder::Make(const std::string& pin, const std::string& label) {
  // The arguments are checked before mkdir, so a refused PIN or label leaves the disk untouched.
  if (pin.size() < 4 || pin.size() > 8) return "the PIN must have 4 to 8 characters (a CAC card's PIN)";
  // The PIN is handed over as a line of a password file, so a line break within it would cut it
  // short.
  if (pin.find('\n') != std::string::npos) return "the PIN must be one line";
  if (label.empty()) return "the label must not be empty";
  if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return "cannot make " + folder_;
  struct stat st {};
  if (::stat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return folder_ + " is not a folder";
  // The mode given to mkdir has no effect on a folder that was there before, so it is set again
  // here.
  if (::chmod(folder_.c_str(), 0700) != 0) return "cannot make " + folder_ + " private";
  // cert9.db is the file in which NSS keeps the certificates of an sql: database, so its presence
  // marks a folder already in use.
  if (::access((folder_ + "/cert9.db").c_str(), F_OK) == 0) return folder_ + " holds a card already";

  const std::string db = "sql:" + folder_;
  {
    InputPipe password(pin + "\n");
    if (!password.Ok() || !Certutil({"-N", "-d", db, "-f", password.Path()}, {&password})) {
      return "certutil could not make the card's database";
    }
  }
  unsigned char seed[64];
  if (RAND_bytes(seed, sizeof seed) != 1) return "no random seed for the key";
  InputPipe noise(std::string(reinterpret_cast<char*>(seed), sizeof seed));
  // What is read from a pipe is gone, so this second run of certutil needs a password pipe of its
  // own.
  InputPipe password(pin + "\n");
  // Here -x makes the certificate self-signed, and -v 120 makes it valid for 120 months, which is
  // ten years.
  if (!noise.Ok() || !password.Ok() ||
      !Certutil({"-S", "-d", db, "-f", password.Path(), "-z", noise.Path(), "-n", EmulatedCard::kCertificateName,
                 "-s", QuotedName(label), "-x", "-t", "CT,C,C", "-k", "rsa", "-g", "2048", "-v", "120", "--keyUsage",
                 "digitalSignature,nonRepudiation"},
                {&password, &noise})) {
    return "certutil could not make the card's key and certificate";
  }
  if (!Certutil({"-L", "-d", db, "-n", EmulatedCard::kCertificateName, "-a"}, {}, CertificateFile())) {
    return "certutil could not export the card's certificate";
  }
  unsigned char serial[8];
  if (RAND_bytes(serial, sizeof serial) != 1) return "no random serial number";
  // Eight bytes give 16 hex digits; ReadSerial in EmulatedCard.cpp takes no other length.
  std::ofstream out(folder_ + "/serial");
  out << Hex::Encode(std::vector<unsigned char>(serial, serial + sizeof serial)) << "\n";
  if (!out.flush()) return "cannot write the card's serial number";
  return std::string();
}

}  // namespace qpcsc
