#pragma once
// A demo bank in this process, on 127.0.0.1 in a throw-away folder, with one
// enrolled customer whose signed orders it verifies. Every order is another
// one (a reference of its own): the bank refuses an order posted again.
#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bank/BankServer.h"
#include "bank/BankService.h"
#include "tests/bank/CardKey.h"

class BenchBank {
public:
    // Signs `ready` orders in advance, so that the clients measured do not.
    explicit BenchBank(size_t ready);
    ~BenchBank();
    BenchBank(const BenchBank&) = delete;
    BenchBank& operator=(const BenchBank&) = delete;

    bool Ok() const { return m_port > 0; }
    int Port() const { return m_port; }
    // The JSON body of an order not posted yet (signed now once the ready
    // ones are used up); callable from several threads.
    std::string NextOrder();
    // Orders taken so far, and how many of them were signed as they were
    // taken (the clients' time then holds a signature each).
    size_t Taken() const { return m_next; }
    size_t SignedLate() const { return m_next > m_ready.size() ? m_next - m_ready.size() : 0; }
    // Posts the body to /api/orders; true when the bank verified it.
    static bool Post(httplib::Client& client, const std::string& body);

private:
    std::string m_root;
    qomet::bank::test::CardKey m_card, m_customer;
    std::unique_ptr<qomet::bank::BankService> m_service;
    std::unique_ptr<qomet::bank::BankServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::vector<std::string> m_ready;
    std::atomic<size_t> m_next{0};

    std::string Order(size_t number) const;
};
