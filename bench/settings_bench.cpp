// Per-call cost of the billing-code record's codecs and cipher on a code of the largest size.
#include <benchmark/benchmark.h>

#include <array>

#include "billingcode/billingcode.h"

namespace {

constexpr int kCodeBytes = 32;

std::array<unsigned char, kCodeBytes> sampleBytes() {
    std::array<unsigned char, kCodeBytes> bytes{};
    for (int i = 0; i < kCodeBytes; ++i) bytes[i] = static_cast<unsigned char>(37 * i + 11);
    return bytes;
}

void Base64Encode32(benchmark::State& state) {
    const auto bytes = sampleBytes();
    char text[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Base64encode(text, reinterpret_cast<const char*>(bytes.data()), kCodeBytes));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Base64Encode32);

void Base64Decode32(benchmark::State& state) {
    const auto bytes = sampleBytes();
    char text[64];
    (void)Base64encode(text, reinterpret_cast<const char*>(bytes.data()), kCodeBytes);
    char decoded[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(Base64decode(decoded, text));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Base64Decode32);

void HexEncode32(benchmark::State& state) {
    const auto bytes = sampleBytes();
    char text[2 * kCodeBytes + 1];
    for (auto _ : state) {
        myitoa(bytes.data(), text, kCodeBytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(HexEncode32);

void HexDecode32(benchmark::State& state) {
    const auto bytes = sampleBytes();
    char text[2 * kCodeBytes + 1];
    myitoa(bytes.data(), text, kCodeBytes);
    unsigned char decoded[kCodeBytes + 1];
    for (auto _ : state) {
        myatoi(text, decoded, 2 * kCodeBytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(HexDecode32);

void EncipherCode32(benchmark::State& state) {
    const unsigned char code[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
    const unsigned char keyText[] = "Tue, 05 Mar 2024 14:07:09 +0900";
    unsigned char output[kCodeBytes];
    for (auto _ : state) {
        my_aes_encrypt2(code, keyText, output, sizeof output);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(EncipherCode32);

}  // namespace
