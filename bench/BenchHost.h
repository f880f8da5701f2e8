#pragma once

#include <string>

#include "host/CNpapiHost.h"

struct BenchCard;

// The benchmark's build of the plug-in (its PIN prompt scripted) in the
// test host, one page, the card's key registered as "bench".
class BenchHost {
public:
    BenchHost();
    ~BenchHost();
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;

    // Loads the plug-in and opens the page; the error text, empty on success.
    std::string Open();
    // A recognised script call; its answer ("" when the call itself failed).
    std::string Call(const std::string& method, const std::vector<CNpapiHost::Value>& args);
    bool RegisterKey(const BenchCard& card);
    // One Sign2 of `orderHex` with the registered key: answer "0|...".
    bool Sign2(const std::string& orderHex);

private:
    CNpapiHost m_host;
    NPP m_instance = nullptr;
    NPObject* m_object = nullptr;
};
