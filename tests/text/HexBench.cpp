/*
 * Measures how fast CConvert turns bytes into hex text and back, for inputs from 20 to 65536
 * bytes. Both directions report throughput in binary bytes, not hex digits, so their figures can
 * be compared.
 */
#include "text/CConvert.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_Bin2Hex(benchmark::State& state)
{
    const std::vector<unsigned char> bytes(static_cast<size_t>(state.range(0)), 0xA7);
    for (auto _ : state) {
        // A new Text for each round puts its construction and destruction inside the measured
        // time.
        CConvert::Text text;
        benchmark::DoNotOptimize(CConvert::Bin2Hex(bytes.data(), static_cast<int>(bytes.size()), text));
        benchmark::DoNotOptimize(text.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Bin2Hex)->Arg(20)->Arg(256)->Arg(4096)->Arg(65536);

static void BM_Hex2Bin(benchmark::State& state)
{
    CConvert::Text text;
    const std::vector<unsigned char> bytes(static_cast<size_t>(state.range(0)), 0x5C);
    // The input is prepared before the loop, so encoding is not timed.
    CConvert::Bin2Hex(bytes.data(), static_cast<int>(bytes.size()), text);
    for (auto _ : state) {
        CConvert::Bytes out;
        int count = 0;
        benchmark::DoNotOptimize(CConvert::Hex2Bin(text.get(), out, &count));
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Hex2Bin)->Arg(20)->Arg(256)->Arg(4096)->Arg(65536);
