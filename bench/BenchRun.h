#pragma once

#include <benchmark/benchmark.h>
#include <p11-kit/pkcs11.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/CardSequence.h"

struct BenchCard;

// One comparison's process: registers its cases as Google benchmarks, runs
// them (five repetitions, medians), and prints the figures. The report goes
// to the process's standard output as it was at the start; what else writes
// there afterwards (the plug-in's trace lines) goes nowhere.
class BenchRun {
public:
    using Body = std::function<void(benchmark::State&)>;

    BenchRun(int* argc, char** argv);
    ~BenchRun();
    BenchRun(const BenchRun&) = delete;
    BenchRun& operator=(const BenchRun&) = delete;

    // The case registered, for settings of its own.
    benchmark::internal::Benchmark* Register(const std::string& name, Body body);
    // A case that runs `once` per iteration; its result false is an error.
    benchmark::internal::Benchmark* RegisterEach(const std::string& name, std::function<bool()> once,
                                                 const char* failure);
    // A case that times itself: `once` gives one iteration's seconds, or a
    // negative value as an error.
    void RegisterTimed(const std::string& name, std::function<double()> once, const char* failure);
    // Runs what was registered since the last run.
    void Run();
    double Median(const std::string& name) const;
    double BytesPerSecond(const std::string& name) const;

    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // "ratio NAME: over / under".
    void Ratio(const char* name, double over, double under);

    // The card's own sequence on SoftHSM2 itself, as "card/backend"; null
    // when the backend has no session for the card.
    std::unique_ptr<CardSequence> RegisterBackendCard(const BenchCard& card);

    static bool Fail(const std::string& what);
    // A module's function list, initialised as the plug-in initialises ours;
    // initialised already by another user of the process is fine.
    static CK_FUNCTION_LIST* Functions(const std::string& path);

    // The order every signature signs.
    static const std::string kOrder;
    static std::vector<unsigned char> Bytes(const std::string& text);
    static std::string Hex(const std::string& text);

private:
    class Reporter;

    FILE* m_out;
    std::unique_ptr<Reporter> m_reporter;
};
