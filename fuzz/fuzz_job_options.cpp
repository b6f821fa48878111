// The backend's reading of its options argument against libcups's cupsParseOptions, on any text:
// both find the same number of options, and each option libcups finds reads the same through
// the backend's reader, under its own name and under that name in other ASCII case.
#include <cups/cups.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "queue/JobOptions.h"

namespace {

// cupsParseOptions shifts its copy of the text at each quote and backslash (quadratic); a few
// kilobytes reach every path.
constexpr std::size_t kMaxInput = 4096;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

std::string otherCase(const char* name) {
    std::string changed(name);
    for (char& c : changed)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return changed;
}

}  // namespace

// libcups's string pool loses a value when cupsAddOption replaces one name of the print quality
// by the other: its leak, not the reader's, which the leak checker still watches.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcups.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);  // read to its first NUL

    cups_option_t* theirs = nullptr;
    const int count = cupsParseOptions(text.c_str(), 0, &theirs);
    const queue::JobOptions ours(text.c_str());
    check(ours.size() == count);
    for (int i = 0; i < count; ++i) {
        const char* found = ours.find(theirs[i].name);
        check(found != nullptr && std::string(found) == theirs[i].value);
        const char* again = ours.find(otherCase(theirs[i].name));
        check(again == found);
    }
    cupsFreeOptions(count, theirs);
    return 0;
}
