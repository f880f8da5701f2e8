#pragma once
// A real PC/SC stack for tests: a pcscd of its own with the virtual reader
// driver vpcd, emulated cards (qomet-pcsc-card) in its slots, and OpenSC's
// PKCS#11 module as our module's backend. pcscd runs on a socket in a
// throw-away folder (handed to it as a systemd socket; it then touches
// nothing under /run), so it disturbs no other pcscd and no other test.
// While the object lives the environment points every PC/SC client at it
// (PCSCLITE_CSOCK_NAME) and our module at OpenSC (QOMET_PKCS11_BACKEND) with
// a state folder of its own (QOMET_PKCS11_STATE).
//
//   qomet::test::PcscStack stack;                  // pcscd, two empty readers
//   int jan = stack.AddCard("Jan Kowalski", "1234"); // made and put in reader 0
//   stack.Remove(jan); stack.Insert(jan);          // the emulator ended, started again
//   stack.ReaderName(jan)                          // "Virtual PCD 00 00"
//
// Every wait is on a condition that pcscd reports, bounded; failures throw
// std::runtime_error. pcscd and the cards end with the object.
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace qomet::test {

class PcscStack {
public:
  static constexpr const char* kOpenScModule = "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so";
  static constexpr int kSlots = 2;  // vpcd's slots: one card each

  PcscStack();
  ~PcscStack();
  PcscStack(const PcscStack&) = delete;
  PcscStack& operator=(const PcscStack&) = delete;

  struct Card {
    std::string folder;
    std::string certificatePem;  // the card's certificate file
    std::string fingerprint;     // of its key, as the plug-in names keys
    std::string pin;
    int slot = 0;
    pid_t emulator = -1;
  };

  // A card made by qomet-pcsc-card and inserted in the next free slot.
  int AddCard(const std::string& label, const std::string& pin);
  const Card& At(int index) const { return cards_.at(index); }
  // Ends the card's emulator / starts it again; returns once pcscd sees it so.
  void Remove(int index);
  void Insert(int index);

  std::string ReaderName(int index) const;
  const std::string& Folder() const { return folder_; }
  const std::string& Socket() const { return socket_; }
  unsigned Port() const { return port_; }
  // The card's wrong-try count as the card keeps it.
  int PinFailures(int index) const;

  static std::string CardToolPath();
  // Runs a program; its standard output and, in `status`, its exit status.
  static std::string Run(const std::vector<std::string>& argv, int* status = nullptr,
                         const std::vector<std::pair<std::string, std::string>>& env = {});

private:
  void StartPcscd();
  void End();
  void WaitForReaders();
  void WaitForCard(int slot, bool present);
  void SetEnv(const char* name, const std::string& value);

  std::string folder_, socket_;
  unsigned port_ = 0;
  int portLock_ = -1;  // held while the stack uses port_ and port_ + 1
  pid_t pcscd_ = -1;
  std::vector<Card> cards_;
  std::vector<std::pair<std::string, std::string>> savedEnv_;
  std::vector<std::string> unsetEnv_;
};

}  // namespace qomet::test
