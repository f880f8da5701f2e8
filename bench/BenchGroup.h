#pragma once

#include <string>

#include "bench/BenchCard.h"
#include "bench/BenchRun.h"

// A comparison of the benchmark, run in a process of its own.
struct BenchGroup {
    const char* name;
    bool (*run)(const BenchCard& card, BenchRun& run);

    // The flag that makes a process run one group: --qomet-group=NAME.
    static constexpr const char* kFlag = "--qomet-group=";

    // main() of a process that runs groups: the group named by the flag, on
    // the card the first process made; 0 on success. `count` groups.
    static int Main(const BenchGroup* groups, int count, int argc, char** argv);
};
