#pragma once
// The bank on HTTP, on 127.0.0.1 only: the JSON API of BankService under
// /api/, the bank's pages from the www folder and the page library at
// /qomet.js.
#include <string>

#include "bank/BankService.h"
#include "bank/GuardedHttpServer.h"

namespace qomet::bank {

class BankServer {
public:
  BankServer(BankService& service, std::string wwwFolder, std::string qometJs);
  BankServer(const BankServer&) = delete;
  BankServer& operator=(const BankServer&) = delete;

  // Binds 127.0.0.1:port (0: a free port) and listens; the port. Throws when
  // the port cannot be had.
  int Bind(int port);
  // Answers requests until Stop().
  void Run();
  // Ends Run(). The server only takes it once Run() has started listening.
  void Stop();
  bool Running() const;

  static const char* Host() { return "127.0.0.1"; }

private:
  BankService& service_;
  std::string wwwFolder_;
  std::string qometJs_;
  GuardedHttpServer server_;
  void Routes();
  void Api(const char* path, std::string (BankService::*call)(const Json::Value&), int okStatus = 200);
};

}  // namespace qomet::bank
