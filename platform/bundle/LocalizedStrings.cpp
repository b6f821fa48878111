// Localized strings: the user's languages, the strings tables (JSON files read by a reader that
// accepts nothing but one flat object of strings) and NSBundle's look-ups through them.
#include "platform/bundle/LocalizedStrings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <set>
#include <system_error>
#include <vector>

#include "BundleJson.h"

#include "base/FileRead.h"
#include "platform/bundle/NSBundle.h"
#include "platform/foundation/Diagnostics.h"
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

}  // namespace

Result<StringsTable> parseStringsTable(std::string_view bytes) {
    if (bytes.size() > kMaxStringsTableSize)
        return Failure{"larger than " + std::to_string(kMaxStringsTableSize) + " bytes"};
    try {
        // A key given twice has no one translation: the table is refused rather than one of
        // them chosen silently.
        std::set<std::string, std::less<>> keys;
        const auto keyIsNew = [&keys](const std::string& key) { return keys.insert(key).second; };
        std::vector<bundlejson::StringMember> members;
        bundlejson::StringObjectRefusal refusal;
        if (!bundlejson::readStringObject(bytes, keyIsNew, members, refusal)) {
            using Kind = bundlejson::StringObjectRefusal::Kind;
            const std::string at = " at byte " + std::to_string(refusal.byte);
            if (refusal.kind == Kind::RepeatedKey) return Failure{"a key repeated" + at};
            if (refusal.kind == Kind::NotObjectOfStrings)
                return Failure{"not a JSON object of strings" + at};
            std::string reason = "not valid JSON" + at;
            if (!refusal.what.empty()) {
                reason += " (";
                for (char c : refusal.what.substr(0, 160)) reason += c >= ' ' && c <= '~' ? c : '?';
                reason += ')';
            }
            return Failure{reason};
        }
        StringsTable table;
        for (bundlejson::StringMember& member : members)
            table.emplace(std::move(member.key), utf16FromUTF8(member.value));
        return table;
    } catch (const std::exception&) {
        // Only allocation can throw here: every other failure is a refusal.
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
