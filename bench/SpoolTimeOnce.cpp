// A fresh process that makes one spool time, as a job's first store does: GetSpoolTime ("spool"),
// or the same text from the C library in the C locale ("strftime": tzset, localtime_r and
// strftime_l). Prints the nanoseconds that took and the text.
#include <locale.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "billingcode/billingcode.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const bool spool = std::strcmp(argv[1], "spool") == 0;
    if (!spool && std::strcmp(argv[1], "strftime") != 0) return 2;
    char text[64] = {};
    const auto start = std::chrono::steady_clock::now();
    if (spool) {
        GetSpoolTime(text);
    } else {
        const time_t now = time(nullptr);
        tzset();
        struct tm local {};
        locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        if (!c || !localtime_r(&now, &local) ||
            strftime_l(text, sizeof text, "%a, %d %b %Y %H:%M:%S %z", &local, c) == 0)
            return 1;
        freelocale(c);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (std::strlen(text) != 31) return 1;
    std::printf("%lld %s\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()),
                text);
    std::fflush(stdout);
    _exit(0);
}
