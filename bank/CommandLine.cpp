/*
 * Reads the program's arguments into a port and three paths, then fills in the page paths left
 * out. Options are taken from left to right, so the last value of a repeated option wins. Bad
 * input ends in std::invalid_argument with a message that names the argument or what is wrong with
 * it.
 */
#include "bank/CommandLine.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <stdexcept>

namespace qomet::bank {
namespace {

// Installed as <prefix>/bin/qomet-bank; its files are in <prefix>/share/qomet.
std::string ShareFolder()
{
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    return "share/qomet";
  // For /usr/bin/qomet-bank this gives /usr/share/qomet. When the link cannot be read, the path is
  // relative to the working directory.
  return (exe.parent_path().parent_path() / "share" / "qomet").string();
}

int ParsePort(const std::string& text)
{
  size_t used = 0;
  int port = -1;
  try {
    port = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // stoi stops at the first character that is no digit, so "80x" uses 2 of 3 characters and is
  // refused. Empty text makes stoi throw, and used then equals the size 0; the port still being -1
  // is what refuses it.
  if (used != text.size() || port < 0 || port > 65535)
    throw std::invalid_argument("--port takes a number from 0 to 65535, not \"" + text + "\"");
  return port;
}

}  // namespace

CommandLine::CommandLine(const std::vector<std::string>& args)
{
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--help" || option == "-h") {
      help_ = true;
      continue;
    }
    if (option != "--port" && option != "--data" && option != "--www" && option != "--qomet-js")
      throw std::invalid_argument("unknown argument \"" + option + "\"");
    if (i + 1 >= args.size())
      throw std::invalid_argument(option + " needs a value");
    const std::string& value = args[++i];
    if (option == "--port")
      port_ = ParsePort(value);
    else if (option == "--data")
      data_ = value;
    else if (option == "--www")
      www_ = value;
    else
      qometJs_ = value;
  }
  // Help needs no --data, so the paths may be left empty here. An unknown argument has already
  // thrown, even beside --help.
  if (help_)
    return;
  if (data_.empty())
    throw std::invalid_argument("--data DIR is required");
  const std::string share = ShareFolder();
  if (www_.empty())
    www_ = share + "/bank";
  if (qometJs_.empty())
    qometJs_ = share + "/qomet.js";
}

const char* CommandLine::Usage()
{
  return "usage: qomet-bank --port N --data DIR [--www DIR] [--qomet-js FILE]\n"
         "  --port N         listen on 127.0.0.1:N (default 8765; 0 picks a free port)\n"
         "  --data DIR       the bank's database, certification authority and trusted cards (DIR/cards/*.pem)\n"
         "  --www DIR        the bank's pages (default <prefix>/share/qomet/bank)\n"
         "  --qomet-js FILE  the page library served at /qomet.js (default <prefix>/share/qomet/qomet.js)\n";
}

}  // namespace qomet::bank
