// Strings tables of a bundle and the user's languages, behind NSBundle's localized look-ups.
//
// A strings table is a directory of ICU resource bundles built by genrb, one file per language:
// Contents/Resources/strings/<Table>/<language>.res, each a table of string resources keyed by the
// untranslated text. A table is opened for exactly one language at a time; the fallback from a
// region to its language and on to the bundle's development region is the caller's, explicit
// chain, never ICU's default-locale fallback, so results do not depend on the machine's locale.
//
// Private to platform/bundle.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct UResourceBundle;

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

// The strings tables of one bundle, each opened once per language and kept open.
class StringsTables {
public:
    // `directory` holds one directory per table (the bundle's Resources/strings).
    explicit StringsTables(std::filesystem::path directory);
    ~StringsTables();
    StringsTables(const StringsTables&) = delete;
    StringsTables& operator=(const StringsTables&) = delete;

    // The text under `key` in `table` for exactly `language`; none when the table has no file
    // for that language, the file is not a whole resource bundle, or the key names no string.
    [[nodiscard]] std::optional<std::u16string> lookup(const std::string& table,
                                                       const std::string& language,
                                                       const std::string& key);

private:
    struct Closer {
        void operator()(UResourceBundle* bundle) const noexcept;
    };
    using OpenTable = std::unique_ptr<UResourceBundle, Closer>;

    // The open table, none when it cannot be read (remembered too, so it is tried once).
    UResourceBundle* open(const std::string& table, const std::string& language);

    std::filesystem::path directory_;
    std::mutex mutex_;  // guards opened_
    std::map<std::pair<std::string, std::string>, OpenTable> opened_;  // by (table, language)
};
