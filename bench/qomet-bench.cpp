// qomet-bench: what the plug-in and our module add to the card's own work,
// on a throw-away SoftHSM2 card. Run by hand (bench/README.md). Every
// comparison runs in a process of its own, both of its cases in that one
// process, and ends with a line "ratio NAME: VALUE".
//
//   qomet-bench [GROUP...] [--benchmark_... options]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchBank.h"
#include "bench/BenchGroup.h"
#include "bench/BenchPin.h"
#include "keys/CKeysStorage.h"
#include "codes/JsonWriter.h"
#include "codes/Pem.h"
#include "tests/native/NativeClient.h"
#include "tests/support/VirtualCard.h"
#include "text/CConvert.h"
#include "ui/COrderParser.h"

namespace {

// A process has only one first call, so each sample needs a new process. With an odd number of
// samples the median is a measured value: of five it is the third smallest.
constexpr int kFirstCallRuns = 5;
// This is both the size of the codec input and the amount RegisterCodec counts per pass, so the
// throughput figures hold only while the two agree.
constexpr size_t kCodecBytes = 64 * 1024;

// One signature through the registry: open the key, run the key operation.
bool RegistrySign(CKeysStorage& registry, const std::vector<unsigned char>& data)
{
    // The key operation runs only when Init has returned 0. Init is part of every call, so each
    // benchmark that uses this function also measures opening the key.
    std::vector<unsigned char> signature;
    return registry.Init("bench", nullptr) == 0 &&
           registry.ProcessOperation(KeyOpSign, 0, kBenchPin, data.data(), static_cast<int>(data.size()), signature,
                                     nullptr, nullptr) == 0;
}

// The key is stored under "bench", the name RegistrySign opens, and its label is handed over as
// hex. Each call builds a separate registry, which SessionReuse needs to get a first signature
// again and again.
std::unique_ptr<CKeysStorage> Registry(const BenchCard& card)
{
    auto registry = std::make_unique<CKeysStorage>();
    registry->AddKey("bench", BenchRun::Hex(card.label).c_str(), card.fingerprint.c_str(), 10);
    return registry;
}

bool ModuleVersusBackend(const BenchCard& card, BenchRun& run)
{
    // The DigestInfo is built once, outside the timed code, so both cases sign a ready-made value
    // and neither is charged for preparing it.
    const auto digestInfo = CardSequence::DigestInfo(BenchRun::Bytes(BenchRun::kOrder));
    CK_FUNCTION_LIST* module = BenchRun::Functions(qomet::test::VirtualCard::ModulePath());
    if (!module)
        return BenchRun::Fail("our module does not start");
    // This session is opened before run.Run() and kept for all passes, so the comparison covers
    // the signing calls and not the cost of opening a session.
    CardSequence throughModule(module, card.reader, card.label, kBenchPin);
    if (!throughModule.Ok())
        return BenchRun::Fail("no session through our module");
    run.RegisterEach("card/module", [&] { return throughModule.CardSign(digestInfo); }, "our module did not sign");
    const auto direct = run.RegisterBackendCard(card);
    if (!direct)
        return BenchRun::Fail("no session on the backend");
    // Nothing is measured until here: the calls above only register the cases, and the medians
    // below exist only after Run.
    run.Run();
    run.Ratio("module-vs-backend", run.Median("card/module"), run.Median("card/backend"));
    return true;
}

bool SigningOverhead(const BenchCard& card, BenchRun& run)
{
    const auto data = BenchRun::Bytes(BenchRun::kOrder);
    const auto registry = Registry(card);
    // An untimed signature gets the registry's one-off start-up out of the way, so the median
    // describes a registry that is already in use, comparable with the session that byHand has
    // open before the run.
    if (!RegistrySign(*registry, data))
        return BenchRun::Fail("the registry does not sign");
    CK_FUNCTION_LIST* module = BenchRun::Functions(qomet::test::VirtualCard::ModulePath());
    CardSequence byHand(module, card.reader, card.label, kBenchPin);
    if (!byHand.Ok())
        return BenchRun::Fail("no session through our module");
    run.RegisterEach("key-operation/registry", [&] { return RegistrySign(*registry, data); },
                     "the registry did not sign");
    // By hand, the pass starts from the same raw data and the card's fingerprint, not from a
    // prepared digest, so both cases begin with the same input.
    run.RegisterEach("key-operation/by-hand", [&] { return byHand.KeyOperation(data, card.fingerprint); },
                     "the calls by hand did not sign");
    run.Run();
    run.Ratio("signing-overhead", run.Median("key-operation/registry"), run.Median("key-operation/by-hand"));
    return true;
}

bool SessionReuse(const BenchCard& card, BenchRun& run)
{
    const auto data = BenchRun::Bytes(BenchRun::kOrder);
    // Every pass needs a registry that has not signed yet. Building it and taking it down happen
    // while the clock is paused, which leaves just the first signature in the timed part.
    run.Register("signature/first", [&](benchmark::State& state) {
        for (auto _ : state) {
            state.PauseTiming();
            auto registry = Registry(card);
            state.ResumeTiming();
            if (!RegistrySign(*registry, data))
                state.SkipWithError("a first signature failed");
            // The teardown stays inside the pass although it is not timed: without it the module
            // would remain loaded and the next pass would no longer measure a first signature.
            state.PauseTiming();
            registry.reset();  // finalises and unbinds the module
            state.ResumeTiming();
        }
    });
    // Its first signature only once the first signatures above are done:
    // each of them ends by finalising the module.
    const auto registry = Registry(card);
    // The lambda refers to the registry declared above, which has signed nothing when the case is
    // registered; its first signature comes when this case starts to run.
    run.Register("signature/second", [&](benchmark::State& state) {
        // This signature comes before the timed loop and pays for the start-up, so the loop sees
        // only signatures that reuse what is already open. The benchmark library may enter the
        // function several times; later entries just sign once more.
        if (!RegistrySign(*registry, data))
            state.SkipWithError("the first signature failed");
        for (auto _ : state) {
            if (!RegistrySign(*registry, data))
                state.SkipWithError("a later signature failed");
        }
    });
    run.Run();
    run.Ratio("session-reuse", run.Median("signature/first"), run.Median("signature/second"));
    return true;
}

// Well-formed: records one after the other. Malformed: records that run
// into each other (one pair of colons far behind a long run of bars).
std::string Order(size_t size, bool wellFormed)
{
    // Both shapes come out at exactly the requested size, so a time differs by shape or by length
    // and never by a few stray characters.
    std::string text;
    if (wellFormed) {
        // The first record, "1:Kwota:100,00 PLN|", has 19 characters. The loop stops once the size
        // is reached or passed, and the resize below then cuts off the surplus, so the last record
        // may be incomplete.
        for (int i = 1; text.size() < size; ++i)
            text += std::to_string(i) + ":Kwota:100,00 PLN|";
    } else {
        // For size 6400 this gives 6 + 3200 + 6 = 3212 characters, and the resize below adds 3188
        // times 'v' as the value of the last field.
        text = "x:y:z|" + std::string(size / 2, '|') + ":name:";
    }
    text.resize(size, 'v');
    return text;
}

bool OrderParsing(const BenchCard&, BenchRun& run)
{
    for (const bool wellFormed : {true, false}) {
        for (const size_t size : {size_t{6400}, size_t{64000}}) {
            const String text(Order(size, wellFormed));
            // The name must match the strings given to Median below. The text is captured by value
            // because the loop variable is gone by the time run.Run() calls the lambda.
            run.Register(std::string("parse/") + (wellFormed ? "well-formed/" : "malformed/") + std::to_string(size),
                         [text](benchmark::State& state) {
                             for (auto _ : state) {
                                 // A new parser for each pass keeps rows of an earlier pass from
                                 // influencing the time; its construction and destruction are
                                 // therefore measured too.
                                 COrderParser parser;
                                 parser.Parse(text, text.size());
                                 benchmark::DoNotOptimize(parser.Rows().data());
                             }
                         });
        }
    }
    run.Run();
    // The longer text has ten times the length, so a parser with linear cost gives about 10 and
    // one with quadratic cost about 100. For example, 50 us against 5 us gives 10.
    const double wellFormed = run.Median("parse/well-formed/64000") / run.Median("parse/well-formed/6400");
    const double malformed = run.Median("parse/malformed/64000") / run.Median("parse/malformed/6400");
    run.Print("parse well-formed 64000 / 6400: %.2f\nparse malformed 64000 / 6400: %.2f\n", wellFormed, malformed);
    // The worse of the two shapes counts. It is a quotient already, hence the 1.0 as second value.
    run.Ratio("parse-64000-vs-6400", std::max(wellFormed, malformed), 1.0);
    return true;
}

// The function object is copied into the registered lambda, but what it captured by reference is
// not: the caller must keep those buffers alive until run.Run() is over, as Codecs does.
void RegisterCodec(BenchRun& run, const std::string& name, std::function<void()> once)
{
    run.Register(name, [once](benchmark::State& state) {
        for (auto _ : state)
            once();
        // Throughput counts the binary side, not the text. A pass of hex/decode reads 131072
        // characters but is counted as 65536 bytes, which makes encoding and decoding comparable.
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kCodecBytes));
    });
}

bool Codecs(const BenchCard&, BenchRun& run)
{
    std::vector<unsigned char> bytes(kCodecBytes);
    // The bytes start 7, 138, 13 (269 - 256). As 131 is odd, each run of 256 bytes contains every
    // byte value once, so the encoders do not see uniform input.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    const std::string hex = CConvert::ToHex(bytes.data(), bytes.size());
    // One byte outside ASCII, repeated, so the code-page cases below meet no plain ASCII
    // characters at all.
    const std::string text(bytes.size(), '\xB3');
    std::vector<char> armour(kCodecBytes * 2);
    // The length goes in as the capacity of the buffer and is used afterwards as the length of the
    // armoured text, the input for armour/decode.
    int armourLength = static_cast<int>(armour.size());
    pem_encod(bytes.data(), static_cast<unsigned>(bytes.size()), armour.data(), armourLength, 2);
    const std::string armoured(armour.data(), static_cast<size_t>(armourLength));

    RegisterCodec(run, "hex/encode", [&] {
        CConvert::Text out;
        CConvert::Bin2Hex(bytes.data(), static_cast<int>(bytes.size()), out);
        benchmark::DoNotOptimize(out.get());
    });
    RegisterCodec(run, "hex/decode", [&] {
        CConvert::Bytes out;
        int count = 0;
        CConvert::Hex2Bin(hex.c_str(), out, &count);
        benchmark::DoNotOptimize(out.get());
    });
    RegisterCodec(run, "armour/encode", [&] {
        // The length is set again for each pass, because the same variable serves as capacity
        // before the call and as result after it.
        int length = static_cast<int>(armour.size());
        pem_encod(bytes.data(), static_cast<unsigned>(bytes.size()), armour.data(), length, 2);
        benchmark::DoNotOptimize(armour.data());
    });
    RegisterCodec(run, "armour/decode", [&] {
        // The buffer is made within the pass, so its allocation and zero fill count as part of
        // decoding; armour/encode writes into one buffer that is kept.
        std::vector<unsigned char> out(kCodecBytes + 16);
        int length = static_cast<int>(out.size());
        pem_decod(armoured.data(), static_cast<unsigned>(armoured.size()), out.data(), length, 2);
        benchmark::DoNotOptimize(out.data());
    });
    RegisterCodec(run, "code-page/iso-to-win", [&] {
        const CConvert::Text out(CConvert::ISO2Win(text.data(), static_cast<int>(text.size())));
        benchmark::DoNotOptimize(out.get());
    });
    RegisterCodec(run, "code-page/win-to-mac", [&] {
        const CConvert::Text out(CConvert::Win2MACOS(text.data(), static_cast<int>(text.size())));
        benchmark::DoNotOptimize(out.get());
    });
    run.Run();
    // These names must be the registered ones. The division by 1e6 gives decimal megabytes:
    // 250000000 bytes per second are printed as 250.0 MB/s.
    for (const char* name : {"hex/encode", "hex/decode", "armour/encode", "armour/decode", "code-page/iso-to-win",
                             "code-page/win-to-mac"})
        run.Print("throughput %s (64 KB): %.1f MB/s\n", name, run.BytesPerSecond(name) / 1e6);
    return true;
}

// Orders signed before the bank's cases run; more are signed as they go.
constexpr size_t kBankOrders = 40000;
// Orders of one round of the many-clients comparison, and rounds of each
// repetition.
constexpr int kBankRound = 64;
constexpr int kBankRounds = 25;

bool BankReusedVersusNew(const BenchCard&, BenchRun& run)
{
    BenchBank bank(kBankOrders);
    if (!bank.Ok())
        return BenchRun::Fail("the bank does not start");
    httplib::Client reused(qomet::bank::BankServer::Host(), bank.Port());
    reused.set_keep_alive(true);
    // As browsers do: the request's head and body go out without waiting
    // for the bank's (delayed) acknowledgement of the head.
    reused.set_tcp_nodelay(true);
    run.RegisterEach("bank/reused-connection", [&] { return BenchBank::Post(reused, bank.NextOrder()); },
                     "the bank did not verify an order")
        ->UseRealTime();
    run.RegisterEach("bank/new-connection",
                     [&] {
                         httplib::Client fresh(qomet::bank::BankServer::Host(), bank.Port());
                         fresh.set_tcp_nodelay(true);
                         return BenchBank::Post(fresh, bank.NextOrder());
                     },
                     "the bank did not verify an order")
        ->UseRealTime();
    run.Run();
    run.Print("bank: %zu orders, %zu of them signed while measured\n", bank.Taken(), bank.SignedLate());
    // Orders per second: the inverse of the time per order.
    run.Ratio("bank-reused-vs-new", run.Median("bank/new-connection"), run.Median("bank/reused-connection"));
    return true;
}

// One round of orders, shared by `clients` threads, each on a kept-alive
// connection of its own.
bool BankRound(BenchBank& bank, int clients)
{
    std::vector<std::thread> threads;
    std::vector<char> verified(static_cast<size_t>(clients), 1);
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&bank, &verified, clients, c] {
            httplib::Client client(qomet::bank::BankServer::Host(), bank.Port());
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            for (int n = 0; n < kBankRound / clients; ++n)
                verified[static_cast<size_t>(c)] &= BenchBank::Post(client, bank.NextOrder());
        });
    }
    for (auto& thread : threads)
        thread.join();
    return std::all_of(verified.begin(), verified.end(), [](char ok) { return ok != 0; });
}

bool BankClients(const BenchCard&, BenchRun& run)
{
    BenchBank bank(kBankOrders);
    if (!bank.Ok())
        return BenchRun::Fail("the bank does not start");
    // A fixed number of rounds, timed by the clock: the clients' threads do
    // the work, and the little time this thread spends would otherwise ask
    // for rounds far beyond the orders signed in advance.
    for (const int clients : {1, 16}) {
        run.RegisterEach("bank/" + std::to_string(clients) + (clients == 1 ? "-client" : "-clients"),
                         [&bank, clients] { return BankRound(bank, clients); }, "the bank did not verify an order")
            ->UseRealTime()
            ->Iterations(kBankRounds);
    }
    run.Run();
    run.Print("bank: %zu orders, %zu of them signed while measured\n", bank.Taken(), bank.SignedLate());
    // The same orders per round: orders per second is the inverse of its time.
    run.Ratio("bank-16-vs-1", run.Median("bank/1-client"), run.Median("bank/16-clients"));
    return true;
}

// One Sign2 through qomet-native, as the extension sends it: the prepared
// message in its frame, the answer read and checked.
bool NativeSign2(NativeClient& native, const std::string& message)
{
    native.SendFrame(message);
    const std::string answer = native.Receive();
    const std::optional<std::string> value = NativeClient::Text(answer, "value");
    return answer.rfind(R"({"id":3,"ok":true,)", 0) == 0 && value && value->rfind("0|", 0) == 0;
}

// Sign2 of a 1 MiB order through qomet-native (2 MiB of hex in a message)
// against an order of 80 bytes: what carrying a large message costs. The
// host runs the bench build of the plug-in, its PIN prompt scripted.
bool NativeLargeVersusSmall(const BenchCard& card, BenchRun& run)
{
    ::setenv("QOMET_NATIVE", QOMET_BENCH_NATIVE, 1);
    ::setenv("QOMET_PLUGIN", QOMET_BENCH_PLUGIN, 1);
    ::setenv("QOMET_ALLOWED_ORIGINS", "https://bank.example", 1);
    NativeClient native;
    const std::string opened = native.Ask(R"({"id":1,"type":"open","page":"1:0","url":"https://bank.example/"})");
    if (opened != R"({"id":1,"ok":true})")
        return BenchRun::Fail("qomet-native opens no page: " + opened);
    const auto call = [](int id, const char* method, const std::string& args) {
        return JsonWriter()
            .StartObject()
            .Member("id", id)
            .Member("type", "call")
            .Member("page", "1:0")
            .Member("method", method)
            .Key("args")
            .Raw(args)
            .EndObject()
            .TakeText();
    };
    const std::string key =
        native.Ask(call(2, "SetKey", NativeClient::List("bench", BenchRun::Hex(card.label), card.fingerprint, 10)));
    if (NativeClient::Text(key, "value") != "0")
        return BenchRun::Fail("SetKey through qomet-native failed: " + key);
    const auto sign2 = [&](const std::string& order) {
        return call(3, "Sign2", NativeClient::List(BenchRun::Hex(order), "bench"));
    };
    std::string large;
    for (int i = 1; large.size() < (1u << 20); ++i)
        large += std::to_string(i) + ":Kwota:" + std::to_string(i) + ",00 PLN|";
    large.resize(1u << 20, 'x');
    const std::string small = sign2(BenchRun::kOrder);
    const std::string big = sign2(large);
    if (!NativeSign2(native, small) || !NativeSign2(native, big))
        return BenchRun::Fail("Sign2 through qomet-native does not sign (is there an X display?)");
    run.RegisterEach("native/sign2-80b", [&] { return NativeSign2(native, small); }, "Sign2 did not sign");
    run.RegisterEach("native/sign2-1mib", [&] { return NativeSign2(native, big); }, "Sign2 did not sign");
    run.Run();
    run.Ratio("native-1mb-vs-80b", run.Median("native/sign2-1mib"), run.Median("native/sign2-80b"));
    return true;
}

const BenchGroup kGroups[] = {
    {"codecs", Codecs},
    {"parse", OrderParsing},
    {"module-vs-backend", ModuleVersusBackend},
    {"signing-overhead", SigningOverhead},
    {"session-reuse", SessionReuse},
    {"bank-reused-vs-new", BankReusedVersusNew},
    {"bank-16-vs-1", BankClients},
    {"native-1mb-vs-80b", NativeLargeVersusSmall},
};

// Every group in the order they run, with the program that runs it.
struct Step {
    // The name is compared with the command-line arguments and also passed to the child, so it
    // must equal the name in the group table of that program.
    const char* group;
    bool onPage;  // in qomet-bench-page, with the plug-in in the test host
    int runs;
};

const Step kSteps[] = {
    {"codecs", false, 1},        {"parse", false, 1},         {"module-vs-backend", false, 1},
    {"signing-overhead", false, 1}, {"session-reuse", false, 1}, {"sign2-vs-card", true, 1},
    {"first-call", true, kFirstCallRuns}, {"resident", true, 1}, {"bank-reused-vs-new", false, 1},
    {"bank-16-vs-1", false, 1}, {"sign-window-128k-vs-1k", true, 1}, {"native-1mb-vs-80b", false, 1},
    // Last: it leaves the card holding 1 000 key pairs.
    {"sign2-vs-card-1000-pairs", true, 1},
};

// Runs one group in a process of its own, its output passed through; the
// values of "first-call-ms:" lines are collected instead.
bool RunChild(const std::string& program, const std::string& group, const std::string& options,
              std::vector<double>& firstCalls)
{
    // The command goes through a shell, so the quotes keep a program path with spaces in one
    // piece. The options text brings its own leading space and its own quotes.
    const std::string command = "'" + program + "' " + BenchGroup::kFlag + group + options;
    FILE* child = ::popen(command.c_str(), "r");
    if (!child)
        return false;
    char line[4096];
    // A line longer than 4095 characters arrives in several pieces, which are written out one
    // after the other and so come out unchanged.
    while (std::fgets(line, sizeof line, child)) {
        double ms = 0;
        // The result is 1 only if the prefix matches and a number follows: "first-call-ms:
        // 812.345" stores 812.345 and prints nothing.
        if (std::sscanf(line, "first-call-ms: %lf", &ms) == 1) {
            firstCalls.push_back(ms);
            continue;
        }
        std::fputs(line, stdout);
        // Flushing shows each line while the child is still working, even when our own output goes
        // to a file or a pipe.
        std::fflush(stdout);
    }
    // Waits for the child to end; the result is true only if it exited normally with code 0.
    return ::pclose(child) == 0;
}

std::string Self()
{
    // readlink writes no terminating NUL, so the array starts zeroed and its last byte is kept out
    // of the call. A failure gives an empty path.
    char path[4096] = {};
    return ::readlink("/proc/self/exe", path, sizeof path - 1) > 0 ? path : "";
}

int RunAll(int argc, char** argv)
{
    std::vector<std::string> chosen;
    // The children write into a pipe; colours only on request.
    std::string options = " --benchmark_color=false";
    // Arguments that begin with "--" go to every child; all others are taken as group names. With
    // no group named, all steps run.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--", 2) == 0)
            options += std::string(" '") + argv[i] + "'";
        else
            chosen.push_back(argv[i]);
    }
    // The card object lives until this function returns, so the card outlasts all the children
    // that sign with it.
    qomet::test::VirtualCard cards;
    const qomet::test::Card& made = cards.At(cards.AddCard({"Bench", kBenchPin, "", qomet::test::KeySpec{}}));
    // The children build their BenchCard in processes of their own, so the data must be exported
    // before the first of them starts.
    BenchCard{made.serial, made.key->label, made.key->fingerprint, made.reader}.Export();

    bool ok = true;
    std::vector<double> firstCalls;
    for (const Step& step : kSteps) {
        if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), step.group) == chosen.end())
            continue;
        // RunChild stands left of && on purpose: a failed group makes the exit code 1 but does not
        // keep the later groups from running.
        for (int i = 0; i < step.runs; ++i)
            ok = RunChild(step.onPage ? QOMET_BENCH_PAGE : Self(), step.group, options, firstCalls) && ok;
    }
    if (!firstCalls.empty()) {
        // The middle is taken by index: five values give index 2, the third smallest. If one child
        // delivered nothing, four values also give index 2, the upper of the two middle ones.
        std::sort(firstCalls.begin(), firstCalls.end());
        std::printf("first script call (toolkit start), median of %zu processes: %.1f ms\n", firstCalls.size(),
                    firstCalls[firstCalls.size() / 2]);
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // The flag tells a child from the program started by hand. Without this test a child would
    // enter RunAll and start children itself, without end.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], BenchGroup::kFlag, std::strlen(BenchGroup::kFlag)) == 0)
            return BenchGroup::Main(kGroups, sizeof kGroups / sizeof kGroups[0], argc, argv);
    }
    return RunAll(argc, argv);
}
