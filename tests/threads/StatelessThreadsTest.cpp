// The functions that keep no state of their own run on any thread: several threads call them at
// once, each checking its results against those worked out on one thread first. So does the spool
// time, whose formatter the threads share. Built and run under ThreadSanitizer by the tsan preset,
// where a data race fails the test.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "billingcode/billingcode.h"
#include "platform/foundation/TextEncoding.h"

namespace {

// Two tests share one pattern: the main thread sets the environment, starts the workers, joins
// them and only then reads their tallies and restores the environment. In the first, work() turns
// a round number into a Results, computed once on the main thread and again by the workers, which
// compare with operator==. The second has no fixed answer to compare with, so it brackets each
// call between two clock readings. Workers write only to their own slot of a tally vector, so the
// test needs no lock.
constexpr int kThreads = 8;
constexpr int kRounds = 200;

struct Results {
    unsigned char cipherByKeyText[32];
    unsigned char cipherByFixedKey[32];
    unsigned char deciphered[33];
    char base64[64];
    char decoded[64];
    char hex[65];
    unsigned char unhexed[33];
    char replaced[16];
    bool latin1;
    std::uint8_t shiftJIS[16];
    CFIndex shiftJISLength;
    std::string utf8Back;
    // The memcmp calls cover whole buffers, bytes past the written part included, so both sides
    // must start zeroed, as work() does with r{}.
    bool operator==(const Results& other) const {
        return std::memcmp(cipherByKeyText, other.cipherByKeyText, sizeof cipherByKeyText) == 0 &&
               std::memcmp(cipherByFixedKey, other.cipherByFixedKey, sizeof cipherByFixedKey) ==
                   0 &&
               std::memcmp(deciphered, other.deciphered, sizeof deciphered) == 0 &&
               std::strcmp(base64, other.base64) == 0 && std::strcmp(decoded, other.decoded) == 0 &&
               std::strcmp(hex, other.hex) == 0 &&
               std::memcmp(unhexed, other.unhexed, sizeof unhexed) == 0 &&
               std::memcmp(replaced, other.replaced, sizeof replaced) == 0 &&
               latin1 == other.latin1 && shiftJISLength == other.shiftJISLength &&
               std::memcmp(shiftJIS, other.shiftJIS, sizeof shiftJIS) == 0 &&
               utf8Back == other.utf8Back;
    }
};

Results work(int round) {
    Results r{};
    unsigned char code[33] = "0123456789ABCDEFGHIJKLMNOPQRSTU";
    // The first byte makes the input depend on the round: round 0 gives 'A', round 27 gives 'B',
    // and the 200 rounds cycle through 26 inputs.
    code[0] = static_cast<unsigned char>('A' + round % 26);
    const unsigned char keyText[] = "Tue, 05 Mar 2024 14:07:09 +0900";
    my_aes_encrypt2(code, keyText, r.cipherByKeyText, sizeof r.cipherByKeyText);
    my_aes_encrypt(code, r.cipherByFixedKey, sizeof r.cipherByFixedKey);
    my_aes_decrypt(r.cipherByFixedKey, sizeof r.cipherByFixedKey, r.deciphered);
    Base64encode(r.base64, reinterpret_cast<const char*>(r.cipherByKeyText), 32);
    Base64decode(r.decoded, r.base64);
    // 32 bytes become 64 hex digits, which with a terminator fill hex[65]; the next call turns the
    // 64 digits back into 32 bytes.
    myitoa(code, r.hex, 32);
    myatoi(r.hex, r.unhexed, 64);
    std::strcpy(r.replaced, "a b\tc\x01");
    ReplaceSpaceCode(r.replaced, static_cast<long>(std::strlen(r.replaced)));
    r.latin1 = encodingWindowsLatin1();
    Ref<NSString> text = NSString::fromUTF8("\xE8\xAB\x8B\xE6\xB1\x82 A1");
    CFStringGetBytes(text.get(), CFRangeMake(0, CFStringGetLength(text.get())),
                     kCFStringEncodingDOSJapanese, 0, false, r.shiftJIS, sizeof r.shiftJIS,
                     &r.shiftJISLength);
    Ref<NSString> back =
        CFStringCreateWithBytes(r.shiftJIS, r.shiftJISLength, kCFStringEncodingDOSJapanese, false);
    // A null result becomes a text that differs from the expected one, so a failed conversion
    // shows as a mismatch instead of a crash.
    r.utf8Back = back ? back->utf8() : "(none)";
    return r;
}

TEST(StatelessThreads, CipherBase64HexAndTextHelpersAgreeOnEveryThread) {
    // Set before any worker starts and unset after the last join, because changing the environment
    // while another thread reads it is a data race.
    setenv("BILLINGCODE_FIXED_KEY", "2b7e151628aed2a6abf7158809cf4f3c", 1);
    std::vector<Results> expected;
    for (int round = 0; round < kRounds; ++round) expected.push_back(work(round));
    // Checks the baseline itself; otherwise threads that all agreed on a wrong answer would pass.
    // Round 0 has replaced the leading '0' with 'A'.
    ASSERT_EQ(std::memcmp(expected[0].deciphered, "A123456789ABCDEFGHIJKLMNOPQRSTU", 31), 0);
    ASSERT_EQ(expected[0].utf8Back, "\xE8\xAB\x8B\xE6\xB1\x82 A1");

    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // expected is only read from here on, so the workers can share it.
            for (int round = 0; round < kRounds; ++round)
                if (!(work(round) == expected[round])) ++mismatches[t];
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    unsetenv("BILLINGCODE_FIXED_KEY");
}

// The clock the spool time reads. time() reads the kernel's coarse copy, a tick behind it, and
// would put a call just after a second turns after the moment it ended.
time_t clockNow() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

TEST(StatelessThreads, SpoolTimesMadeOnManyThreadsAtOnceAreEachTheMomentOfTheirCall) {
    const char* previous = std::getenv("TZ");
    // Copied because the setenv below may invalidate the pointer getenv returned; previous then
    // serves only to tell an unset TZ from an empty one.
    const std::string saved = previous ? previous : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::string> firstWrong(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const time_t before = clockNow();
                // If the call wrote nothing, this text would fail to parse and count as wrong.
                char text[32] = "unwritten";
                GetSpoolTime(text);
                const time_t after = clockNow();
                struct tm parsed {};
                const char* end = strptime(text, "%a, %d %b %Y %H:%M:%S +0000", &parsed);
                // The whole text must match, its literal +0000 included. Anything else gives -1,
                // which is earlier than before and so is counted.
                const time_t when = end && *end == '\0' ? timegm(&parsed) : -1;
                // A well-formed time such as "Tue, 05 Mar 2024 14:07:09 +0000" has 31 characters,
                // filling text[32] with its terminator. Both bounds are inclusive, since a call
                // often starts and ends within one second.
                if (std::strlen(text) != 31 || when < before || when > after) {
                    if (wrong[t]++ == 0) firstWrong[t] = text;
                }
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t << ", first: \"" << firstWrong[t] << "\"";
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Makes the C library take up the restored zone, so later tests in this process do not keep
    // UTC.
    tzset();
}

}  // namespace
