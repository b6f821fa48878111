// Dates: the present moment, and formatting: English patterns of numbers and names written here
// from the C library's local time, everything else through ICU's date formatter.
#include "platform/foundation/NSDate.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

// The spool time's path, first call and every call, kept together in the library's hot
// text: a first call in a process then touches one page of it rather than one per function.
#define BC_HOT [[gnu::hot]]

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

// ---- patterns written directly ----------------------------------------------------------------

// The fields written directly, each with the width of its pattern letters.
enum class Field : std::uint8_t {
    text,          // quoted text or characters that are no letters
    weekdayShort,  // E, EE, EEE: Mon
    weekdayLong,   // EEEE: Monday
    day,           // d: 5; dd: 05
    month,         // M: 3; MM: 03
    monthShort,    // MMM: Mar
    monthLong,     // MMMM: March
    year,          // y: 2024; yyyy: at least four digits
    hour,          // H: 0 to 23; HH: two digits
    minute,
    second,
    zone,  // Z, ZZ, ZZZ: +0100, -0330
};

struct Piece {
    Field field;
    std::uint8_t digits = 0;       // the least number of digits of a number
    std::uint32_t textStart = 0;   // Field::text's text: where it begins in the pattern's texts
    std::uint32_t textLength = 0;  // and its units
};

// A pattern read: its fields in order, and the texts between them one after the other (a text
// piece's units are texts[textStart, textStart + textLength)).
struct ReadPattern {
    std::vector<Piece> pieces;
    std::u16string texts;
    std::size_t longest = 0;  // the most units a text of the pattern can have
};

// The most units `piece` writes: a number's digits as many as its type may have (20 for the year,
// 10 for the other numbers, whatever the C library's fields hold), a zone's sign and digits.
std::size_t longestOf(const Piece& piece) {
    switch (piece.field) {
    case Field::text:
        return piece.textLength;
    case Field::weekdayShort:
    case Field::monthShort:
        return 3;
    case Field::weekdayLong:
    case Field::monthLong:
        return sizeof "September" - 1;
    case Field::year:
        return 20;
    case Field::zone:
        return 1 + 20;
    default:
        return 10;
    }
}

// The locales whose names are written directly: their names and numbers are ICU's English ones.
BC_HOT bool writesEnglishDirectly(const std::string& locale) {
    return locale == "en_US" || locale == "en_US_POSIX" || locale == "en";
}

bool isPatternLetter(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

// The field of `count` letters `letter`; none for a field left to ICU.
std::optional<Piece> fieldOf(char16_t letter, std::size_t count) {
    auto number = [&](Field field, std::size_t most) -> std::optional<Piece> {
        if (count > most) return std::nullopt;
        return Piece{field, static_cast<std::uint8_t>(count)};
    };
    switch (letter) {
    case u'E':
        if (count <= 3) return Piece{Field::weekdayShort, 0};
        if (count == 4) return Piece{Field::weekdayLong, 0};
        return std::nullopt;
    case u'M':
        if (count == 3) return Piece{Field::monthShort, 0};
        if (count == 4) return Piece{Field::monthLong, 0};
        return number(Field::month, 2);
    case u'y':  // yy (the last two digits) and yyy are left to ICU
        if (count == 1 || count == 4) return Piece{Field::year, static_cast<std::uint8_t>(count)};
        return std::nullopt;
    case u'd':
        return number(Field::day, 2);
    case u'H':
        return number(Field::hour, 2);
    case u'm':
        return number(Field::minute, 2);
    case u's':
        return number(Field::second, 2);
    case u'Z':
        if (count <= 3) return Piece{Field::zone, 0};
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// The pieces of `pattern`; none when a field is left to ICU or a quote is not closed. A pattern
// has at most as many pieces and text units as units: both are reserved at once.
BC_HOT std::optional<ReadPattern> piecesOf(const std::u16string& pattern) {
    if (pattern.size() > UINT32_MAX) return std::nullopt;  // texts are placed by 32-bit numbers
    ReadPattern read;
    read.pieces.reserve(pattern.size());
    read.texts.reserve(pattern.size());
    std::vector<Piece>& pieces = read.pieces;
    auto addText = [&](std::u16string_view text) {
        if (pieces.empty() || pieces.back().field != Field::text)
            pieces.push_back({Field::text, 0, static_cast<std::uint32_t>(read.texts.size())});
        read.texts += text;
        pieces.back().textLength += static_cast<std::uint32_t>(text.size());
    };
    for (std::size_t i = 0; i < pattern.size();) {
        const char16_t unit = pattern[i];
        if (unit == u'\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {  // '' outside quotes
                addText(u"'");
                i += 2;
                continue;
            }
            std::u16string quoted;
            bool closed = false;
            for (++i; i < pattern.size();) {
                if (pattern[i] != u'\'') {
                    quoted += pattern[i++];
                } else if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                    quoted += u'\'';
                    i += 2;
                } else {
                    ++i;
                    closed = true;
                    break;
                }
            }
            if (!closed) return std::nullopt;
            addText(quoted);
        } else if (isPatternLetter(unit)) {
            std::size_t count = 1;
            while (i + count < pattern.size() && pattern[i + count] == unit) ++count;
            std::optional<Piece> piece = fieldOf(unit, count);
            if (!piece) return std::nullopt;
            pieces.push_back(std::move(*piece));
            i += count;
        } else {
            addText(std::u16string_view(&pattern[i], 1));
            ++i;
        }
    }
    for (const Piece& piece : read.pieces) read.longest += longestOf(piece);
    return read;
}

constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

// Writing numbers and English names, for both writers below (`Out` gives add(char16_t) and
// add(std::u16string_view)).
template <class Out>
class Digits {
public:
    void addASCII(const char* ascii, std::size_t most) {
        for (std::size_t i = 0; ascii[i] && i < most; ++i)
            out().add(static_cast<char16_t>(ascii[i]));
    }
    // `value` in decimal, with at least `digits` digits. The fields of a date have one to four
    // digits: those are written without a loop.
    void addNumber(unsigned long long value, int digits) {
        auto digit = [](unsigned long long d) { return static_cast<char16_t>(u'0' + d); };
        if (value < 10 && digits <= 1) return out().add(digit(value));
        if (value < 100 && digits <= 2) {
            out().add(digit(value / 10));
            return out().add(digit(value % 10));
        }
        if (value >= 1000 && value < 10000 && digits <= 4) {
            out().add(digit(value / 1000));
            out().add(digit(value / 100 % 10));
            out().add(digit(value / 10 % 10));
            return out().add(digit(value % 10));
        }
        char16_t buffer[24];
        std::size_t count = 0;
        do {
            buffer[std::size(buffer) - 1 - count++] = digit(value % 10);
            value /= 10;
        } while (value);
        while (count < static_cast<std::size_t>(digits) && count < std::size(buffer))
            buffer[std::size(buffer) - 1 - count++] = u'0';
        out().add(std::u16string_view(buffer + std::size(buffer) - count, count));
    }

private:
    Out& out() { return static_cast<Out&>(*this); }
};

// The most units a text written in place holds: every English date pattern in use fits.
constexpr std::size_t kInPlaceUnits = 128;

// The text being written in place, for a pattern whose longest text fits (ReadPattern::longest):
// no write needs checking.
class InPlaceWriter : public Digits<InPlaceWriter> {
public:
    void add(char16_t unit) { units_[count_++] = unit; }
    void add(std::u16string_view text) {
        std::copy(text.begin(), text.end(), units_ + count_);
        count_ += text.size();
    }
    [[nodiscard]] std::u16string text() && { return std::u16string(units_, count_); }
    [[nodiscard]] std::u16string_view view() const { return {units_, count_}; }

private:
    char16_t units_[kInPlaceUnits];
    std::size_t count_ = 0;
};

// The text being written: in place up to kInPlaceUnits units, then in a string.
class Writer : public Digits<Writer> {
public:
    void add(char16_t unit) {
        if (count_ < kInPlaceUnits)
            units_[count_++] = unit;
        else
            spill(std::u16string_view(&unit, 1));
    }
    void add(std::u16string_view text) {
        if (count_ + text.size() <= kInPlaceUnits) {
            std::copy(text.begin(), text.end(), units_ + count_);
            count_ += text.size();
        } else {
            spill(text);
        }
    }
    [[nodiscard]] std::u16string text() && {
        if (spilled_.empty()) return std::u16string(units_, count_);
        return std::move(spilled_);
    }

private:
    void spill(std::u16string_view text) {
        if (spilled_.empty()) spilled_.assign(units_, count_);
        spilled_ += text;
        count_ = kInPlaceUnits + 1;  // from now on, everything goes to the string
    }
    char16_t units_[kInPlaceUnits];
    std::size_t count_ = 0;
    std::u16string spilled_;
};

// Dates before this year are left to ICU, whose calendar is Julian before October 1582.
constexpr long long kFirstGregorianYear = 1583;

// The text of the pieces of `read` for the local time `local` of year `year`, into `text`.
template <class Out>
BC_HOT void writeFields(const ReadPattern& read, const struct tm& local, long long year,
                        Out& text) {
    const std::u16string_view texts = read.texts;
    for (const Piece& piece : read.pieces) {
        switch (piece.field) {
        case Field::text:
            text.add(texts.substr(piece.textStart, piece.textLength));
            break;
        case Field::weekdayShort:
            text.addASCII(kWeekdays[local.tm_wday], 3);
            break;
        case Field::weekdayLong:
            text.addASCII(kWeekdays[local.tm_wday], sizeof "Wednesday");
            break;
        case Field::day:
            text.addNumber(static_cast<unsigned>(local.tm_mday), piece.digits);
            break;
        case Field::month:
            text.addNumber(static_cast<unsigned>(local.tm_mon + 1), piece.digits);
            break;
        case Field::monthShort:
            text.addASCII(kMonths[local.tm_mon], 3);
            break;
        case Field::monthLong:
            text.addASCII(kMonths[local.tm_mon], sizeof "September");
            break;
        case Field::year:
            text.addNumber(static_cast<unsigned long long>(year), piece.digits);
            break;
        case Field::hour:
            text.addNumber(static_cast<unsigned>(local.tm_hour), piece.digits);
            break;
        case Field::minute:
            text.addNumber(static_cast<unsigned>(local.tm_min), piece.digits);
            break;
        case Field::second:
            text.addNumber(static_cast<unsigned>(local.tm_sec), piece.digits);
            break;
        case Field::zone: {
            const long minutes = local.tm_gmtoff / 60;  // toward zero, as %z shows it
            const unsigned long magnitude = static_cast<unsigned long>(std::labs(minutes));
            text.add(minutes < 0 ? u'-' : u'+');
            text.addNumber(magnitude / 60 * 100 + magnitude % 60, 4);
            break;
        }
        }
    }
}

// The local time of `seconds` as the C library has it for TZ as it is now, and its year; false
// when the C library cannot place it or the date is left to ICU.
BC_HOT bool directLocalTime(double seconds, struct tm* local, long long* year) {
    const double whole = std::floor(seconds);
    if (!(whole > -kMachineZoneLimit && whole < kMachineZoneLimit)) return false;
    const time_t moment = static_cast<time_t>(whole);
    tzset();
    if (!localtime_r(&moment, local)) return false;
    *year = static_cast<long long>(local->tm_year) + 1900;
    // A leap second (a "right/" zone) is left to ICU, which has none.
    return *year >= kFirstGregorianYear && local->tm_sec <= 59 && local->tm_wday >= 0 &&
           local->tm_wday <= 6 && local->tm_mon >= 0 && local->tm_mon <= 11;
}

}  // namespace

BC_HOT double NSDate::currentTimeIntervalSince1970() noexcept {
    using Seconds = std::chrono::duration<double>;
    return std::chrono::duration_cast<Seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Ref<NSDate> NSDate::date() { return dateWithTimeIntervalSince1970(currentTimeIntervalSince1970()); }

struct NSDateFormatter::Prepared {
    icu::SimpleDateFormat format;
    icu::SimpleTimeZone* machineZone =
        nullptr;  // owned by the format's calendar; none for a named zone
};

void NSDateFormatter::PreparedDeleter::operator()(Prepared* prepared) const noexcept {
    delete prepared;
}

struct NSDateFormatter::Pieces {
    ReadPattern read;
};

void NSDateFormatter::PiecesDeleter::operator()(Pieces* pieces) const noexcept { delete pieces; }

// The date as the pieces say, from the C library's local time for TZ as it is now; none when the
// C library cannot place it or the date is left to ICU.
Ref<NSString> NSDateFormatter::writtenDirectly(const Pieces& pieces, double seconds) const {
    struct tm local {};
    long long year = 0;
    if (!directLocalTime(seconds, &local, &year)) return nullptr;
    // A text that surely fits is written in place without checks.
    if (pieces.read.longest <= kInPlaceUnits) {
        InPlaceWriter text;
        writeFields(pieces.read, local, year, text);
        return NSString::fromUnits(std::move(text).text());
    }
    Writer text;
    writeFields(pieces.read, local, year, text);
    return NSString::fromUnits(std::move(text).text());
}

NSDateFormatter::NSDateFormatter() = default;
NSDateFormatter::~NSDateFormatter() = default;

BC_HOT const NSDateFormatter::Pieces* NSDateFormatter::directPieces() const {
    if (!piecesRead_) {
        piecesRead_ = true;
        if (!alwaysThroughICU_ && timeZone_.empty() && writesEnglishDirectly(locale_)) {
            if (std::optional<ReadPattern> pieces = piecesOf(pattern_))
                pieces_.reset(new Pieces{std::move(*pieces)});
        }
    }
    return pieces_.get();
}

BC_HOT std::optional<std::size_t> NSDateFormatter::unitsFromTimeInterval(
    double secondsSince1970, char16_t* units, std::size_t capacity) const {
    if (!std::isfinite(secondsSince1970)) return std::nullopt;
    if (const Pieces* pieces = directPieces(); pieces && pieces->read.longest <= kInPlaceUnits) {
        struct tm local {};
        long long year = 0;
        if (directLocalTime(secondsSince1970, &local, &year)) {
            InPlaceWriter text;
            writeFields(pieces->read, local, year, text);
            const std::u16string_view written = text.view();
            if (written.size() > capacity) return std::nullopt;
            std::copy(written.begin(), written.end(), units);
            return written.size();
        }
    }
    const Ref<NSString> text =
        stringFromDate(NSDate::dateWithTimeIntervalSince1970(secondsSince1970).get());
    if (!text || text->length() > capacity) return std::nullopt;
    std::copy(text->units().begin(), text->units().end(), units);
    return text->length();
}

Ref<NSString> NSDateFormatter::stringFromDate(const NSDate* date) const {
    if (!date || !std::isfinite(date->timeIntervalSince1970())) return nullptr;
    if (const Pieces* pieces = directPieces()) {
        if (Ref<NSString> text = writtenDirectly(*pieces, date->timeIntervalSince1970()))
            return text;
    }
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
        static_cast<icu::SimpleTimeZone*>(zone)->setRawOffset(
            static_cast<int32_t>(wholeMinutes * 1000));
    }

    icu::UnicodeString text;
    prepared_->format.format(milliseconds, text);
    return NSString::fromUnits(
        std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length())));
}
