// Strings tables of a bundle and the user's languages, behind NSBundle's localized look-ups.
//
// A strings table is a directory of JSON files, one per language:
// Contents/Resources/strings/<Table>/<language>.json, each one flat object whose members are all
// strings: the untranslated text, then its translation. A table is opened for exactly one
// language at a time; the fallback from a region to its language and on to the bundle's
// development region is the caller's, explicit chain, so results do not depend on the machine's
// locale. A file that is refused reads as no file, and the reason goes to the platform's reason
// channel, once.
//
// Private to platform/bundle.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Result.h"

// The user's languages from the environment, most preferred first, before parents are added:
// PDE_LANGUAGES when set; otherwise, as gettext reads them, the locale name (the first non-empty
// of LC_ALL, LC_MESSAGES, LANG) decides: a C or POSIX locale (or none) gives no languages and
// LANGUAGE is ignored; else LANGUAGE when set, else the locale name itself. Each name is
// normalized by normalizedLanguage; names that do not survive are dropped.
[[nodiscard]] std::vector<std::string> userLanguages();

// A language name as strings tables are named: ".codeset" and "@modifier" removed, '-' read as
// '_' ("ja_JP.UTF-8" and "ja-JP" give "ja_JP"). Empty when nothing is left, for "C" and "POSIX",
// and for a name with a character other than ASCII letters, digits and '_' (a name becomes a
// file name, so it must not reach outside the table's directory).
[[nodiscard]] std::string normalizedLanguage(std::string_view name);

// Appends `language` and then its parents ("zh_Hant_TW", "zh_Hant", "zh") to `languages`,
// skipping those already there. An empty name adds nothing.
void appendWithParents(std::vector<std::string>& languages, const std::string& language);

// One language's table: untranslated text (UTF-8) to translation (UTF-16).
using StringsTable = std::map<std::string, std::u16string, std::less<>>;

// The largest strings table file read, in bytes; a larger one is refused.
inline constexpr std::size_t kMaxStringsTableSize = std::size_t{1} << 20;

// Parses the bytes of one language's file. Accepted: a single JSON object (surrounding white
// space and a leading UTF-8 byte-order mark aside) whose members are all strings, each key once,
// in well-formed UTF-8, at most kMaxStringsTableSize bytes. Anything else gives the reason
// ("not a JSON object of strings at byte 17"; the byte is the
// number read when the parse stopped). The parse stops at the first value that is not a string,
// so nothing nested is ever built.
[[nodiscard]] Result<StringsTable> parseStringsTable(std::string_view bytes);

// The strings tables of one bundle, each read once per language and kept.
class StringsTables {
public:
    // `directory` holds one directory per table (the bundle's Resources/strings).
    explicit StringsTables(std::filesystem::path directory);
    ~StringsTables();
    StringsTables(const StringsTables&) = delete;
    StringsTables& operator=(const StringsTables&) = delete;

    // The text under `key` in `table` for exactly `language`; none when the table has no file
    // for that language, the file is refused (see parseStringsTable; also a file that is not a
    // regular file or cannot be read), or the key is not in it. A refused file's reason is
    // reported once, through reportDiagnosticOnce.
    [[nodiscard]] std::optional<std::u16string> lookup(const std::string& table,
                                                       const std::string& language,
                                                       const std::string& key);

private:
    // The table, none when there is no file or it was refused before (each file is read once and
    // the outcome kept); the reason when it is refused now.
    Result<const StringsTable*> open(const std::string& table, const std::string& language);

    std::filesystem::path directory_;
    std::mutex mutex_;  // guards opened_
    std::map<std::pair<std::string, std::string>, std::optional<StringsTable>>
        opened_;  // by (table, language)
};
