/*
 * Works out the backend, state folder and token folder from environment variables, a file of keys
 * and values, and built-in defaults. Settings::Load reads the file, then fills a field from the
 * first source that gives a non-empty value, so a variable set to an empty string counts as unset.
 * The token folder comes from SoftHSM2's own configuration and must be known before the state
 * folder, whose default is derived from it.
 */
#include "module/Settings.h"

#include <cstdlib>
#include <fstream>
#include <map>

namespace qmodule {
namespace {

std::string Trim(const std::string& s) {
  const auto begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  const auto end = s.find_last_not_of(" \t\r\n");
  return s.substr(begin, end - begin + 1);
}

// "key = value" lines; '#' starts a comment.
std::map<std::string, std::string> ReadKeyValues(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // The comment is cut off first, so a value cannot hold a '#'. Only the first '=' splits: "a =
    // b=c" gives a the value "b=c". A repeated key keeps its last value.
    const auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    values[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
  }
  return values;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Trailing slashes go first, so "/var/tokens/" gives "/var"; "/tokens" gives "/" and a bare name
// gives ".".
std::string ParentFolder(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string Settings::SoftHsmTokenFolder() {
  std::string conf = Env("SOFTHSM2_CONF");
  if (conf.empty()) conf = "/etc/softhsm/softhsm2.conf";
  auto values = ReadKeyValues(conf);
  return values["directories.tokendir"];
}

Settings Settings::Load() {
  Settings s;
  std::string confPath = Env("QOMET_PKCS11_CONF");
  if (confPath.empty()) confPath = kDefaultConfig;
  auto file = ReadKeyValues(confPath);

  s.backend = Env("QOMET_PKCS11_BACKEND");
  if (s.backend.empty()) s.backend = file["backend"];
  if (s.backend.empty()) s.backend = kDefaultBackend;

  s.tokenFolder = SoftHsmTokenFolder();
  s.stateFolder = Env("QOMET_PKCS11_STATE");
  if (s.stateFolder.empty()) s.stateFolder = file["state"];
  if (s.stateFolder.empty()) {
    if (!s.tokenFolder.empty()) {
      s.stateFolder = ParentFolder(s.tokenFolder) + "/qomet-state";
    } else if (const std::string home = Env("HOME"); !home.empty() && home[0] == '/') {
      s.stateFolder = home + "/.local/state/qomet-pkcs11";
    }
    // Nowhere else: a folder under /tmp could be anyone's. Empty: the module refuses to start.
  }
  return s;
}

}  // namespace qmodule
