/*
 * Wraps callables as Google benchmark cases, runs them and keeps the medians by name for later
 * ratios. The constructor copies standard output into m_out before pointing the original
 * descriptor at /dev/null, and both the reporter and Print() write to that copy. Callers register,
 * call Run(), then read Median() or BytesPerSecond(): Run() drops the cases, while their figures
 * stay in the reporter.
 */
#include "bench/BenchRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <ext/stdio_filebuf.h>
#include <ostream>

#include "bench/BenchCard.h"
#include "bench/BenchPin.h"
#include "module/Settings.h"
#include "platform/DynamicLibrary.h"
#include "text/CConvert.h"

namespace {
constexpr int kRepetitions = 5;
}  // namespace

const std::string BenchRun::kOrder =
    "1:Kwota:100,00 PLN|2:Tytul:Faktura 7/2026|3:Rachunek:PL61109010140000071219812874|";

// The console report as usual, and each case's median kept by name.
class BenchRun::Reporter : public benchmark::ConsoleReporter {
public:
    // The base class is built before m_buffer and m_stream, so the stream can be handed to it only
    // in the body. The buffer does not own the FILE: closing it is left to BenchRun's destructor.
    explicit Reporter(FILE* out) : ConsoleReporter(OO_Tabular), m_buffer(out, std::ios::out), m_stream(&m_buffer)
    {
        SetOutputStream(&m_stream);
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Each case reports several aggregates (mean, median, deviation); only the median of a
            // case without an error is kept.
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median" || run.error_occurred)
                continue;
            // The function name lacks suffixes such as "/repeats:5", so a lookup uses the name
            // given at registration. A later case of the same name replaces the figure.
            const std::string& name = run.run_name.function_name;
            // In the case's own time unit: microseconds, unless the caller changed the unit after
            // registering.
            medians[name] = run.GetAdjustedRealTime();
            // The counter exists only for cases that set the bytes they processed.
            const auto bytes = run.counters.find("bytes_per_second");
            if (bytes != run.counters.end())
                bytesPerSecond[name] = bytes->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
        // Print() writes to the same FILE through stdio's separate buffer. Flushing here, and
        // there after each print, keeps report and figures in order.
        m_stream.flush();
    }

    std::map<std::string, double> medians;
    std::map<std::string, double> bytesPerSecond;

private:
    __gnu_cxx::stdio_filebuf<char> m_buffer;
    std::ostream m_stream;
};

BenchRun::BenchRun(int* argc, char** argv)
{
    // Takes the library's own flags out of argc and argv, leaving the rest to the caller.
    benchmark::Initialize(argc, argv);
    // The copy must be made before dup2 below replaces the descriptor, or the report would go to
    // /dev/null as well.
    m_out = ::fdopen(::dup(STDOUT_FILENO), "w");
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere >= 0) {
        ::dup2(nowhere, STDOUT_FILENO);
        ::close(nowhere);
    }
    m_reporter = std::make_unique<Reporter>(m_out);
}

BenchRun::~BenchRun()
{
    // The reporter's stream writes through m_out, so it must be gone before the file is closed.
    m_reporter.reset();
    std::fclose(m_out);
}

benchmark::internal::Benchmark* BenchRun::Register(const std::string& name, Body body)
{
    return benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) { body(state); })
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
}

benchmark::internal::Benchmark* BenchRun::RegisterEach(const std::string& name, std::function<bool()> once,
                                                       const char* failure)
{
    return Register(name, [once, failure](benchmark::State& state) {
        for (auto _ : state) {
            if (!once())
                state.SkipWithError(failure);
        }
    });
}

void BenchRun::RegisterTimed(const std::string& name, std::function<double()> once, const char* failure)
{
    benchmark::RegisterBenchmark(name.c_str(),
                                 [once, failure](benchmark::State& state) {
                                     for (auto _ : state) {
                                         const double seconds = once();
                                         if (seconds < 0) {
                                             state.SkipWithError(failure);
                                             break;
                                         }
                                         // With manual time only this value counts, so work that
                                         // `once` leaves out of its result is not measured. A
                                         // result of 0.0005 is reported as 500 microseconds; 0 is
                                         // a valid time, and only a negative one is an error.
                                         state.SetIterationTime(seconds);
                                     }
                                 })
        ->UseManualTime()
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
}

void BenchRun::Run()
{
    benchmark::RunSpecifiedBenchmarks(m_reporter.get());
    // Without this the next Run() would repeat the cases of this one.
    benchmark::ClearRegisteredBenchmarks();
}

double BenchRun::Median(const std::string& name) const
{
    const auto it = m_reporter->medians.find(name);
    // A name without a median, because it failed or never ran, gives 0, which Ratio() as its
    // divisor turns into 0.00.
    return it == m_reporter->medians.end() ? 0 : it->second;
}

double BenchRun::BytesPerSecond(const std::string& name) const
{
    const auto it = m_reporter->bytesPerSecond.find(name);
    return it == m_reporter->bytesPerSecond.end() ? 0 : it->second;
}

void BenchRun::Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(m_out, format, args);
    va_end(args);
    std::fflush(m_out);
}

void BenchRun::Ratio(const char* name, double over, double under)
{
    // 300 over 120 prints 2.50.
    Print("ratio %s: %.2f\n", name, under > 0 ? over / under : 0.0);
}

// The registered case keeps a plain pointer to the returned sequence, so the caller must hold the
// result until Run() has finished.
std::unique_ptr<CardSequence> BenchRun::RegisterBackendCard(const BenchCard& card)
{
    CK_FUNCTION_LIST* backend = Functions(qmodule::Settings::Load().backend);
    const auto slot = backend ? card.BackendSlot(backend) : std::nullopt;
    if (!slot)
        return nullptr;
    auto direct = std::make_unique<CardSequence>(backend, *slot, card.label, kBenchPin);
    if (!direct->Ok())
        return nullptr;
    CardSequence* sequence = direct.get();
    // Computed once, outside the timed calls, so the case measures the card's calls and not the
    // hashing.
    const auto digestInfo = CardSequence::DigestInfo(Bytes(kOrder));
    RegisterEach("card/backend", [sequence, digestInfo] { return sequence->CardSign(digestInfo); },
                 "the backend did not sign");
    return direct;
}

bool BenchRun::Fail(const std::string& what)
{
    // Standard error is not redirected, so this stays visible. The constant false lets a caller
    // report and return in one statement.
    std::fprintf(stderr, "qomet-bench: %s\n", what.c_str());
    return false;
}

CK_FUNCTION_LIST* BenchRun::Functions(const std::string& path)
{
    // The backend stays in the process for the benchmark's whole run.
    DynamicLibrary library;
    library.Load(path.c_str(), DynamicLibrary::Binding::NowForever);
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(library.Symbol("C_GetFunctionList"));
    CK_FUNCTION_LIST* functions = nullptr;
    if (!getList || getList(&functions) != CKR_OK)
        return nullptr;
    CK_C_INITIALIZE_ARGS args{};
    // OS locking without mutex callbacks lets the module use the system's own locks for calls from
    // several threads.
    args.flags = CKF_LIBRARY_CANT_CREATE_OS_THREADS | CKF_OS_LOCKING_OK;
    const CK_RV rv = functions->C_Initialize(&args);
    // || binds tighter than ?:, so either code yields the list.
    return rv == CKR_OK || rv == CKR_CRYPTOKI_ALREADY_INITIALIZED ? functions : nullptr;
}

std::vector<unsigned char> BenchRun::Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string BenchRun::Hex(const std::string& text)
{
    return CConvert::ToHex(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}
