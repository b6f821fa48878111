// pde-host's settings file at two sizes, 10,000 and 100,000 members (half text, half numbers):
// reading it (JobSettings::fromJSON) and writing it back (toJSON). Both take time in proportion
// to the member count: the figure at 100,000 members is about ten times the one at 10,000, and
// Google Benchmark's fit (`_BigO`, `_RMS`) says O(N).
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "host/JobSettings.h"

namespace {

// A settings file of `members` members: "k0":"v0","k1":1,"k2":"v2",...
std::string settingsText(int members) {
    std::string text = "{";
    for (int i = 0; i < members; ++i) {
        if (i) text += ',';
        text += "\"k" + std::to_string(i) + "\":";
        text += i % 2 ? std::to_string(i) : "\"v" + std::to_string(i) + "\"";
    }
    return text + "}\n";
}

void SettingsFileRead(benchmark::State& state) {
    const std::string text = settingsText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Result<JobSettings> job = JobSettings::fromJSON(text);
        if (!job) state.SkipWithError("the text was not read");
        benchmark::DoNotOptimize(job);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(SettingsFileRead)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void SettingsFileWrite(benchmark::State& state) {
    const std::string text = settingsText(static_cast<int>(state.range(0)));
    const Result<JobSettings> job = JobSettings::fromJSON(text);
    if (!job) {
        state.SkipWithError("the text was not read");
        return;
    }
    for (auto _ : state) {
        std::string written = job->toJSON();
        benchmark::DoNotOptimize(written);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(SettingsFileWrite)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
