// The comparisons of qomet-bench that need the plug-in in the test host: a
// process of their own without the service libraries, which the plug-in
// carries itself (two copies would register the toolkit classes twice).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>

#include "bench/BenchGroup.h"
#include "bench/BenchHost.h"
#include "bench/BenchPin.h"
#include "codes/ResultCode.h"
#include "module/Settings.h"

namespace {

// Open reports by text, and an empty string means success, so its own message is passed on; a key
// that is refused gets a fixed message instead.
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
    // The clock starts after Open, so loading the plug-in into the host is not counted, only the
    // call itself.
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = host.Call("TestComponent", {});
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (answer.empty())
        return BenchRun::Fail("TestComponent did not answer");
    // RunChild in qomet-bench.cpp picks this line out by its exact prefix; with other wording the
    // value would be printed through and miss the median.
    run.Print("first-call-ms: %.3f\n", took.count());
    return true;
}

// The second field of statm counts resident pages: 2500 pages of 4096 bytes give 2500 * 4 = 10000
// KiB. If the file cannot be read, both numbers stay 0 and so does the result.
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
        // The baseline is taken after ten signatures, so what the first ones allocate once and
        // keep does not show up as growth.
        if (i == 10)
            after10 = ResidentKiB();
    }
    const long after1000 = ResidentKiB();
    run.Print("resident after 10 signatures: %ld KiB\nresident after 1000 signatures: %ld KiB (%+ld KiB)\n",
              after10, after1000, after1000 - after10);
    return true;
}

// An order of `size` bytes as a bank's page sends it (ISO-8859-2): a batch
// of transfers of four records each, an account number and a title long
// enough to go on over several rows of the table, each transfer's own.
std::string LongOrder(size_t size)
{
    std::string order;
    for (int i = 1; order.size() < size; ++i) {
        const std::string n = std::to_string(i);
        order += n + ":Rachunek odbiorcy:PL61 1090 1014 0000 0712 1981 " + std::to_string(1000 + i) + "|" + n +
                 ":Odbiorca:Jan \xA6wi\xEAty|" + n + ":Tytu\xB3:Zap\xB3" "ata za faktur\xEA nr " + n +
                 "/2026 z dnia 14 marca, ca\xB3o\xB6\xE6|" + n + ":Kwota:" + n + ",00 PLN|_ZLECENIE_|";
    }
    order.resize(size, 'x');
    return order;
}

// The signing window of a 128 KiB order and of a 1 KiB one: the time from
// the page's Sign call until the window is on screen with nothing left to
// lay out (the bench plug-in's SignWindowWatch tells the moment and
// cancels the window).
bool SignWindow(const BenchCard& card, BenchRun& run)
{
    // The window keeps its fold in the user's settings: here in a folder
    // of the run's own, so that it opens folded and the user's stay as
    // they are.
    char settings[] = "/tmp/qomet-bench-settings-XXXXXX";
    if (!::mkdtemp(settings))
        return BenchRun::Fail("no settings folder");
    ::setenv("XDG_CONFIG_HOME", settings, 1);
    const std::unique_ptr<char, void (*)(char*)> removeSettings(settings, [](char* folder) {
        std::filesystem::remove_all(folder);
    });
    int shown[2];
    if (::pipe2(shown, O_CLOEXEC | O_NONBLOCK) != 0)
        return BenchRun::Fail("no pipe");
    ::setenv("QOMET_BENCH_SHOWN_FD", std::to_string(shown[1]).c_str(), 1);
    BenchHost host;
    if (!OpenHost(host, card))
        return false;
    using V = CNpapiHost::Value;
    const std::string cancelled = std::to_string(rc::kCancelled);
    const auto timeToShow = [&host, &shown, cancelled](const std::string& orderHex) {
        const auto start = std::chrono::steady_clock::now();
        if (host.Call("Sign", {V::Str("|bench|"), V::Str("bench"), V::Str(orderHex)}) != cancelled)
            return -1.0;
        int64_t ns = 0;
        if (::read(shown[0], &ns, sizeof ns) != static_cast<ssize_t>(sizeof ns))
            return -1.0;
        const std::chrono::steady_clock::time_point at{std::chrono::nanoseconds(ns)};
        return std::chrono::duration<double>(at - start).count();
    };
    const std::string small = BenchRun::Hex(LongOrder(1024));
    const std::string large = BenchRun::Hex(LongOrder(128 * 1024));
    if (timeToShow(small) < 0)
        return BenchRun::Fail("the signing window was not shown and cancelled");
    const char* failure = "the signing window was not shown and cancelled";
    run.RegisterTimed("sign-window/1k", [&] { return timeToShow(small); }, failure);
    run.RegisterTimed("sign-window/128k", [&] { return timeToShow(large); }, failure);
    run.Run();
    run.Ratio("sign-window-128k-vs-1k", run.Median("sign-window/128k"), run.Median("sign-window/1k"));
    // Unfolded, the table lays out its rows: that costs with the order. The
    // first window is unfolded by its button, the later ones open so.
    ::setenv("QOMET_BENCH_UNFOLD", "1", 1);
    run.RegisterTimed("sign-window-unfolded/1k", [&] { return timeToShow(small); }, failure);
    run.RegisterTimed("sign-window-unfolded/128k", [&] { return timeToShow(large); }, failure);
    run.Run();
    ::unsetenv("QOMET_BENCH_UNFOLD");
    run.Print("sign window unfolded 128k / 1k: %.2f\n",
              run.Median("sign-window-unfolded/128k") / std::max(run.Median("sign-window-unfolded/1k"), 1e-9));
    return true;
}

const BenchGroup kGroups[] = {
    {"sign2-vs-card", Sign2VersusCard},
    {"first-call", FirstCall},
    {"resident", Resident},
    {"sign2-vs-card-1000-pairs", Sign2VersusCardWithManyPairs},
    {"sign-window-128k-vs-1k", SignWindow},
};

}  // namespace

int main(int argc, char** argv)
{
    return BenchGroup::Main(kGroups, sizeof kGroups / sizeof kGroups[0], argc, argv);
}
