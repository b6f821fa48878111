// Dates: the present moment and formatting through ICU's date formatter.
#include "platform/foundation/NSDate.h"

#include <chrono>
#include <cmath>
#include <memory>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace {

// The zone named `identifier`, or the machine's zone when it is empty. ICU keeps its own default
// zone from the first time it is asked, so the machine's zone is detected afresh on each call:
// that follows TZ as it is now. An identifier that ICU does not know gives none.
std::unique_ptr<icu::TimeZone> timeZoneNamed(const std::string& identifier) {
    if (identifier.empty())
        return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
    if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
    return zone;
}

}  // namespace

Ref<NSDate> NSDate::date() {
    using Seconds = std::chrono::duration<double>;
    return dateWithTimeIntervalSince1970(
        std::chrono::duration_cast<Seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

Ref<NSString> NSDateFormatter::stringFromDate(const NSDate* date) const {
    if (!date || !std::isfinite(date->timeIntervalSince1970())) return nullptr;
    const icu::Locale locale =
        locale_.empty() ? icu::Locale::getDefault() : icu::Locale::createFromName(locale_.c_str());
    if (locale.isBogus()) return nullptr;
    std::unique_ptr<icu::TimeZone> zone = timeZoneNamed(timeZone_);
    if (!zone) return nullptr;

    UErrorCode status = U_ZERO_ERROR;
    // Gregorian whatever the locale's own calendar: the calendar adopts the zone.
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), locale, status);
    icu::SimpleDateFormat format(
        icu::UnicodeString(pattern_.data(), static_cast<int32_t>(pattern_.size())), locale,
        status);
    if (U_FAILURE(status)) return nullptr;
    format.adoptCalendar(calendar.release());

    icu::UnicodeString text;
    format.format(date->timeIntervalSince1970() * 1000.0, text);
    return NSString::fromUnits(
        std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length())));
}
