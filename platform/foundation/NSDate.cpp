// Dates: the present moment and formatting through ICU's date formatter.
#include "platform/foundation/NSDate.h"

#include <time.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace {

// Moments further than this from 1970 (about 146 billion years) are not handed to the C library:
// the conversion to time_t must not overflow.
constexpr double kMachineZoneLimit = 4.6e18;

// The machine's offset from UTC at `seconds`, in seconds east, as the C library computes it for
// the local time of that moment: TZ as it is now (tzset() each time, since localtime_r need not
// read it again), in any of its forms (a zone file, a POSIX rule, empty or unknown for UTC).
// None when the C library cannot place the moment.
std::optional<long> machineOffsetAt(double seconds) {
    const double whole = std::floor(seconds);
    if (!(whole > -kMachineZoneLimit && whole < kMachineZoneLimit)) return std::nullopt;
    const time_t moment = static_cast<time_t>(whole);
    tzset();
    struct tm local {};
    if (!localtime_r(&moment, &local)) return std::nullopt;
    return local.tm_gmtoff;
}

// The zone named `identifier`; an identifier that ICU does not know gives none.
std::unique_ptr<icu::TimeZone> timeZoneNamed(const std::string& identifier) {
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
    double milliseconds = date->timeIntervalSince1970() * 1000.0;
    std::unique_ptr<icu::TimeZone> zone;
    if (timeZone_.empty()) {
        // The machine's zone is the C library's, not ICU's: ICU cannot read a POSIX rule in TZ
        // ("CET-1CEST", "<+0330>-3:30") and keeps the zone it first detected. ICU is given the
        // C library's offset at this moment as a fixed zone, so the wall clock and the offset in
        // the text are the C library's own. ICU writes an offset's seconds, which %z never does:
        // the zone gets the offset cut to whole minutes and the moment is moved by the seconds
        // cut off, which leaves the wall clock where localtime_r has it.
        const std::optional<long> offset = machineOffsetAt(date->timeIntervalSince1970());
        if (!offset) return nullptr;
        const long wholeMinutes = *offset / 60 * 60;  // toward zero, as %z shows it
        milliseconds += static_cast<double>(*offset - wholeMinutes) * 1000.0;
        zone = std::make_unique<icu::SimpleTimeZone>(static_cast<int32_t>(wholeMinutes * 1000),
                                                     icu::UnicodeString(u"localtime"));
    } else {
        zone = timeZoneNamed(timeZone_);
        if (!zone) return nullptr;
    }

    UErrorCode status = U_ZERO_ERROR;
    // Gregorian whatever the locale's own calendar: the calendar adopts the zone.
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), locale, status);
    icu::SimpleDateFormat format(
        icu::UnicodeString(pattern_.data(), static_cast<int32_t>(pattern_.size())), locale,
        status);
    if (U_FAILURE(status)) return nullptr;
    format.adoptCalendar(calendar.release());

    icu::UnicodeString text;
    format.format(milliseconds, text);
    return NSString::fromUnits(
        std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length())));
}
