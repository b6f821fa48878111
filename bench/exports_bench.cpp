// Each exported function beside its floor, measured in the same run: `Name` is the function,
// `Name/floor` the least work that gives the same result with the libraries it uses (a plain table
// loop for Base64, a nibble table for hex, libcrypto's low-level AES-128 with its key schedule for
// the cipher (and the fixed key's hex digits read from the environment where the function reads
// them), the C library's tzset, localtime_r and strftime_l in the C locale for the spool time, in
// steady state and at a process's first call, libplist for the version file, the raw
// print-settings set for the ASCII setter, menu items added without a look-up for filling a
// pop-up). bench/ratios.py prints the ratios.
#include <benchmark/benchmark.h>
#include <cups/ppd.h>
// The low-level AES functions are deprecated in OpenSSL 3; the cipher's floor calls them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/aes.h>
#pragma GCC diagnostic pop
#include <plist/plist.h>

#include <locale.h>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <unicode/gregocal.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>

#include "base/FileRead.h"
#include "billingcode/billingcode.h"
#include "platform/foundation/PlatformSettings.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/printing/PrintSettings.h"

namespace {

// Size of the data behind the Base64, hexadecimal and cipher benchmarks. It must stay a multiple
// of 16 for the cipher's whole blocks and no longer than kCode's text. The figures in the
// benchmark names follow from it: 32 bytes make 44 Base64 characters or 64 hexadecimal digits.
constexpr int kCodeBytes = 32;

// The values wrap modulo 256: they start 11, 48, 85, and i = 7 gives 270, kept as 14. As 37 is
// odd, the 32 bytes all differ, and some lie above 127, so code that takes plain char also meets
// negative values.
std::array<unsigned char, kCodeBytes> sampleBytes() {
    std::array<unsigned char, kCodeBytes> bytes{};
    for (int i = 0; i < kCodeBytes; ++i) bytes[i] = static_cast<unsigned char>(37 * i + 11);
    return bytes;
}

// ---- Base64 ------------------------------------------------------------------------------

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes three bytes to four characters, so 11, 48, 85 become the indexes 2, 51, 1, 21, or
// "CzBV". The caller must give room for the padded text and its terminator: 45 bytes for 32 bytes
// of input.
int plainBase64Encode(char* out, const unsigned char* in, int count) {
    char* p = out;
    int i = 0;
    // Takes only whole groups of three. With count 32 it stops at i = 30, leaving two bytes for
    // the tail below.
    for (; i + 2 < count; i += 3) {
        *p++ = kAlphabet[in[i] >> 2];
        *p++ = kAlphabet[((in[i] & 3) << 4) | (in[i + 1] >> 4)];
        *p++ = kAlphabet[((in[i + 1] & 15) << 2) | (in[i + 2] >> 6)];
        *p++ = kAlphabet[in[i + 2] & 63];
    }
    // One byte left gives two characters and "==", two bytes give three characters and "=". The
    // unused low bits of the last character are zero. When count is a multiple of three, nothing
    // is added here.
    if (i < count) {
        *p++ = kAlphabet[in[i] >> 2];
        if (i + 1 < count) {
            *p++ = kAlphabet[((in[i] & 3) << 4) | (in[i + 1] >> 4)];
            *p++ = kAlphabet[(in[i + 1] & 15) << 2];
        } else {
            *p++ = kAlphabet[(in[i] & 3) << 4];
            *p++ = '=';
        }
        *p++ = '=';
    }
    *p++ = '\0';
    // The length counts the terminating zero, so 32 bytes return 45 and not 44.
    return static_cast<int>(p - out);
}

// Maps a character to its 6-bit value, and every byte outside the alphabet to 64. Since '=' and
// the terminating zero both map to 64, one comparison with 64 finds the end of the text, padded or
// not.
struct ReverseTable {
    unsigned char value[256];
    ReverseTable() {
        std::memset(value, 64, sizeof value);
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = i;
    }
};
// Filled once by its constructor, outside the timed loops, so the decoding floors pay only for
// look-ups.
const ReverseTable kReverse;

// Decodes up to the first character outside the alphabet and returns the number of bytes without
// the zero it writes after them. The output therefore needs one byte more than the result: 44
// characters give 32 and touch 33 bytes.
int plainBase64Decode(unsigned char* out, const char* in) {
    const auto* s = reinterpret_cast<const unsigned char*>(in);
    std::size_t n = 0;
    while (kReverse.value[s[n]] < 64) ++n;
    unsigned char* p = out;
    std::size_t i = 0;
    // Stops while one to four characters are still to come only if fewer than four remain. For the
    // 44-character text n is 43, so ten groups give 30 bytes and three characters are left at i =
    // 40.
    for (; i + 3 < n; i += 4) {
        const unsigned v = kReverse.value[s[i]] << 18 | kReverse.value[s[i + 1]] << 12 |
                           kReverse.value[s[i + 2]] << 6 | kReverse.value[s[i + 3]];
        *p++ = v >> 16;
        *p++ = (v >> 8) & 255;
        *p++ = v & 255;
    }
    // Two left-over characters carry one byte and three carry two, so the three left from the
    // 32-byte sample give its last two bytes. A single left-over character holds only six bits and
    // is dropped.
    if (n - i >= 2) *p++ = kReverse.value[s[i]] << 2 | kReverse.value[s[i + 1]] >> 4;
    if (n - i >= 3) *p++ = (kReverse.value[s[i + 1]] << 4 | kReverse.value[s[i + 2]] >> 2) & 255;
    *p = 0;
    return static_cast<int>(p - out);
}

// Input and buffer are set up before the loop, so only the call is timed. The 64-byte buffer holds
// the 45 bytes of the encoded text. DoNotOptimize keeps the result in use and ClobberMemory makes
// the compiler treat the written text as read, so the work can't be dropped.
void Base64encode_32(benchmark::State& state) {
    const auto bytes = sampleBytes();
    char text[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Base64encode(text, reinterpret_cast<const char*>(bytes.data()), kCodeBytes));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Base64encode_32);
void Base64encode_32_floor(benchmark::State& state) {
    const auto bytes = sampleBytes();
    char text[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(plainBase64Encode(text, bytes.data(), kCodeBytes));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Base64encode_32_floor);

// The text to decode is made once, before timing, by the exported encoder. The floor below does
// the same, so both decode the same characters.
void Base64decode_44(benchmark::State& state) {
    const auto bytes = sampleBytes();
    char text[64];
    (void)Base64encode(text, reinterpret_cast<const char*>(bytes.data()), kCodeBytes);
    char decoded[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(Base64decode(decoded, text));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Base64decode_44);
void Base64decode_44_floor(benchmark::State& state) {
    const auto bytes = sampleBytes();
    char text[64];
    (void)Base64encode(text, reinterpret_cast<const char*>(bytes.data()), kCodeBytes);
    unsigned char decoded[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(plainBase64Decode(decoded, text));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Base64decode_44_floor);

// The trailing underscore keeps this function from hiding the exported one that it calls: a name
// found in this namespace would end the look-up before the global one is seen. Name() then reports
// it under the exported function's name. The other benchmarks ending in an underscore do the same.
void Base64encode_len_(benchmark::State& state) {
    int count = kCodeBytes;
    for (auto _ : state) {
        // Makes the compiler treat count as unknown on each pass. Otherwise it could work out the
        // length once, or at compile time, and leave an empty loop.
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(Base64encode_len(count));
    }
}
BENCHMARK(Base64encode_len_)->Name("Base64encode_len");
// The same arithmetic and bounds in a function of its own, as a call from another module costs.
__attribute__((noinline)) int plainEncodeLength(int count) {
    // No input still needs the terminator's byte, hence 1. For 32 bytes the last line gives 34 / 3
    // * 4 + 1 = 45.
    if (count <= 0) return 1;
    // The limit is 1610612733, whose result 2147483645 still fits an int. One byte more would need
    // 536870912 groups of four, which overflows, so 0 stands for a length that can't be given.
    if (count > (INT_MAX - 1) / 4 * 3) return 0;
    return (count + 2) / 3 * 4 + 1;
}
void Base64encode_len_floor(benchmark::State& state) {
    int count = kCodeBytes;
    for (auto _ : state) {
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(plainEncodeLength(count));
    }
}
BENCHMARK(Base64encode_len_floor);

void Base64decode_len_(benchmark::State& state) {
    const char* text = "zpSDTtb3/uLq2n7VWHZgzM6Ug07W9/7i6tp+1Vh2YMw=";
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(Base64decode_len(text));
    }
}
BENCHMARK(Base64decode_len_)->Name("Base64decode_len");
void Base64decode_len_floor(benchmark::State& state) {
    const char* text = "zpSDTtb3/uLq2n7VWHZgzM6Ug07W9/7i6tp+1Vh2YMw=";
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        const auto* s = reinterpret_cast<const unsigned char*>(text);
        std::size_t n = 0;
        while (kReverse.value[s[n]] < 64) ++n;
        // Rounds the characters up to whole groups, which gives an upper bound and not the exact
        // size: 43 characters before the '=' give 11 * 3 + 1 = 34, where 32 bytes and a terminator
        // would take 33.
        benchmark::DoNotOptimize((n + 3) / 4 * 3 + 1);
    }
}
BENCHMARK(Base64decode_len_floor);

// ---- hexadecimal ---------------------------------------------------------------------------

void myitoa_32(benchmark::State& state) {
    const auto bytes = sampleBytes();
    char text[2 * kCodeBytes + 1];
    for (auto _ : state) {
        myitoa(bytes.data(), text, kCodeBytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(myitoa_32);
void myitoa_32_floor(benchmark::State& state) {
    const auto bytes = sampleBytes();
    char text[2 * kCodeBytes + 1];
    // Upper-case digits, high half of the byte first: 11 is written as "0B".
    static const char digits[] = "0123456789ABCDEF";
    for (auto _ : state) {
        for (int i = 0; i < kCodeBytes; ++i) {
            text[2 * i] = digits[bytes[i] >> 4];
            text[2 * i + 1] = digits[bytes[i] & 15];
        }
        text[2 * kCodeBytes] = 0;
        benchmark::DoNotOptimize(text);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(myitoa_32_floor);

// The count passed to myatoi is in digits (64), while myitoa takes it in bytes (32). Mixing them
// up would convert half of the data or run past the buffers.
void myatoi_64(benchmark::State& state) {
    const auto bytes = sampleBytes();
    char text[2 * kCodeBytes + 1];
    myitoa(bytes.data(), text, kCodeBytes);
    unsigned char decoded[kCodeBytes + 1];
    for (auto _ : state) {
        myatoi(text, decoded, 2 * kCodeBytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(myatoi_64);
void myatoi_64_floor(benchmark::State& state) {
    const auto bytes = sampleBytes();
    char text[2 * kCodeBytes + 1];
    myitoa(bytes.data(), text, kCodeBytes);
    // Made before the loop so that each digit costs one look-up. '7' (0x37) gives 7 and 'A' (0x41)
    // gives 10. The table holds for upper-case digits only, as 'a' would give 42, and it marks no
    // character as wrong.
    unsigned char nibble[256];
    for (int c = 0; c < 256; ++c)
        nibble[c] = static_cast<unsigned char>(c < 0x3A ? c - 0x30 : c - 0x37);
    unsigned char decoded[kCodeBytes + 1];
    for (auto _ : state) {
        for (int i = 0; i < kCodeBytes; ++i)
            decoded[i] =
                static_cast<unsigned char>(nibble[static_cast<unsigned char>(text[2 * i])] * 16 +
                                           nibble[static_cast<unsigned char>(text[2 * i + 1])]);
        // The reason decoded has one byte more than kCodeBytes: the zero goes after the 32 decoded
        // bytes.
        decoded[kCodeBytes] = 0;
        benchmark::DoNotOptimize(decoded);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(myatoi_64_floor);

// ---- the cipher ----------------------------------------------------------------------------

const unsigned char kCode[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
// A text in the spool time's form, 31 characters long. The cipher's floor takes its key from the
// last 16 of them, so a change of length moves the part that is used.
const unsigned char kKeyText[] = "Tue, 05 Mar 2024 14:07:09 +0900";
constexpr char kFixedKey[] = "00112233445566778899AABBCCDDEEFF";

// libcrypto's low-level AES-128 over 32 bytes, a block at a time, with its key schedule, the
// block cipher the functions use (which they load at their first call):
// the least work that gives their result. With `fixedKey`, the key is first read as the functions
// read it, from the environment's 32 hexadecimal digits. Kept out of line, so the loop's inputs
// stay opaque to the compiler.
[[gnu::noinline]] void aesFloor(bool encrypt, bool fixedKey, const unsigned char* in,
                                unsigned char* out) {
    unsigned char key[16];
    if (fixedKey) {
        // Needs the variable to hold at least 32 digits. The benchmark overload below sets it
        // before its loop whenever it passes fixedKey, and another caller must do the same.
        const char* hex = std::getenv("BILLINGCODE_FIXED_KEY");
        // Takes both cases of letters: setting bit 0x20 turns 'B' into 'b', which gives 11. Digits
        // come before the letters in ASCII, so the comparison with '9' is enough to tell them
        // apart.
        const auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        for (int i = 0; i < 16; ++i)
            key[i] = static_cast<unsigned char>(16 * digit(hex[2 * i]) + digit(hex[2 * i + 1]));
    } else {
        // Drops the terminator and copies the last 16 characters. Here sizeof is 32, so the copy
        // starts at index 15 and the key is "4 14:07:09 +0900".
        std::memcpy(key, kKeyText + sizeof kKeyText - 1 - 16, 16);
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    AES_KEY schedule;
    // The two directions need different schedules: AES_decrypt works only with one made by
    // AES_set_decrypt_key. The 128 is the key's size in bits. Each block is handled by itself, at
    // offsets 0 and 16, with no padding, and the schedule is made anew in each call because that
    // is part of the cost being measured.
    if (encrypt) {
        AES_set_encrypt_key(key, 128, &schedule);
        for (std::size_t i = 0; i < kCodeBytes; i += 16) AES_encrypt(in + i, out + i, &schedule);
    } else {
        AES_set_decrypt_key(key, 128, &schedule);
        for (std::size_t i = 0; i < kCodeBytes; i += 16) AES_decrypt(in + i, out + i, &schedule);
    }
#pragma GCC diagnostic pop
}
// The timed loop shared by the cipher floors. The variable is set once, before timing, but it is
// read and turned into key bytes inside the loop by the other overload. The 1 replaces a value
// already in the environment, so the key does not depend on how the benchmark was started.
void aesFloor(benchmark::State& state, bool encrypt, bool fixedKey) {
    if (fixedKey) setenv("BILLINGCODE_FIXED_KEY", kFixedKey, 1);
    unsigned char output[kCodeBytes];
    for (auto _ : state) {
        benchmark::DoNotOptimize(kCode);
        aesFloor(encrypt, fixedKey, kCode, output);
        benchmark::DoNotOptimize(output);
        benchmark::ClobberMemory();
    }
}

void my_aes_encrypt2_32(benchmark::State& state) {
    unsigned char output[kCodeBytes];
    for (auto _ : state) {
        my_aes_encrypt2(kCode, kKeyText, output, sizeof output);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(my_aes_encrypt2_32);
void my_aes_encrypt2_32_floor(benchmark::State& state) { aesFloor(state, true, false); }
BENCHMARK(my_aes_encrypt2_32_floor);

void my_aes_encrypt_32(benchmark::State& state) {
    setenv("BILLINGCODE_FIXED_KEY", kFixedKey, 1);
    unsigned char output[kCodeBytes];
    for (auto _ : state) {
        my_aes_encrypt(kCode, output, sizeof output);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(my_aes_encrypt_32);
void my_aes_encrypt_32_floor(benchmark::State& state) { aesFloor(state, true, true); }
BENCHMARK(my_aes_encrypt_32_floor);

// The input is kCode and not an encrypted text. The block cipher maps any 16 bytes to some 16
// bytes, so the floor does its full work on it, and neither benchmark looks at what comes out.
void my_aes_decrypt_32(benchmark::State& state) {
    setenv("BILLINGCODE_FIXED_KEY", kFixedKey, 1);
    unsigned char output[kCodeBytes + 1];
    for (auto _ : state) {
        my_aes_decrypt(kCode, kCodeBytes, output);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(my_aes_decrypt_32);
void my_aes_decrypt_32_floor(benchmark::State& state) { aesFloor(state, false, true); }
BENCHMARK(my_aes_decrypt_32_floor);

// ---- the spool time --------------------------------------------------------------------------

void GetSpoolTime_(benchmark::State& state) {
    char text[64];
    for (auto _ : state) {
        GetSpoolTime(text);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(GetSpoolTime_)->Name("GetSpoolTime");
// The same text from the C library: the time, TZ read again, the local time and strftime_l in the
// C locale (whose names are the English ones).
void GetSpoolTime_floor(benchmark::State& state) {
    // Made once outside the loop: this floor is the steady state, where only the formatting
    // repeats. The first-call program makes its locale inside the measured time instead.
    locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    char text[64];
    for (auto _ : state) {
        const time_t now = time(nullptr);
        // localtime_r is not required to look at TZ again, so without this call a changed zone
        // could go unnoticed.
        tzset();
        struct tm local {};
        localtime_r(&now, &local);
        benchmark::DoNotOptimize(
            strftime_l(text, sizeof text, "%a, %d %b %Y %H:%M:%S %z", &local, c));
        benchmark::ClobberMemory();
    }
    freelocale(c);
}
BENCHMARK(GetSpoolTime_floor);
// What ICU's formatter costs for the same text, prepared once, with the C library's offset at each
// moment (for patterns and locales that are not written directly).
void SpoolTimeThroughICU(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale("en_US");
    icu::SimpleDateFormat format(icu::UnicodeString(u"EEE, dd MMM yyyy HH:mm:ss ZZZ"), locale,
                                 status);
    // The formatter takes ownership of the calendar and the calendar of its time zone, so neither
    // is deleted here. The zone has no daylight-saving rule, which lets its raw offset stand for
    // the whole offset from UTC.
    format.adoptCalendar(new icu::GregorianCalendar(
        new icu::SimpleTimeZone(0, icu::UnicodeString(u"localtime")), locale, status));
    // Points at the zone inside the formatter's calendar, and is valid only as long as format.
    // Removing const lets the loop change the offset in place instead of making a calendar for
    // each text.
    auto* zone = const_cast<icu::TimeZone*>(&format.getCalendar()->getTimeZone());
    char text[64];
    for (auto _ : state) {
        const time_t now = time(nullptr);
        tzset();
        struct tm local {};
        localtime_r(&now, &local);
        // tm_gmtoff is in seconds and already includes daylight saving, while ICU wants
        // milliseconds: +0900 is 32400 s, so 32400000. It must be set before format() is called,
        // which takes the offset from this zone.
        static_cast<icu::SimpleTimeZone*>(zone)->setRawOffset(
            static_cast<int32_t>(local.tm_gmtoff * 1000));
        icu::UnicodeString formatted;
        format.format(static_cast<UDate>(now) * 1000.0, formatted);
        formatted.extract(0, formatted.length(), text, sizeof text, "US-ASCII");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(SpoolTimeThroughICU);

// The first spool time of a process: a fresh process each run (bench/SpoolTimeOnce.cpp), the spool
// time and the C library's text in turns, so that both see the same load. Each run's time is the
// call's own, from inside the process.
constexpr int kFirstCallRounds = 200;
// Returns the time in seconds, as SetIterationTime expects: 25000 ns becomes 0.000025. Only the
// number at the start of the child's line is read; the text after it is ignored. No value means
// that the program could not be run, printed no number or ended with an error.
std::optional<double> firstCallOnce(const char* what) {
    const std::string command = std::string(BC_SPOOL_TIME_ONCE) + " " + what;
    FILE* child = popen(command.c_str(), "r");
    long long nanoseconds = -1;
    if (child && std::fscanf(child, "%lld", &nanoseconds) != 1) nanoseconds = -1;
    // The order matters: pclose must not get a null stream, but it must run even when no number
    // was read, because it closes the pipe and waits for the child.
    if (!child || pclose(child) != 0 || nanoseconds < 0) return std::nullopt;
    return static_cast<double>(nanoseconds) * 1e-9;
}
struct FirstCallSamples {
    std::vector<double> spool, strftime;
    bool failed = false;
};
// Both first-call benchmarks share these samples. Whichever asks first runs all the processes, two
// in each of the 200 rounds, and the other gets the stored result. A failure ends the rounds and
// is kept too, so nothing is tried again.
const FirstCallSamples& firstCallSamples() {
    static const FirstCallSamples samples = [] {
        FirstCallSamples made;
        for (int round = 0; round < kFirstCallRounds && !made.failed; ++round) {
            for (int k = 0; k < 2; ++k) {
                // Swaps the order in each round: round 0 runs spool then strftime, round 1
                // strftime then spool. Each kind thus goes first in half of the rounds, and
                // neither gains from always running second.
                const bool spool = (round + k) % 2 == 0;
                std::optional<double> seconds = firstCallOnce(spool ? "spool" : "strftime");
                if (!seconds)
                    made.failed = true;
                else
                    (spool ? made.spool : made.strftime).push_back(*seconds);
            }
        }
        return made;
    }();
    return samples;
}
// The loop runs nothing; it hands out times measured earlier. The pointer to member picks which of
// the two lists to report. When sampling failed, the lists may be short or empty, so the benchmark
// is skipped before one is indexed.
void reportFirstCalls(benchmark::State& state, std::vector<double> FirstCallSamples::*kind) {
    const FirstCallSamples& samples = firstCallSamples();
    if (samples.failed) return state.SkipWithError("the spool-time program failed");
    const std::vector<double>& times = samples.*kind;
    std::size_t next = 0;
    for (auto _ : state) state.SetIterationTime(times[next++ % times.size()]);
}
void GetSpoolTimeFirstCall(benchmark::State& state) {
    reportFirstCalls(state, &FirstCallSamples::spool);
}
void GetSpoolTimeFirstCall_floor(benchmark::State& state) {
    reportFirstCalls(state, &FirstCallSamples::strftime);
}
// The manual time is what makes the library use the children's own times. The fixed number of
// iterations equals the number of samples, so each is counted once; a count chosen by the library
// would repeat some or leave some out.
BENCHMARK(GetSpoolTimeFirstCall)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(kFirstCallRounds);
BENCHMARK(GetSpoolTimeFirstCall_floor)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(kFirstCallRounds);

// ---- print settings ------------------------------------------------------------------------

void MyPMPrintSetAsciiCStrValue_(benchmark::State& state) {
    auto settings = makeRef<PMPrintSettings>();
    for (auto _ : state) {
        MyPMPrintSetAsciiCStrValue(settings.get(), "vellam.print.PrintSettings.bc.mainCode",
                                   "4143432D31303432");
    }
}
BENCHMARK(MyPMPrintSetAsciiCStrValue_)->Name("MyPMPrintSetAsciiCStrValue");
// Both strings are made inside the loop because the setter is given C strings, so turning them
// into string objects is part of the least work.
void MyPMPrintSetAsciiCStrValue_floor(benchmark::State& state) {
    auto settings = makeRef<PMPrintSettings>();
    for (auto _ : state) {
        auto key = NSString::fromUTF8("vellam.print.PrintSettings.bc.mainCode");
        auto value = NSString::fromUTF8("4143432D31303432");
        PMPrintSettingsSetValue(settings.get(), key.get(), value.get(), false);
    }
}
BENCHMARK(MyPMPrintSetAsciiCStrValue_floor);

// ---- the system probe -------------------------------------------------------------------------

std::string versionFile() {
    // The file is written and the variable set only at the first call; later calls just return the
    // path. Both happen before any timed loop, since each user calls this function first.
    static const std::string path = [] {
        std::string file = (std::filesystem::temp_directory_path() / "bench-SystemVersion.plist");
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // flushed and closed before anyone is pointed to it.
        std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<plist version=\"1.0\">\n<dict>\n"
                               "  <key>ProductName</key>\n  <string>Test System</string>\n"
                               "  <key>ProductVersion</key>\n  <string>14.2.1</string>\n"
                               "</dict>\n</plist>\n";
        setenv("PDE_SYSTEM_VERSION_FILE", file.c_str(), 1);
        return file;
    }();
    return path;
}

// versionFile() is called for its effect on the environment, and its result is not needed. It has
// to come before the first probe.
void get_system_version_(benchmark::State& state) {
    versionFile();
    int32_t major = 0, minor = 0, patch = 0;
    for (auto _ : state) {
        get_system_version(&major, &minor, &patch);
        benchmark::DoNotOptimize(major);
    }
}
BENCHMARK(get_system_version_)->Name("get_system_version");
void runningOnLeopardOrLater_(benchmark::State& state) {
    versionFile();
    for (auto _ : state) benchmark::DoNotOptimize(runningOnLeopardOrLater());
}
BENCHMARK(runningOnLeopardOrLater_)->Name("runningOnLeopardOrLater");
// Reading the file and libplist's parse of it.
void systemVersionFloor(benchmark::State& state) {
    const std::string path = versionFile();
    for (auto _ : state) {
        Result<std::string> bytes = readSmallFile(path, 1 << 20);
        plist_t root = nullptr;
        plist_from_xml(bytes->data(), static_cast<uint32_t>(bytes->size()), &root);
        // The item still belongs to root and goes away with plist_free, whereas
        // plist_get_string_val makes a copy that has to be freed separately.
        plist_t version = plist_dict_get_item(root, "ProductVersion");
        char* text = nullptr;
        plist_get_string_val(version, &text);
        // atoi stops at the first dot, so "14.2.1" gives 14. The floor converts the major number
        // only.
        benchmark::DoNotOptimize(std::atoi(text));
        std::free(text);
        plist_free(root);
    }
}
// One floor serves both probes. It is registered twice so that each has a partner under its own
// name.
BENCHMARK(systemVersionFloor)->Name("get_system_version_floor");
BENCHMARK(systemVersionFloor)->Name("runningOnLeopardOrLater_floor");

void getEncodingFromPPD_(benchmark::State& state) {
    // All fields are zero or null except the encoding's name. The name is in a writable array
    // because the field is a plain char pointer.
    ppd_file_t ppd{};
    char encoding[] = "ISOLatin1";
    ppd.lang_encoding = encoding;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&ppd);
        benchmark::DoNotOptimize(getEncodingFromPPD(&ppd));
    }
}
BENCHMARK(getEncodingFromPPD_)->Name("getEncodingFromPPD");
// The floor's search of the encoding's name, behind a call as the function's is.
__attribute__((noinline)) int encodingNameIndex(const char* encoding) {
    static const char* const names[] = {"ISOLatin1", "WindowsANSI", "JIS83-RKSJ", "UTF-8",
                                        "MacStandard"};
    // The benchmark's "ISOLatin1" is the first name, so one comparison finds it. A name further
    // down, or an unknown one that ends in -1, would cost more.
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(encoding, names[i]) == 0) return i;
    return -1;
}
void getEncodingFromPPD_floor(benchmark::State& state) {
    char encoding[] = "ISOLatin1";
    for (auto _ : state) {
        benchmark::DoNotOptimize(encoding);
        benchmark::DoNotOptimize(encodingNameIndex(encoding));
    }
}
BENCHMARK(getEncodingFromPPD_floor);

// ---- trace hooks ---------------------------------------------------------------------------

__attribute__((noinline)) void emptyHook(const void* object, const char* format, ...) {
    // Without these the hook would have no effect at all, and the compiler could remove the calls
    // although the function is not inlined.
    benchmark::DoNotOptimize(object);
    benchmark::DoNotOptimize(format);
}
void PDEProlog_(benchmark::State& state) {
    for (auto _ : state) PDEProlog(&state, "panelName:");
}
BENCHMARK(PDEProlog_)->Name("PDEProlog");
void PDEEpilog_(benchmark::State& state) {
    for (auto _ : state) PDEEpilog(&state, "panelName:=NSString(%@)", nullptr);
}
BENCHMARK(PDEEpilog_)->Name("PDEEpilog");
void PDELog_(benchmark::State& state) {
    for (auto _ : state) PDELog(&state, "Constraint Handling Available: %s", "YES");
}
BENCHMARK(PDELog_)->Name("PDELog");
// Stands for all three hooks. It passes no variable arguments, though the calls to PDEEpilog and
// PDELog above pass one each.
void hookFloor(benchmark::State& state) {
    for (auto _ : state) emptyHook(&state, "panelName:");
}
BENCHMARK(hookFloor)->Name("PDEProlog_floor");
BENCHMARK(hookFloor)->Name("PDEEpilog_floor");
BENCHMARK(hookFloor)->Name("PDELog_floor");

}  // namespace

// ---- PPD choice lists and text helpers ------------------------------------------------------

#include <cups/ppd.h>

#include "billingcode/ppdchoice.h"
#include "platform/printing/PPDFile.h"
#include "platform/toolkit/NSPopUpButton.h"
#include "ppdutil/OrlentaPrintPdeTamselBCPDEChoice.h"

namespace {

// The tray option of a test PPD file: three choices.
ppd_option_t* trayOption() {
    // Static because the option returned points into the loaded PPD data: the file must stay open
    // as long as a benchmark uses the option or its choices. It is also read only once this way.
    static PPDFile ppd = std::move(*openPPDFile(BC_TEST_DATA "/ppdutil/tray-sort-finisher.ppd"));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored \
    "-Wdeprecated-declarations"  // the PPD interface, as the panel uses it
    return ppd ? ppdFindOption(ppd.get(), "QZTray") : nullptr;
#pragma GCC diagnostic pop
}

void ArrayFromPPDOption_(benchmark::State& state) {
    ppd_option_t* option = trayOption();
    for (auto _ : state) {
        // A pool for each iteration releases that round's autoreleased objects inside the measured
        // time. Without it they would pile up over the run and their release would not be counted.
        AutoreleasePool pool;
        benchmark::DoNotOptimize(ArrayFromPPDOption(option));
    }
}
BENCHMARK(ArrayFromPPDOption_)->Name("ArrayFromPPDOption");
// A list with room for the choices, holding one wrapper per choice that refers to its choice,
// each made as choiceWithChoice makes it (handed back through the autorelease pool).
void ArrayFromPPDOption_floor(benchmark::State& state) {
    ppd_option_t* option = trayOption();
    for (auto _ : state) {
        AutoreleasePool pool;
        benchmark::DoNotOptimize(option);
        Ref<NSArray> list =
            NSArray::arrayWithCapacity(static_cast<std::size_t>(option->num_choices));
        for (int i = 0; i < option->num_choices; ++i) {
            Ref<OrlentaPrintPdeTamselBCPDEChoice> plain = OrlentaPrintPdeTamselBCPDEChoice::alloc();
            plain->initWithChoice(&option->choices[i]);
            list->addObject(autoreleased(std::move(plain)));
        }
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(ArrayFromPPDOption_floor);

// Builds the list at the first call and shares it among the search and pop-up benchmarks, which
// call this before their loops, so its making is not in their times.
Ref<NSArray> trayList() {
    static Ref<NSArray> list = ArrayFromPPDOption(trayOption());
    return list;
}

void FindChoiceForString_(benchmark::State& state) {
    Ref<NSArray> list = trayList();
    auto keyword = NSString::fromUTF8("Lower");
    for (auto _ : state) benchmark::DoNotOptimize(FindChoiceForString(keyword.get(), list.get()));
}
BENCHMARK(FindChoiceForString_)->Name("FindChoiceForString");
void GetIndexForString_(benchmark::State& state) {
    Ref<NSArray> list = trayList();
    auto keyword = NSString::fromUTF8("Lower");
    for (auto _ : state) benchmark::DoNotOptimize(GetIndexForString(keyword.get(), list.get()));
}
BENCHMARK(GetIndexForString_)->Name("GetIndexForString");
// A linear search through an array of the choices' keywords, with the kind test that an array
// of any objects needs for each element.
void searchFloor(benchmark::State& state) {
    // Holds the choices' keywords directly, so the floor compares strings without going through a
    // wrapper object for each choice. It is filled before the loop.
    Ref<NSArray> keywords = NSArray::array();
    for (int i = 0; i < trayOption()->num_choices; ++i)
        keywords->addObject(NSString::fromUTF8(trayOption()->choices[i].choice).get());
    auto keyword = NSString::fromUTF8("Lower");
    for (auto _ : state) {
        long found = -1;
        const auto& objects = keywords->objects();
        // The search ends at the first match, since found is then no longer negative. It stays -1
        // when nothing matches, and an element that is not a string is passed over.
        for (std::size_t i = 0; i < objects.size() && found < 0; ++i) {
            auto* text = kindCast<NSString>(objects[i].get());
            if (text && text->isEqualToString(keyword.get())) found = static_cast<long>(i);
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(searchFloor)->Name("FindChoiceForString_floor");
BENCHMARK(searchFloor)->Name("GetIndexForString_floor");

void InitPopUpFromArray_(benchmark::State& state) {
    Ref<NSArray> list = trayList();
    auto popUp = makeRef<NSPopUpButton>();
    for (auto _ : state) {
        AutoreleasePool pool;
        InitPopUpFromArray(popUp.get(), list.get(), 4);
    }
}
BENCHMARK(InitPopUpFromArray_)->Name("InitPopUpFromArray");
// Emptying the pop-up and adding one item per choice with a title made beforehand.
void InitPopUpFromArray_floor(benchmark::State& state) {
    // Uses each choice's text, the wording meant for people, while the search floor above uses its
    // keyword.
    std::vector<Ref<NSString>> titles;
    for (int i = 0; i < trayOption()->num_choices; ++i)
        titles.push_back(NSString::fromUTF8(trayOption()->choices[i].text));
    auto popUp = makeRef<NSPopUpButton>();
    for (auto _ : state) {
        AutoreleasePool pool;
        popUp->removeAllItems();
        for (const Ref<NSString>& title : titles) popUp->addItemWithTitle(title.get());
    }
}
BENCHMARK(InitPopUpFromArray_floor);

// Filling a pop-up title by title, as the interface-file loader does, at 1,000 and 10,000 distinct
// titles made beforehand: time per title stays the same (FillPopUp10000 / FillPopUp1000 near 10).
// The floor makes the same items, adds them to a menu, enters each title in a set of the titles
// seen (what telling a title given twice needs at the least) and selects the first.
std::vector<Ref<NSString>> fillTitles(int count) {
    std::vector<Ref<NSString>> titles;
    for (int i = 0; i < count; ++i)
        titles.push_back(NSString::fromUTF8("Choice " + std::to_string(i)));
    return titles;
}
// The same pop-up is emptied and refilled in each iteration, so removing the previous round's
// items is part of the time. The titles are made beforehand and are not.
void fillPopUp(benchmark::State& state, int count) {
    const std::vector<Ref<NSString>> titles = fillTitles(count);
    auto popUp = makeRef<NSPopUpButton>();
    for (auto _ : state) {
        popUp->removeAllItems();
        for (const Ref<NSString>& title : titles) popUp->addItemWithTitle(title.get());
    }
    // Reports titles per second, which can be compared directly between the two sizes: the rate
    // stays level when the time per title does.
    state.SetItemsProcessed(state.iterations() * count);
}
void fillPopUpFloor(benchmark::State& state, int count) {
    const std::vector<Ref<NSString>> titles = fillTitles(count);
    auto menu = makeRef<NSMenu>();
    // Holds views and not copies, so entering a title costs no copy of its characters. Those
    // characters must stay alive while the set is in use.
    std::unordered_set<std::u16string_view> seen;
    Ref<NSMenuItem> selected;
    for (auto _ : state) {
        menu->removeAllItems();
        seen.clear();
        // Lets go of the previous round's item; otherwise the test for the first item below would
        // find it still set and never select a new one.
        selected = nullptr;
        for (const Ref<NSString>& title : titles) {
            Ref<NSMenuItem> item = NSMenuItem::initWithTitle(title.get(), nullptr, nullptr);
            if (!seen.insert(item->title()->units()).second) continue;  // never: all distinct
            menu->addItem(item.get());
            if (!selected) selected = item;
        }
        benchmark::DoNotOptimize(selected);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
void FillPopUp1000(benchmark::State& state) { fillPopUp(state, 1000); }
void FillPopUp1000_floor(benchmark::State& state) { fillPopUpFloor(state, 1000); }
void FillPopUp10000(benchmark::State& state) { fillPopUp(state, 10000); }
void FillPopUp10000_floor(benchmark::State& state) { fillPopUpFloor(state, 10000); }
BENCHMARK(FillPopUp1000);
BENCHMARK(FillPopUp1000_floor);
BENCHMARK(FillPopUp10000);
BENCHMARK(FillPopUp10000_floor);

// The text is changed in place and not restored, so only the first iteration can find characters
// to replace. What is measured is in effect the scan of 63 bytes.
void ReplaceSpaceCode_(benchmark::State& state) {
    char text[64] = "Tue, 05 Mar 2024\t\"14:07:09\" +0900 \x01\x02 billing code text";
    for (auto _ : state) {
        ReplaceSpaceCode(text, 63);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ReplaceSpaceCode_)->Name("ReplaceSpaceCode");
__attribute__((noinline)) void plainReplace(char* bytes, long count) {
    for (long i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Replaces control characters and the double quote, but leaves tab (9) and zero alone. In
        // the sample the two quotes, \x01 and \x02 become spaces, the tab stays, and so do the
        // zeros after the text's 54 characters.
        if ((c >= 1 && c <= 8) || (c >= 10 && c <= 31) || c == 34) bytes[i] = ' ';
    }
}
void ReplaceSpaceCode_floor(benchmark::State& state) {
    char text[64] = "Tue, 05 Mar 2024\t\"14:07:09\" +0900 \x01\x02 billing code text";
    for (auto _ : state) {
        plainReplace(text, 63);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ReplaceSpaceCode_floor);

void encodingWindowsLatin1_(benchmark::State& state) {
    setenv("PDE_SYSTEM_ENCODING", "1", 1);
    for (auto _ : state) benchmark::DoNotOptimize(encodingWindowsLatin1());
}
BENCHMARK(encodingWindowsLatin1_)->Name("encodingWindowsLatin1");
void encodingWindowsLatin1_floor(benchmark::State& state) {
    setenv("PDE_SYSTEM_ENCODING", "1", 1);
    for (auto _ : state) {
        const CFStringEncoding encoding = CFStringGetSystemEncoding();
        // With a system encoding of 1 the first comparison already fails, so the chain ends there
        // with false, its shortest path. A value outside the four would go through all the
        // comparisons.
        benchmark::DoNotOptimize(encoding != 1 && encoding != 2 && encoding != 3 && encoding != 25);
    }
}
BENCHMARK(encodingWindowsLatin1_floor);

}  // namespace
