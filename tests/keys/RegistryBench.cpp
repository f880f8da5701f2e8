#include "keys/CKeysStorage.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {
constexpr const char* kPrint = "0123456789ABCDEF0123456789ABCDEF01234567";
}

// Registers `count` keys; the name of the last one.
static std::string Fill(CKeysStorage& registry, int count)
{
    for (int i = 0; i < count; ++i)
        registry.AddKey(("key" + std::to_string(i)).c_str(), "41", kPrint, 10);
    return "key" + std::to_string(count - 1);
}

// Looking up and re-registering the last of `count` names: the time should
// not grow with the count.
static void BM_FindLastKey(benchmark::State& state)
{
    CKeysStorage registry;
    const std::string last = Fill(registry, static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(registry.FindKey(last.c_str()));
}
BENCHMARK(BM_FindLastKey)->Arg(10)->Arg(100)->Arg(CKeysStorage::kMaxKeys);

static void BM_UpdateLastKey(benchmark::State& state)
{
    CKeysStorage registry;
    const std::string last = Fill(registry, static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(registry.AddKey(last.c_str(), "42", kPrint, 10));
}
BENCHMARK(BM_UpdateLastKey)->Arg(10)->Arg(100)->Arg(CKeysStorage::kMaxKeys);
