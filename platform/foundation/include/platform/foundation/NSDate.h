// Dates and their formatting with a fixed locale and a pattern, in the pattern language of ICU's
// date formatter (the host platform's own). English patterns of numeric fields and names in the
// machine's zone are written here directly; ICU's formatter writes the others.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSString.h"

// A moment, as seconds since 1970-01-01 00:00:00 UTC.
class NSDate : public Object {
public:
    explicit NSDate(double secondsSince1970) : seconds_(secondsSince1970) {}
    // The present moment.
    [[nodiscard]] static Ref<NSDate> date();
    // The present moment's seconds since 1970, without an object.
    [[nodiscard]] static double currentTimeIntervalSince1970() noexcept;
    [[nodiscard]] static Ref<NSDate> dateWithTimeIntervalSince1970(double seconds) {
        return makeRef<NSDate>(seconds);
    }
    [[nodiscard]] double timeIntervalSince1970() const noexcept { return seconds_; }

private:
    double seconds_;
};

// A formatter is made once and used for many dates: it keeps its reading of the pattern, or ICU's
// formatter, for its locale, pattern and zone until one of them changes. One thread at a time.
//
// Written directly, with the same text as ICU's formatter gives: the locales "en", "en_US" and
// "en_US_POSIX", the machine's zone, dates from 1583 on, and patterns made of the fields E, EE,
// EEE (Mon), EEEE (Monday), d, dd, M, MM, MMM (Jan), MMMM (January), y, yyyy, H, HH, m, mm, s,
// ss, Z, ZZ, ZZZ (+0100), quoted text ('at', '' for a quote) and characters that are no letters.
class NSDateFormatter : public Object {
public:
    NSDateFormatter();
    ~NSDateFormatter() override;
    // The locale by identifier ("en_US"); the default is the user's.
    void setLocale(std::string identifier) {
        locale_ = std::move(identifier);
        changed();
    }
    void setDateFormat(std::u16string pattern) {
        pattern_ = std::move(pattern);
        changed();
    }
    // The time zone by identifier ("America/New_York"); the default, an empty identifier, is the
    // machine's zone as the C library has it (localtime_r) for TZ at the time of formatting, in
    // any form TZ takes: the wall clock and the offset are the C library's for that moment, the
    // offset in whole minutes as strftime's %z shows it.
    void setTimeZone(std::string identifier) {
        timeZone_ = std::move(identifier);
        changed();
    }
    // Every date through ICU's formatter, for comparing the two (the default is false).
    void setAlwaysThroughICU(bool always) {
        alwaysThroughICU_ = always;
        changed();
    }

    // The date formatted with the pattern, locale, the Gregorian calendar and the time zone; none
    // when the date is absent, the formatter cannot be made, or the C library cannot place the
    // date in the machine's zone.
    [[nodiscard]] Ref<NSString> stringFromDate(const NSDate* date) const;
    // The text stringFromDate gives for the moment `secondsSince1970`, written into `units`
    // (room for `capacity` units, no zero after them): its length; none when stringFromDate
    // gives none or the text is longer than `capacity`. A text written directly is made without
    // allocating anything, not even a date object.
    [[nodiscard]] std::optional<std::size_t> unitsFromTimeInterval(double secondsSince1970,
                                                                   char16_t* units,
                                                                   std::size_t capacity) const;

private:
    struct Prepared;  // ICU's formatter, made at the first use after a change
    struct PreparedDeleter {
        void operator()(Prepared* prepared) const noexcept;
    };
    struct Pieces;  // the pattern's fields and texts, when they are written directly
    struct PiecesDeleter {
        void operator()(Pieces* pieces) const noexcept;
    };
    void changed() noexcept {
        prepared_.reset();
        pieces_.reset();
        piecesRead_ = false;
    }
    [[nodiscard]] Ref<NSString> writtenDirectly(const Pieces& pieces, double seconds) const;
    // The pattern's pieces when it is written directly (read at the first use after a change).
    [[nodiscard]] const Pieces* directPieces() const;

    std::string locale_;
    std::u16string pattern_;
    std::string timeZone_;
    bool alwaysThroughICU_ = false;
    mutable std::unique_ptr<Prepared, PreparedDeleter> prepared_;
    mutable std::unique_ptr<Pieces, PiecesDeleter> pieces_;  // none: through ICU
    mutable bool piecesRead_ = false;  // whether the pattern was read since the last change
};
