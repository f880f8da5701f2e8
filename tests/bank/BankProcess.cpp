/*
 * Forks a child with its standard output and error on pipes, then blocks in the constructor until
 * the first output line is in, so that Port can read it at once. The process id is the state the
 * methods share: it is positive until the child is reaped, and Wait then sets it to -1, after
 * which no signal is sent and ErrorOutput may read.
 */
#include "tests/bank/BankProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace qomet::bank::test {
namespace {

constexpr int kStartMilliseconds = 20000;

std::string ReadAll(int fd)
{
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  return text;
}

}  // namespace

BankProcess::BankProcess(const std::vector<std::string>& args) : BankProcess(args, {}) {}

BankProcess::BankProcess(const std::vector<std::string>& args, const std::vector<std::string>& wrapper)
{
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("no pipe");
  std::vector<std::string> copies(wrapper);
  copies.push_back(QOMET_BANK_PATH);
  copies.insert(copies.end(), args.begin(), args.end());
  // The pointers are taken once copies is complete, as a growing vector would move its strings.
  std::vector<char*> argv;
  for (auto& arg : copies)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  out_ = out[0];
  err_ = err[0];

  pollfd ready = {out_, POLLIN, 0};
  // The limit holds for each byte, not for the line; reading one at a time leaves later output in
  // the pipe.
  while (::poll(&ready, 1, kStartMilliseconds) > 0) {
    char c = 0;
    if (::read(out_, &c, 1) != 1 || c == '\n')
      break;
    firstLine_.push_back(c);
  }
}

BankProcess::~BankProcess()
{
  if (pid_ > 0)
    Stop(SIGKILL);
  ::close(out_);
  ::close(err_);
}

int BankProcess::Port() const
{
  static const std::string prefix = "qomet-bank: listening on http://127.0.0.1:";
  if (firstLine_.compare(0, prefix.size(), prefix) != 0 || firstLine_.size() < prefix.size() + 2 ||
      firstLine_.back() != '/')
    return 0;
  const std::string port = firstLine_.substr(prefix.size(), firstLine_.size() - prefix.size() - 1);
  if (port.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return std::atoi(port.c_str());
}

int BankProcess::Stop(int signal)
{
  // With pid_ at -1, kill would signal every process it may.
  if (pid_ > 0)
    ::kill(pid_, signal);
  return Wait();
}

int BankProcess::Wait()
{
  if (pid_ <= 0)
    return -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // SIGKILL, 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const std::string& BankProcess::ErrorOutput()
{
  // Reading runs to the end of file, which would block on a running child.
  if (pid_ <= 0 && errors_.empty())
    errors_ = ReadAll(err_);
  return errors_;
}

}  // namespace qomet::bank::test
