// The comparisons of qomet-bench that need the plug-in in the test host: a
// process of their own without the service libraries, which the plug-in
// carries itself (two copies would register the toolkit classes twice).
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "bench/BenchGroup.h"
#include "bench/BenchHost.h"
#include "bench/BenchPin.h"
#include "module/Settings.h"

namespace {

bool OpenHost(BenchHost& host, const BenchCard& card)
{
    if (const std::string error = host.Open(); !error.empty())
        return BenchRun::Fail(error);
    return host.RegisterKey(card) || BenchRun::Fail("SetKey failed");
}

bool Sign2VersusCardAs(const BenchCard& card, BenchRun& run, const char* ratio)
{
    BenchHost host;
    const std::string orderHex = BenchRun::Hex(BenchRun::kOrder);
    if (!OpenHost(host, card) || !host.Sign2(orderHex))
        return BenchRun::Fail("Sign2 through the host does not sign (is there an X display?)");
    run.RegisterEach("sign2/host", [&] { return host.Sign2(orderHex); }, "Sign2 did not sign");
    const auto direct = run.RegisterBackendCard(card);
    if (!direct)
        return BenchRun::Fail("no session on the backend");
    run.Run();
    run.Ratio(ratio, run.Median("sign2/host"), run.Median("card/backend"));
    return true;
}

bool Sign2VersusCard(const BenchCard& card, BenchRun& run)
{
    return Sign2VersusCardAs(card, run, "sign2-vs-card");
}

// The same with the card holding 1 000 key pairs: the bench key and 999
// others, which every search of the card looks through.
bool Sign2VersusCardWithManyPairs(const BenchCard& card, BenchRun& run)
{
    constexpr int kOtherPairs = 999;
    {
        CK_FUNCTION_LIST* backend = BenchRun::Functions(qmodule::Settings::Load().backend);
        const auto slot = backend ? card.BackendSlot(backend) : std::nullopt;
        if (!slot)
            return BenchRun::Fail("no backend slot for the card");
        CardSequence filler(backend, *slot, card.label, kBenchPin);
        if (!filler.Ok() || !filler.AddKeyPairs(kOtherPairs))
            return BenchRun::Fail("the card does not take more key pairs");
    }
    return Sign2VersusCardAs(card, run, "sign2-vs-card-1000-pairs");
}

// This process's first script call: the plug-in starts the toolkit then.
bool FirstCall(const BenchCard&, BenchRun& run)
{
    BenchHost host;
    if (const std::string error = host.Open(); !error.empty())
        return BenchRun::Fail(error);
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = host.Call("TestComponent", {});
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (answer.empty())
        return BenchRun::Fail("TestComponent did not answer");
    run.Print("first-call-ms: %.3f\n", took.count());
    return true;
}

long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

bool Resident(const BenchCard& card, BenchRun& run)
{
    BenchHost host;
    if (!OpenHost(host, card))
        return false;
    const std::string orderHex = BenchRun::Hex(BenchRun::kOrder);
    long after10 = 0;
    for (int i = 1; i <= 1000; ++i) {
        if (!host.Sign2(orderHex))
            return BenchRun::Fail("Sign2 failed");
        if (i == 10)
            after10 = ResidentKiB();
    }
    const long after1000 = ResidentKiB();
    run.Print("resident after 10 signatures: %ld KiB\nresident after 1000 signatures: %ld KiB (%+ld KiB)\n",
              after10, after1000, after1000 - after10);
    return true;
}

const BenchGroup kGroups[] = {
    {"sign2-vs-card", Sign2VersusCard},
    {"first-call", FirstCall},
    {"resident", Resident},
    {"sign2-vs-card-1000-pairs", Sign2VersusCardWithManyPairs},
};

}  // namespace

int main(int argc, char** argv)
{
    return BenchGroup::Main(kGroups, sizeof kGroups / sizeof kGroups[0], argc, argv);
}
