// Localized strings: the user's languages, the strings tables (JSON files read with a handler
// that accepts nothing but one flat object of strings) and NSBundle's look-ups through them.
#include "platform/bundle/LocalizedStrings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/bundle/NSBundle.h"
#include "platform/foundation/Diagnostics.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PlatformSettings.h"

namespace {

// The name without ".codeset" and "@modifier".
std::string_view baseName(std::string_view name) {
    return name.substr(0, std::min(name.find('.'), name.find('@')));
}

// The normalized names of a colon-separated list, in order, those that survive only.
std::vector<std::string> normalizedList(std::string_view list) {
    std::vector<std::string> languages;
    for (std::string_view part : colonList(list))
        if (std::string language = normalizedLanguage(part); !language.empty())
            languages.push_back(std::move(language));
    return languages;
}

// Whether `name` can be a table's directory name: one path component that is not "." or "..".
bool isTableName(std::string_view name) {
    return !name.empty() && name.front() != '.' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '.';
           });
}

// Walks the bytes of a table for the JSON parser and counts those it has taken, so a refusal
// can say where the parse stopped.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* at, std::size_t* taken) : at_(at), taken_(taken) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        ++at_;
        ++*taken_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(const CountingIterator& a, const CountingIterator& b) {
        return a.at_ == b.at_;
    }

private:
    const char* at_;
    std::size_t* taken_;  // not owned: the count of the parse that walks this iterator
};

// The parser's events for one table. Anything but a single object of strings is refused at the
// event that shows it (returning false stops the parse there), so no nested value is ever read
// past its first bracket and nothing but the table itself is built.
class TableReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit TableReader(const std::size_t* taken) : taken_(taken) {}

    [[nodiscard]] StringsTable& table() { return table_; }
    [[nodiscard]] const std::string& reason() const { return reason_; }

    bool start_object(std::size_t) override {
        if (state_ != State::kBefore) return refuse();
        state_ = State::kInside;
        return true;
    }
    bool key(string_t& key) override {
        // A key given twice has no one translation; the table is refused rather than one of
        // them chosen silently.
        if (table_.find(key) != table_.end()) return refuse("a key repeated");
        key_ = std::move(key);
        return true;
    }
    bool string(string_t& value) override {
        if (state_ != State::kInside) return refuse();
        table_.insert_or_assign(std::move(key_), utf16FromUTF8(value));
        return true;
    }
    bool end_object() override {
        state_ = State::kAfter;
        return true;
    }

    bool null() override { return refuse(); }
    bool boolean(bool) override { return refuse(); }
    bool number_integer(number_integer_t) override { return refuse(); }
    bool number_unsigned(number_unsigned_t) override { return refuse(); }
    bool number_float(number_float_t, const string_t&) override { return refuse(); }
    bool binary(binary_t&) override { return refuse(); }
    bool start_array(std::size_t) override { return refuse(); }
    bool end_array() override { return refuse(); }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::json::exception& error) override {
        reason_ = "not valid JSON at byte " + std::to_string(*taken_);
        // The parser's own words, without its prefix and without the text it last read (which
        // can be long and need not be printable).
        std::string_view words = error.what();
        if (std::size_t at = words.find("column "); at != words.npos)
            if (std::size_t colon = words.find(": ", at); colon != words.npos)
                words.remove_prefix(colon + 2);
        words = words.substr(0, std::min<std::size_t>(words.find("; last read"), 160));
        if (!words.empty()) {
            reason_ += " (";
            for (char c : words) reason_ += c >= ' ' && c <= '~' ? c : '?';
            reason_ += ')';
        }
        return false;
    }

private:
    enum class State { kBefore, kInside, kAfter };

    bool refuse(const char* what = "not a JSON object of strings") {
        reason_ = std::string(what) + " at byte " + std::to_string(*taken_);
        return false;
    }

    const std::size_t* taken_;  // not owned: the bytes the parser has taken so far
    State state_ = State::kBefore;
    std::string key_;  // the key whose value comes next
    StringsTable table_;
    std::string reason_;
};

}  // namespace

Result<StringsTable> parseStringsTable(std::string_view bytes) {
    if (bytes.size() > kMaxStringsTableSize)
        return Failure{"larger than " + std::to_string(kMaxStringsTableSize) + " bytes"};
    try {
        std::size_t taken = 0;
        TableReader reader(&taken);
        const char* data = bytes.data();
        if (!nlohmann::json::sax_parse(CountingIterator(data, &taken),
                                       CountingIterator(data + bytes.size(), &taken), &reader))
            return Failure{reader.reason()};
        return std::move(reader.table());
    } catch (const std::exception&) {
        // Only allocation can throw here: the handler reports every other failure.
        return Failure{"out of memory"};
    }
}

std::string normalizedLanguage(std::string_view name) {
    std::string language(baseName(name));
    if (language == "C" || language == "POSIX") return {};
    std::replace(language.begin(), language.end(), '-', '_');
    bool plain = std::all_of(language.begin(), language.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
    return plain ? language : std::string();
}

void appendWithParents(std::vector<std::string>& languages, const std::string& language) {
    for (std::string name = language; !name.empty();) {
        if (std::find(languages.begin(), languages.end(), name) == languages.end())
            languages.push_back(name);
        std::size_t cut = name.rfind('_');
        name.resize(cut == name.npos ? 0 : cut);
    }
}

std::vector<std::string> userLanguages() {
    if (auto list = platformSetting("PDE_LANGUAGES")) return normalizedList(*list);

    std::optional<std::string> locale;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if ((locale = platformSetting(variable))) break;
    // Like gettext: without a locale the process is in the C locale, and in the C locale
    // messages stay untranslated whatever LANGUAGE says.
    if (!locale) return {};
    std::string_view base = baseName(*locale);
    if (base == "C" || base == "POSIX") return {};
    if (auto list = platformSetting("LANGUAGE")) return normalizedList(*list);
    return normalizedList(*locale);
}

StringsTables::StringsTables(std::filesystem::path directory) : directory_(std::move(directory)) {}

StringsTables::~StringsTables() = default;

Result<const StringsTable*> StringsTables::open(const std::string& table,
                                                const std::string& language) {
    auto [slot, isNew] = opened_.try_emplace({table, language});
    if (!isNew) return slot->second ? &*slot->second : nullptr;

    // Until it is read, the slot says "none", which is what a later look-up gets when this one
    // finds no file or refuses it.
    const std::filesystem::path path = directory_ / table / (language + ".json");
    auto refused = [&path](const std::string& reason) {
        return Failure{"strings table " + path.string() + " refused: " + reason};
    };
    Result<std::string> bytes = readSmallFile(path, kMaxStringsTableSize);
    if (!bytes) {
        // No file for this language is the ordinary case of a missing translation; anything
        // else in its place (a directory, a FIFO, a file that cannot be read) is refused.
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR))
            return nullptr;
        return refused(bytes.reason());
    }
    Result<StringsTable> parsed = parseStringsTable(*bytes);
    if (!parsed) return refused(parsed.reason());
    slot->second = std::move(*parsed);
    return &*slot->second;
}

std::optional<std::u16string> StringsTables::lookup(const std::string& table,
                                                    const std::string& language,
                                                    const std::string& key) {
    if (!isTableName(table) || language.empty() || normalizedLanguage(language) != language ||
        key.empty())
        return std::nullopt;

    Result<const StringsTable*> strings = nullptr;
    {
        std::lock_guard lock(mutex_);
        strings = open(table, language);
        if (strings && *strings) {
            auto found = (*strings)->find(key);
            if (found == (*strings)->end()) return std::nullopt;
            return found->second;
        }
    }
    // Outside the lock: a handler may itself look up strings.
    if (!strings) reportDiagnosticOnce(strings.reason());
    return std::nullopt;
}

std::vector<std::string> NSBundle::preferredLanguages() const {
    std::vector<std::string> languages;
    for (const std::string& language : userLanguages()) appendWithParents(languages, language);
    Ref<NSString> key = NSString::fromUnits(u"CFBundleDevelopmentRegion");
    const NSString* region = info_ ? kindCast<NSString>(info_->objectForKey(key.get())) : nullptr;
    std::string developmentRegion = region ? normalizedLanguage(region->utf8()) : std::string();
    appendWithParents(languages, developmentRegion.empty() ? "en" : developmentRegion);
    return languages;
}

NSString* NSBundle::localizedStringForKey(const NSString* key, const NSString* value,
                                          const NSString* table) const {
    // What the caller gets when no table has the key: its own objects, so identity is kept.
    NSString* fallback = const_cast<NSString*>(value && value->length() ? value : key);
    if (!key || key->length() == 0) return fallback;

    const std::string tableName = table && table->length() ? table->utf8() : "Localizable";
    const std::string keyText = key->utf8();
    for (const std::string& language : preferredLanguages())
        if (auto text = strings_->lookup(tableName, language, keyText))
            return autoreleased(NSString::fromUnits(std::move(*text)));
    return fallback;
}
