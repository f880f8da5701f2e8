#pragma once
// The qomet-bank program run as a user runs it, in a child process: its
// first line on standard output, its port, its end.
#include <sys/types.h>

#include <string>
#include <vector>

namespace qomet::bank::test {

class BankProcess {
public:
  // Starts `qomet-bank args...` and waits for its first output line.
  explicit BankProcess(const std::vector<std::string>& args);
  // Starts `wrapper... qomet-bank args...` (e.g. under strace).
  BankProcess(const std::vector<std::string>& args, const std::vector<std::string>& wrapper);
  ~BankProcess();
  BankProcess(const BankProcess&) = delete;
  BankProcess& operator=(const BankProcess&) = delete;

  const std::string& FirstLine() const { return firstLine_; }
  pid_t Pid() const { return pid_; }
  // The port of "qomet-bank: listening on http://127.0.0.1:N/"; 0 without it.
  int Port() const;
  // Sends the signal and waits; the exit status (128 + signal when killed).
  int Stop(int signal);
  // Waits for the program to end by itself; its exit status.
  int Wait();
  const std::string& ErrorOutput();

private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string firstLine_, errors_;
};

}  // namespace qomet::bank::test
