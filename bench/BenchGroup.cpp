/*
 * Runs the group named on the command line with the card taken from the environment, and turns its
 * bool into an exit status. When the flag is repeated, the last one wins.
 */
#include "bench/BenchGroup.h"

#include <cstring>

int BenchGroup::Main(const BenchGroup* groups, int count, int argc, char** argv)
{
    std::string name;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kFlag, std::strlen(kFlag)) == 0)
            name = argv[i] + std::strlen(kFlag);
    }
    const auto card = BenchCard::Imported();
    if (!card)
        return BenchRun::Fail("no card (QOMET_BENCH_CARD): run qomet-bench") ? 0 : 1;
    for (int i = 0; i < count; ++i) {
        if (name == groups[i].name) {
            // Built only once the group is known, because it redirects standard output.
            BenchRun run(&argc, argv);
            return groups[i].run(*card, run) ? 0 : 1;
        }
    }
    return BenchRun::Fail("no group " + name) ? 0 : 1;
}
