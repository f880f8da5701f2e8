#include "tests/support/VirtualCard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <ftw.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "codes/Hex.h"

extern char** environ;

namespace qomet::test {
namespace {

std::map<std::string, std::string> KeyValues(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first '=', so "label=a=b" gives "a=b" for "label". Lines without one are
    // skipped, and a repeated key keeps its last value.
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// Callback for nftw, which stops at the first non-zero result. The walk is depth first, so a
// folder is empty by the time it is removed.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

}  // namespace

VirtualCard::VirtualCard() {
  // An array and not a pointer to a literal, since mkdtemp writes the final name over the X's.
  char folder[] = "/tmp/qomet-cards-XXXXXX";
  if (!::mkdtemp(folder)) throw std::runtime_error("mkdtemp failed");
  folder_ = folder;
  tokens_ = folder_ + "/tokens";
  state_ = folder_ + "/state";
  config_ = folder_ + "/softhsm2.conf";
  ::mkdir(tokens_.c_str(), 0700);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before any tool reads it.
  std::ofstream(config_) << "directories.tokendir = " << tokens_ << "\n"
                         << "objectstore.backend = file\n"
                         << "log.level = ERROR\n";
  SetEnv("SOFTHSM2_CONF", config_);
  SetEnv("QOMET_PKCS11_STATE", state_);
}

// Once the delegated constructor has finished, the destructor runs even if AddCard throws here, so
// the environment and folder are still cleaned up.
VirtualCard::VirtualCard(std::initializer_list<CardSpec> cards) : VirtualCard() {
  for (const auto& wanted : cards) AddCard(wanted);
}

VirtualCard::~VirtualCard() {
  // Newest first: if a name was set twice, its oldest value is put back last.
  for (auto it = savedEnv_.rbegin(); it != savedEnv_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
  ::nftw(folder_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void VirtualCard::SetEnv(const char* name, const std::string& value) {
  const char* old = std::getenv(name);
  // Copied before setenv, which may invalidate the pointer from getenv; nullopt records that the
  // variable was not set.
  savedEnv_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  ::setenv(name, value.c_str(), 1);
}

std::string VirtualCard::RunTool(const std::vector<std::string>& args, int* status,
                                 const std::vector<std::pair<std::string, std::string>>& env) const {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    // With empty input the tool cannot wait on the test's terminal.
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) ::dup2(devNull, 0);
    // Set after the fork, so these values, such as PINs, reach the tool but not the test's own
    // environment.
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    std::string tool = CardToolPath();
    argv.push_back(tool.data());
    // execv takes non-const pointers; argv points into these copies, which must stay unchanged
    // until the call.
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  // Read to the end before waiting: a child blocked on a full pipe would never exit. The end comes
  // only when all write ends are closed, hence the parent closes its own first.
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal counts as -1; one that could not start the tool gives 127.
  const int code = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  // A caller that passes `status` judges the exit code itself; otherwise a non-zero code throws.
  if (status) {
    *status = code;
  } else if (code != 0) {
    throw std::runtime_error("qomet-card " + (args.empty() ? std::string() : args[0]) + " failed");
  }
  return text;
}

int VirtualCard::AddCard(const CardSpec& wanted) {
  std::vector<std::string> args = {"create", "--label", wanted.label};
  if (wanted.key) {
    args.push_back("--key");
    if (!wanted.key->label.empty()) args.insert(args.end(), {"--key-label", wanted.key->label});
    if (!wanted.key->id.empty()) args.insert(args.end(), {"--key-id", Hex::Encode(wanted.key->id)});
    if (wanted.key->certificate) args.push_back("--cert");
  }
  const std::string soPin = wanted.soPin.empty() ? wanted.userPin : wanted.soPin;
  auto values = KeyValues(RunTool(args, nullptr, {{"QOMET_CARD_PIN", wanted.userPin}, {"QOMET_CARD_SO_PIN", soPin}}));
  Card card;
  card.label = wanted.label;
  card.serial = values["serial"];
  card.reader = std::stoul(values["reader"]);
  if (wanted.key) {
    CardKey key;
    key.label = values["key_label"];
    key.id = Hex::Decode(values["key_id"]).value_or(std::vector<unsigned char>());
    key.modulus = Hex::Decode(values["modulus"]).value_or(std::vector<unsigned char>());
    key.fingerprint = values["fingerprint"];
    key.certificate = Hex::Decode(values["certificate"]).value_or(std::vector<unsigned char>());
    card.key = key;
  }
  cards_.push_back(card);
  return static_cast<int>(cards_.size()) - 1;
}

int VirtualCard::AddBlankCard() {
  auto values = KeyValues(RunTool({"blank"}));
  Card card;
  card.reader = std::stoul(values["reader"]);
  cards_.push_back(card);
  return static_cast<int>(cards_.size()) - 1;
}

// Throws std::out_of_range for a bad index, negative ones included. Adding a card may move the
// records, so don't hold the reference across that.
const Card& VirtualCard::At(int index) const { return cards_.at(static_cast<size_t>(index)); }
int VirtualCard::Count() const { return static_cast<int>(cards_.size()); }

// A card without a serial can only be named "blank".
static std::string ToolId(const Card& card) { return card.serial.empty() ? std::string("blank") : card.serial; }

// The record stays in cards_, so the index still works for Insert().
void VirtualCard::Remove(int index) { RunTool({"remove", ToolId(At(index))}); }
void VirtualCard::Insert(int index) { RunTool({"insert", ToolId(At(index))}); }

std::string VirtualCard::AttestationPublicKeyPem(int index) const { return RunTool({"attest", ToolId(At(index))}); }

// The blank card keeps its reader when it is initialised; its record is then
// named by the token serial, which `list` shows ("reader N: SERIAL ...").
void VirtualCard::Refresh() {
  std::istringstream in(RunTool({"list"}));
  std::string line;
  while (std::getline(in, line)) {
    unsigned long reader = 0;
    char id[80] = {};
    // "reader 2: AB12 Jan" gives reader 2 and id "AB12"; other lines are skipped. The width 79
    // leaves room for the terminating zero in `id`.
    if (std::sscanf(line.c_str(), "reader %lu: %79s", &reader, id) != 2) continue;
    for (auto& card : cards_) {
      if (card.reader == reader && std::string(id) != "blank") card.serial = id;
    }
  }
}

const std::string& VirtualCard::Folder() const { return folder_; }
const std::string& VirtualCard::ConfigPath() const { return config_; }
const std::string& VirtualCard::StateFolder() const { return state_; }

std::string VirtualCard::ModulePath() { return QOMET_MODULE_PATH; }

std::string VirtualCard::ModuleFolder() {
  const std::string path = ModulePath();
  // "/a/b/m.dylib" gives "/a/b".
  return path.substr(0, path.rfind('/'));
}

bool VirtualCard::OnModuleSearchPath(char** argv) {
  // Marks the restarted process; without it the program would start itself again for ever.
  constexpr const char* kStartedAgain = "QOMET_TEST_ON_MODULE_PATH";
  if (std::getenv(kStartedAgain))
    return true;
  std::string path = ModuleFolder();
  if (const char* old = std::getenv("LD_LIBRARY_PATH"))
    path += std::string(":") + old;
  setenv("LD_LIBRARY_PATH", path.c_str(), 1);
  setenv(kStartedAgain, "1", 1);
  // Replaces this process and returns only on failure, so the next line means the restart did not
  // happen.
  execv("/proc/self/exe", argv);
  return false;
}

std::string VirtualCard::CardToolPath() { return QOMET_CARD_TOOL_PATH; }

std::string VirtualCard::ExternalCommandPrefix() {
#ifdef QOMET_SANITIZER_PRELOAD
  return std::string("env LD_PRELOAD=") + QOMET_SANITIZER_PRELOAD + " ASAN_OPTIONS=detect_leaks=0 ";
#else
  return std::string();
#endif
}

std::vector<unsigned char> VirtualCard::FingerprintBytes(const std::vector<unsigned char>& modulus) {
  std::vector<unsigned char> bytes(modulus);
  bytes.insert(bytes.end(), {0x01, 0x00, 0x01});
  // SHA-1 gives 20 bytes, hence 40 characters in Fingerprint().
  std::vector<unsigned char> digest(20);
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha1(), nullptr);
  return digest;
}

std::string VirtualCard::Fingerprint(const std::vector<unsigned char>& modulus) {
  return Hex::Encode(FingerprintBytes(modulus));
}

}  // namespace qomet::test
