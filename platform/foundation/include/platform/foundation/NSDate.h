// Dates and their formatting with a fixed locale and a pattern (ICU's date formatter, which takes
// the same pattern language as the host platform's).
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSString.h"

// A moment, as seconds since 1970-01-01 00:00:00 UTC.
class NSDate : public Object {
public:
    explicit NSDate(double secondsSince1970) : seconds_(secondsSince1970) {}
    // The present moment.
    [[nodiscard]] static Ref<NSDate> date();
    [[nodiscard]] static Ref<NSDate> dateWithTimeIntervalSince1970(double seconds) {
        return makeRef<NSDate>(seconds);
    }
    [[nodiscard]] double timeIntervalSince1970() const noexcept { return seconds_; }

private:
    double seconds_;
};

// A formatter is made once and used for many dates: it keeps ICU's formatter for its locale,
// pattern and zone until one of them changes. One thread at a time.
class NSDateFormatter : public Object {
public:
    NSDateFormatter();
    ~NSDateFormatter() override;
    // The locale by identifier ("en_US"); the default is the user's.
    void setLocale(std::string identifier) {
        locale_ = std::move(identifier);
        prepared_.reset();
    }
    void setDateFormat(std::u16string pattern) {
        pattern_ = std::move(pattern);
        prepared_.reset();
    }
    // The time zone by identifier ("America/New_York"); the default, an empty identifier, is the
    // machine's zone as the C library has it (localtime_r) for TZ at the time of formatting, in
    // any form TZ takes: the wall clock and the offset are the C library's for that moment, the
    // offset in whole minutes as strftime's %z shows it.
    void setTimeZone(std::string identifier) {
        timeZone_ = std::move(identifier);
        prepared_.reset();
    }

    // The date formatted with the pattern, locale, the Gregorian calendar and the time zone; none
    // when the date is absent, the formatter cannot be made, or the C library cannot place the
    // date in the machine's zone.
    [[nodiscard]] Ref<NSString> stringFromDate(const NSDate* date) const;

private:
    struct Prepared;  // ICU's formatter, made at the first use after a change
    struct PreparedDeleter {
        void operator()(Prepared* prepared) const noexcept;
    };

    std::string locale_;
    std::u16string pattern_;
    std::string timeZone_;
    mutable std::unique_ptr<Prepared, PreparedDeleter> prepared_;
};
