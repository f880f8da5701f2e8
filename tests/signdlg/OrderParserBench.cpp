#include "ui/COrderParser.h"

#include <benchmark/benchmark.h>

#include <string>

// Records that run into each other: a first record, then many empty records,
// then one far record with a long value. The time should grow with the length.
static void BM_ParseRunTogetherRecords(benchmark::State& state)
{
    const size_t bars = static_cast<size_t>(state.range(0));
    const String text("x:y:z|" + std::string(bars, '|') + ":name:" + std::string(bars, 'v') + "|");
    for (auto _ : state) {
        COrderParser parser;
        parser.Parse(text, text.size());
        benchmark::DoNotOptimize(parser.Rows().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseRunTogetherRecords)->RangeMultiplier(4)->Range(1 << 10, 1 << 18);

// A well-formed order of many short records.
static void BM_ParseRecords(benchmark::State& state)
{
    std::string order;
    while (order.size() < static_cast<size_t>(state.range(0)))
        order += "17:Kwota:100,00 PLN|18:Tytul:Faktura 7\nmarzec|";
    const String text(order);
    for (auto _ : state) {
        COrderParser parser;
        parser.Parse(text, text.size());
        benchmark::DoNotOptimize(parser.Rows().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseRecords)->RangeMultiplier(4)->Range(1 << 10, 1 << 18);
