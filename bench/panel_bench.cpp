// The panel's own work beside its floor, in the same run: the store, the restore and the print
// path against the raw print-settings sets and gets they make, opening the dialog (from dlopen to
// a loaded, set-up view) against dlopen of an empty module linked to the platform library alone,
// and the fixed-key cipher read from a bundle's key file against the same cipher under a key text.
// Allocations per store and per restore are counters (`allocations`, and `floor_allocations` for
// making and setting the values a store sets).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "billingcode/billingcode.h"
#include "platform/foundation/TextEncoding.h"
#include "settings/RecordValues.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/PanelHost.h"

namespace {

// A panel on a job whose controls hold two codes, stored once (the spool time exists).
struct Job {
    PanelHost host;
    Job() {
        setenv("PDE_SYSTEM_ENCODING", "UTF-8", 1);
        host.showView();
        host.f().mainCodeCB->performClick();
        host.f().mainCodeText->setStringValue(NSString::fromUTF8("ACC-0123456789").get());
        host.f().subCodeCB->performClick();
        host.f().subCodeText->setStringValue(NSString::fromUTF8("PRJ-7").get());
        host.panel().writeNonPPDSettingsToPrintSettings();
    }
    const RecordKeyStrings& keys = recordKeyStrings();
    // The values a store sets, as ASCII.
    std::vector<std::pair<const NSString*, std::string>> values() {
        std::vector<std::pair<const NSString*, std::string>> list;
        for (const NSString* key :
             {keys.mainCodeSwitch, keys.mainCode, keys.mainCode2, keys.subCodeSwitch, keys.subCode,
              keys.subCode2, keys.holdButton})
            list.emplace_back(key, host.value(key));
        return list;
    }
    // The floors' pieces: sets of values made from their ASCII bytes.
    void set(const std::vector<std::pair<const NSString*, std::string>>& list) {
        for (const auto& [key, text] : list) {
            Ref<NSString> value = CFStringCreateWithCString(text.c_str(), kCFStringEncodingASCII);
            PMPrintSettingsSetValue(host.settings(), key, value.get(), false);
        }
    }
    // What a store cannot do without, through the same leaf functions: the get of the spool time
    // and its hexadecimal decoding into the key text, the three controls' states, each code read
    // from its field and its bytes in the system encoding (asked once), its digits, encrypted
    // copy and Base64 text, and the seven sets of values made from their ASCII bytes.
    void storeFloor(const std::vector<std::pair<const NSString*, std::string>>& values) {
        char ascii[256];
        char keyText[32];
        char bytes[256];
        char digits[512];
        unsigned char cipher[512];
        char base64[704];
        Object* stored = nullptr;
        PMPrintSettingsGetValue(host.settings(), keys.spoolTime, &stored);
        (void)CFStringGetCString(kindCast<NSString>(stored), ascii, sizeof ascii,
                                 kCFStringEncodingASCII);
        std::memset(keyText, 0, sizeof keyText);
        myatoi(ascii, reinterpret_cast<unsigned char*>(keyText),
               static_cast<std::uint32_t>(std::strlen(ascii)));
        auto f = host.f();
        benchmark::DoNotOptimize(f.mainCodeCB->state());
        benchmark::DoNotOptimize(f.subCodeCB->state());
        benchmark::DoNotOptimize(f.holdButton->state());
        const CFStringEncoding encoding = CFStringGetSystemEncoding();
        for (NSTextField* field : {f.mainCodeText, f.subCodeText}) {
            const NSString* code = field->stringValue();
            std::memset(bytes, 0, sizeof bytes);
            CFIndex count = 0;
            (void)CFStringGetBytes(code, CFRangeMake(0, CFStringGetLength(code)), encoding, 0,
                                   false, reinterpret_cast<std::uint8_t*>(bytes), 32, &count);
            myitoa(reinterpret_cast<const unsigned char*>(bytes), digits,
                   static_cast<std::uint32_t>(count));
            my_aes_encrypt2(reinterpret_cast<const unsigned char*>(bytes),
                            reinterpret_cast<const unsigned char*>(keyText), cipher, sizeof cipher);
            (void)Base64encode(base64, reinterpret_cast<const char*>(cipher),
                               static_cast<int>((count + 15) / 16 * 16));
            benchmark::DoNotOptimize(base64);
        }
        set(values);
    }
    // What a restore cannot do without: the five gets and their ASCII text, the hold's number,
    // each code's hexadecimal decoding and its text in the system encoding, the three states and
    // two texts set, and what the enabling rules leave (each control's enabled state).
    void restoreFloor() {
        char ascii[256];
        unsigned char decoded[128];
        const NSString* read[5] = {};
        int n = 0;
        for (const NSString* key : {keys.holdButton, keys.mainCodeSwitch, keys.mainCode,
                                    keys.subCodeSwitch, keys.subCode}) {
            Object* value = nullptr;
            PMPrintSettingsGetValue(host.settings(), key, &value);
            read[n++] = kindCast<NSString>(value);
        }
        // The switches' and the hold's texts; the codes' are read below.
        for (int i : {0, 1, 3})
            (void)CFStringGetCString(read[i], ascii, sizeof ascii, kCFStringEncodingASCII);
        benchmark::DoNotOptimize(CFStringGetIntValue(read[0]));
        auto f = host.f();
        f.mainCodeCB->setState(1);
        f.subCodeCB->setState(1);
        f.holdButton->setState(0);
        for (auto [code, field] : {std::pair{read[2], f.mainCodeText}, {read[4], f.subCodeText}}) {
            (void)CFStringGetCString(code, ascii, sizeof ascii, kCFStringEncodingASCII);
            std::memset(decoded, 0, sizeof decoded);
            myatoi(ascii, decoded, static_cast<std::uint32_t>(std::strlen(ascii)));
            Ref<NSString> text = CFStringCreateWithBytes(
                decoded, static_cast<CFIndex>(std::strlen(reinterpret_cast<char*>(decoded))),
                kCFStringEncodingUTF8, false);
            field->setStringValue(text.get());
        }
        for (NSControl* control :
             {static_cast<NSControl*>(f.mainCodeCB), static_cast<NSControl*>(f.subCodeCB),
              static_cast<NSControl*>(f.mainCodeText), static_cast<NSControl*>(f.subCodeText)})
            control->setEnabled(true);
    }
};

Job& job() {
    static Job* const made = new Job;
    return *made;
}

void Store(benchmark::State& state) {
    Job& j = job();
    for (auto _ : state) j.host.panel().writeNonPPDSettingsToPrintSettings();
    state.counters["allocations"] = static_cast<double>(
        allocationsOf([&] { j.host.panel().writeNonPPDSettingsToPrintSettings(); }));
    auto values = j.values();
    state.counters["floor_allocations"] =
        static_cast<double>(allocationsOf([&] { j.set(values); }));
}
BENCHMARK(Store);
void Store_floor(benchmark::State& state) {
    Job& j = job();
    auto values = j.values();
    for (auto _ : state) j.storeFloor(values);
}
BENCHMARK(Store_floor);

void Restore(benchmark::State& state) {
    Job& j = job();
    for (auto _ : state) j.host.panel().getNonPPDSettingsFromPrintSettings();
    state.counters["allocations"] = static_cast<double>(
        allocationsOf([&] { j.host.panel().getNonPPDSettingsFromPrintSettings(); }));
}
BENCHMARK(Restore);
void Restore_floor(benchmark::State& state) {
    Job& j = job();
    for (auto _ : state) j.restoreFloor();
}
BENCHMARK(Restore_floor);

// The host's restore and save, as the print path runs them.
void PrintPath(benchmark::State& state) {
    Job& j = job();
    for (auto _ : state) {
        (void)j.host.panel().restoreValuesAndReturnError(nullptr);
        (void)j.host.panel().saveValuesAndReturnError(nullptr);
    }
}
BENCHMARK(PrintPath);
// A restore's and a store's floors, one after the other.
void PrintPath_floor(benchmark::State& state) {
    Job& j = job();
    auto values = j.values();
    for (auto _ : state) {
        j.restoreFloor();
        j.storeFloor(values);
    }
}
BENCHMARK(PrintPath_floor);

// ---- opening the dialog, each in a new process --------------------------------------------

// The open-dialog program's time for one run on `what`, in seconds; none when it failed.
std::optional<double> openOnce(const char* what, const char* path) {
    const std::string command = std::string(BC_OPEN_DIALOG) + " " + what + " " + path;
    FILE* child = popen(command.c_str(), "r");
    long long nanoseconds = -1;
    if (child && std::fscanf(child, "%lld", &nanoseconds) != 1) nanoseconds = -1;
    if (!child || pclose(child) != 0 || nanoseconds < 0) return std::nullopt;
    return static_cast<double>(nanoseconds) * 1e-9;
}

// The three kinds of open, run in turns (the order rotating from one round to the next), so that
// a figure and its floor are measured under the same conditions rather than one after the other
// while the machine's load drifts. Each repetition of each benchmark gets runs of its own: a
// batch of rounds serves each of the four benchmarks once, and the next one asks for a new batch.
constexpr int kOpenRounds = 100;
struct OpenSamples {
    std::vector<double> plugin, discovery, empty;
    bool failed = false;
};
OpenSamples takeOpenSamples() {
    OpenSamples made;
    struct Kind {
        const char* what;
        const char* path;
        std::vector<double>* into;
    } kinds[] = {{"plugin", BC_BUNDLE_DIR, &made.plugin},
                 {"discovery", BC_BUNDLE_DIR, &made.discovery},
                 {"empty", BC_EMPTY_MODULE, &made.empty}};
    for (int round = 0; round < kOpenRounds && !made.failed; ++round)
        for (int k = 0; k < 3; ++k) {
            const Kind& kind = kinds[(round + k) % 3];
            std::optional<double> seconds = openOnce(kind.what, kind.path);
            if (!seconds)
                made.failed = true;
            else
                kind.into->push_back(*seconds);
        }
    return made;
}

// The benchmarks that report open runs, each of which takes a batch's runs once.
enum OpenFigure { kOpen, kOpenFloor, kDiscovery, kDiscoveryFloor, kOpenFigures };
const OpenSamples& openSamplesFor(OpenFigure figure) {
    static OpenSamples batch;
    static bool taken[kOpenFigures] = {true, true, true, true};
    if (taken[figure]) {
        batch = takeOpenSamples();
        for (bool& t : taken) t = false;
    }
    taken[figure] = true;
    return batch;
}

// Hands the runs of one kind to the benchmark as its iterations.
void reportOpens(benchmark::State& state, OpenFigure figure,
                 std::vector<double> OpenSamples::*kind) {
    const OpenSamples& samples = openSamplesFor(figure);
    if (samples.failed) return state.SkipWithError("the open-dialog program failed");
    const std::vector<double>& times = samples.*kind;
    std::size_t next = 0;
    for (auto _ : state) state.SetIterationTime(times[next++ % times.size()]);
}

// Each open benchmark reports its kind's runs, one iteration a run, in microseconds.
void asOpenRuns(benchmark::internal::Benchmark* open) {
    open->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(kOpenRounds);
}

void OpenDialog(benchmark::State& state) { reportOpens(state, kOpen, &OpenSamples::plugin); }
BENCHMARK(OpenDialog)->Apply(asOpenRuns);
// An empty module linked to the platform library alone: the floor of loading any plug-in.
void OpenDialog_floor(benchmark::State& state) {
    reportOpens(state, kOpenFloor, &OpenSamples::empty);
}
BENCHMARK(OpenDialog_floor)->Apply(asOpenRuns);
// The same with finding the bundle (resolving its path, reading its manifest) in the time.
void OpenDialogWithDiscovery(benchmark::State& state) {
    reportOpens(state, kDiscovery, &OpenSamples::discovery);
}
BENCHMARK(OpenDialogWithDiscovery)->Apply(asOpenRuns);
void OpenDialogWithDiscovery_floor(benchmark::State& state) {
    reportOpens(state, kDiscoveryFloor, &OpenSamples::empty);
}
BENCHMARK(OpenDialogWithDiscovery_floor)->Apply(asOpenRuns);

// ---- the fixed-key cipher with its key in the bundle --------------------------------------

using Encrypt = void (*)(const unsigned char*, unsigned char*, size_t);
using Encrypt2 = void (*)(const unsigned char*, const unsigned char*, unsigned char*, size_t);

// The built bundle copied with a key file, and its module loaded.
void* bundleWithKey() {
    static void* const module = [] {
        namespace fs = std::filesystem;
        const fs::path copy =
            fs::temp_directory_path() / ("bench-bundle." + std::to_string(getpid()));
        fs::remove_all(copy);
        fs::create_directories(copy / "BillingCode.plugin");
        fs::copy(BC_BUNDLE_DIR, copy / "BillingCode.plugin", fs::copy_options::recursive);
        const fs::path key = copy / "BillingCode.plugin/Contents/Resources/fixed-key";
        std::ofstream(key) << "00112233445566778899AABBCCDDEEFF\n";
        fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
        unsetenv("BILLINGCODE_FIXED_KEY");
        return dlopen((copy / "BillingCode.plugin/Contents/Linux/BillingCode.so").c_str(),
                      RTLD_NOW | RTLD_LOCAL);
    }();
    return module;
}

const unsigned char kCode[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
const unsigned char kKeyText[] = "Tue, 05 Mar 2024 14:07:09 +0900";

void FixedKeyFromTheBundle(benchmark::State& state) {
    auto encrypt = reinterpret_cast<Encrypt>(dlsym(bundleWithKey(), "my_aes_encrypt"));
    if (!encrypt) return state.SkipWithError("no module");
    unsigned char output[32];
    for (auto _ : state) {
        encrypt(kCode, output, sizeof output);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FixedKeyFromTheBundle);
void FixedKeyFromTheBundle_floor(benchmark::State& state) {
    auto encrypt = reinterpret_cast<Encrypt2>(dlsym(bundleWithKey(), "my_aes_encrypt2"));
    if (!encrypt) return state.SkipWithError("no module");
    unsigned char output[32];
    for (auto _ : state) {
        encrypt(kCode, kKeyText, output, sizeof output);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FixedKeyFromTheBundle_floor);

}  // namespace
