#pragma once
// qomet-bank --port N --data DIR [--www DIR] [--qomet-js FILE]
#include <string>
#include <vector>

namespace qomet::bank {

class CommandLine {
public:
  // Throws std::invalid_argument with a sentence for the user.
  explicit CommandLine(const std::vector<std::string>& args);

  int Port() const { return port_; }
  const std::string& DataFolder() const { return data_; }
  const std::string& WwwFolder() const { return www_; }
  const std::string& QometJs() const { return qometJs_; }
  bool Help() const { return help_; }

  static const char* Usage();
  static constexpr int kDefaultPort = 8765;

private:
  int port_ = kDefaultPort;
  std::string data_, www_, qometJs_;
  bool help_ = false;
};

}  // namespace qomet::bank
