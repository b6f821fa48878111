// The spool time: the moment a job's billing codes are stored, as the record's key text.
//
// The codes are enciphered under its last 16 bytes, so its form must be the same on every machine:
// English names whatever the user's language, the machine's time zone as a numeric offset.
#include <cstddef>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include "billingcode/billingcode.h"
#include "platform/foundation/NSDate.h"

namespace {

// The caller's buffer holds at least this many bytes; the text has 31 characters and its zero.
constexpr std::size_t kSpoolTimeBufferSize = 32;

}  // namespace

extern "C" {

BC_EXPORT void GetSpoolTime(char* text) {
    if (!text) return;
    // One formatter for the process, made at the first call (it reads its pattern once) and never
    // destroyed, so that no thread finds it gone while the process exits; threads take turns with
    // it. (A formatter per thread had each thread's first call register its destructor with the
    // C++ runtime, which took longer than writing the text.)
    static std::mutex turns;
    static NSDateFormatter* const formatter = [] {
        Ref<NSDateFormatter> made = makeRef<NSDateFormatter>();
        made->setLocale("en_US");
        made->setDateFormat(u"EEE, dd MMM yyyy HH:mm:ss ZZZ");
        return made.leak();
    }();
    // The text in units, without a string object: the formatter writes it in place.
    char16_t units[kSpoolTimeBufferSize - 1];
    std::optional<std::size_t> length;
    {
        const std::lock_guard<std::mutex> turn(turns);
        length = formatter->unitsFromTimeInterval(NSDate::currentTimeIntervalSince1970(), units,
                                                  std::size(units));
    }
    // A text that is not ASCII or does not fit leaves the empty text behind. The units are ASCII
    // bytes themselves: no converter is needed.
    text[0] = '\0';
    if (!length) return;
    char16_t all = 0;  // every unit's bits: a unit of 0x80 or more shows in it
    for (std::size_t i = 0; i < *length; ++i) {
        all |= units[i];
        text[i] = static_cast<char>(units[i]);
    }
    text[all < 0x80 ? *length : 0] = '\0';
}

}  // extern "C"
