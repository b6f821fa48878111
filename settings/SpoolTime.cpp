// The spool time: the moment a job's billing codes are stored, as the record's key text.
//
// The codes are enciphered under its last 16 bytes, so its form must be the same on every machine:
// English names whatever the user's language, the machine's time zone as a numeric offset.
#include "billingcode/billingcode.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/TextEncoding.h"

namespace {

// The caller's buffer holds at least this many bytes; the text has 31 characters and its zero.
constexpr CFIndex kSpoolTimeBufferSize = 32;

}  // namespace

extern "C" {

BC_EXPORT void GetSpoolTime(char* text) {
    if (!text) return;
    auto formatter = makeRef<NSDateFormatter>();
    formatter->setLocale("en_US");
    formatter->setDateFormat(u"EEE, dd MMM yyyy HH:mm:ss ZZZ");
    Ref<NSString> spoolTime = formatter->stringFromDate(NSDate::date().get());
    // A text that is not ASCII or does not fit leaves the empty text behind.
    if (!CFStringGetCString(spoolTime.get(), text, kSpoolTimeBufferSize, kCFStringEncodingASCII))
        text[0] = '\0';
}

}  // extern "C"
