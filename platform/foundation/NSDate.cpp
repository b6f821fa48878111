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

struct NSDateFormatter::Prepared {
    icu::SimpleDateFormat format;
    icu::SimpleTimeZone* machineZone = nullptr;  // owned by the format's calendar; none for a named zone
};

void NSDateFormatter::PreparedDeleter::operator()(Prepared* prepared) const noexcept {
    delete prepared;
}

NSDateFormatter::NSDateFormatter() = default;
NSDateFormatter::~NSDateFormatter() = default;

Ref<NSString> NSDateFormatter::stringFromDate(const NSDate* date) const {
    if (!date || !std::isfinite(date->timeIntervalSince1970())) return nullptr;
    double milliseconds = date->timeIntervalSince1970() * 1000.0;
    // The machine's zone is the C library's, not ICU's: ICU cannot read a POSIX rule in TZ
    // ("CET-1CEST", "<+0330>-3:30") and keeps the zone it first detected. ICU is given the C
    // library's offset at this moment as a fixed zone, so the wall clock and the offset in the
    // text are the C library's own. ICU writes an offset's seconds, which %z never does: the
    // zone gets the offset cut to whole minutes and the moment is moved by the seconds cut off,
    // which leaves the wall clock where localtime_r has it.
    long wholeMinutes = 0;
    if (timeZone_.empty()) {
        const std::optional<long> offset = machineOffsetAt(date->timeIntervalSince1970());
        if (!offset) return nullptr;
        wholeMinutes = *offset / 60 * 60;  // toward zero, as %z shows it
        milliseconds += static_cast<double>(*offset - wholeMinutes) * 1000.0;
    }

    if (!prepared_) {
        const icu::Locale locale = locale_.empty() ? icu::Locale::getDefault()
                                                   : icu::Locale::createFromName(locale_.c_str());
        if (locale.isBogus()) return nullptr;
        std::unique_ptr<icu::TimeZone> zone;
        icu::SimpleTimeZone* machineZone = nullptr;
        if (timeZone_.empty()) {
            auto fixed = std::make_unique<icu::SimpleTimeZone>(0, icu::UnicodeString(u"localtime"));
            machineZone = fixed.get();
            zone = std::move(fixed);
        } else {
            zone = timeZoneNamed(timeZone_);
            if (!zone) return nullptr;
        }
        UErrorCode status = U_ZERO_ERROR;
        // Gregorian whatever the locale's own calendar: the calendar adopts the zone.
        auto calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), locale, status);
        auto prepared = std::unique_ptr<Prepared, PreparedDeleter>(new Prepared{
            icu::SimpleDateFormat(
                icu::UnicodeString(pattern_.data(), static_cast<int32_t>(pattern_.size())), locale,
                status),
            machineZone});
        if (U_FAILURE(status)) return nullptr;
        prepared->format.adoptCalendar(calendar.release());
        prepared_ = std::move(prepared);
    }
    if (prepared_->machineZone) {
        // The calendar's own copy of the zone is the one that counts.
        auto* zone = const_cast<icu::TimeZone*>(&prepared_->format.getCalendar()->getTimeZone());
        static_cast<icu::SimpleTimeZone*>(zone)->setRawOffset(static_cast<int32_t>(wholeMinutes * 1000));
    }

    icu::UnicodeString text;
    prepared_->format.format(milliseconds, text);
    return NSString::fromUnits(
        std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length())));
}
