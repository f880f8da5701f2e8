// qomet-bank: the demo bank on 127.0.0.1.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <pthread.h>
#include <thread>

#include "bank/BankServer.h"
#include "bank/BankService.h"
#include "bank/CommandLine.h"

namespace {

// SIGINT and SIGTERM stop the server, so that it ends as any request ends.
sigset_t StopSignals()
{
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

int Serve(const qomet::bank::CommandLine& options)
{
  qomet::bank::BankService service(options.DataFolder());
  qomet::bank::BankServer server(service, options.WwwFolder(), options.QometJs());
  const int port = server.Bind(options.Port());

  const sigset_t signals = StopSignals();
  std::atomic<bool> served{false};
  std::thread stopper([&server, &served, signals] {
    int signal = 0;
    sigwait(&signals, &signal);
    // A stop asked for before Run() listens would be lost: wait until it
    // listens (or has already ended) and stop it then.
    while (!served && !server.Running())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!served)
      server.Stop();
  });
  std::cout << "qomet-bank: listening on http://" << qomet::bank::BankServer::Host() << ":" << port << "/"
            << std::endl;
  server.Run();
  served = true;
  if (stopper.joinable()) {
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  // Blocked before any thread starts, so only the stopper receives them.
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  try {
    const qomet::bank::CommandLine options(std::vector<std::string>(argv + 1, argv + argc));
    if (options.Help()) {
      std::cout << qomet::bank::CommandLine::Usage();
      return 0;
    }
    return Serve(options);
  } catch (const std::invalid_argument& error) {
    std::cerr << "qomet-bank: " << error.what() << "\n" << qomet::bank::CommandLine::Usage();
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "qomet-bank: " << error.what() << std::endl;
    return 1;
  }
}
