// Localized strings: the user's languages, the strings tables (ICU resource bundles) and
// NSBundle's look-ups through them.
#include "platform/bundle/LocalizedStrings.h"

#include <unicode/udata.h>
#include <unicode/ures.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/bundle/NSBundle.h"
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

// Whether `name` can be a table's directory name: one path component, and nothing that ICU reads
// as a separator of its own (':' separates a list of data paths).
bool isTableName(std::string_view name) {
    return !name.empty() && name.front() != '.' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '.';
           });
}

// Whether `path` holds a whole ICU resource bundle that this machine can read. ICU maps the file
// and trusts the sizes that its header gives, so a truncated file would make it read past the
// end of the mapping; this checks the header, this machine's byte order and character set, and
// that the file is as long as the bundle says it is. It takes format version 2 and later (what
// genrb writes), which keeps its sizes in an index after the root resource.
bool isWholeResourceBundle(const std::filesystem::path& path) {
    std::error_code error;
    const std::uintmax_t fileSize = std::filesystem::file_size(path, error);
    if (error) return false;

    struct Header {
        std::uint16_t headerSize;
        std::uint8_t magic1;
        std::uint8_t magic2;
        UDataInfo info;
    } header{};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) return false;
    const UDataInfo& info = header.info;
    if (header.magic1 != 0xda || header.magic2 != 0x27 || header.headerSize < sizeof header ||
        info.size < sizeof info || std::memcmp(info.dataFormat, "ResB", 4) != 0 ||
        info.formatVersion[0] < 2 || info.isBigEndian != U_IS_BIG_ENDIAN ||
        info.charsetFamily != U_CHARSET_FAMILY || info.sizeofUChar != U_SIZEOF_UCHAR)
        return false;

    // After the header: the root resource, then the index: its own length (low byte), then the
    // ends of the keys, of the resources and of the whole bundle, in 32-bit units.
    enum { kLength, kKeysTop, kResourcesTop, kBundleTop, kIndexesRead };
    std::array<std::uint32_t, 1 + kIndexesRead> words{};
    in.seekg(header.headerSize);
    if (!in.read(reinterpret_cast<char*>(words.data()), sizeof words)) return false;
    const std::uint32_t* index = words.data() + 1;
    const std::uint32_t indexLength = index[kLength] & 0xff;
    return indexLength >= kIndexesRead && 1 + indexLength <= index[kKeysTop] &&
           index[kKeysTop] <= index[kResourcesTop] &&
           index[kResourcesTop] <= index[kBundleTop] &&
           header.headerSize + 4 * std::uintmax_t{index[kBundleTop]} <= fileSize;
}

}  // namespace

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

void StringsTables::Closer::operator()(UResourceBundle* bundle) const noexcept {
    ures_close(bundle);
}

StringsTables::StringsTables(std::filesystem::path directory) : directory_(std::move(directory)) {}

StringsTables::~StringsTables() = default;

UResourceBundle* StringsTables::open(const std::string& table, const std::string& language) {
    auto [slot, isNew] = opened_.try_emplace({table, language});
    if (!isNew) return slot->second.get();

    std::filesystem::path directory = directory_ / table;
    if (!isWholeResourceBundle(directory / (language + ".res"))) return nullptr;
    // The trailing separator makes ICU read the path as a directory of .res files.
    std::string package = (directory / "").string();
    UErrorCode status = U_ZERO_ERROR;
    OpenTable bundle(ures_openDirect(package.c_str(), language.c_str(), &status));
    if (U_SUCCESS(status)) slot->second = std::move(bundle);
    return slot->second.get();
}

std::optional<std::u16string> StringsTables::lookup(const std::string& table,
                                                    const std::string& language,
                                                    const std::string& key) {
    if (!isTableName(table) || language.empty() || normalizedLanguage(language) != language ||
        key.empty() || key.find('\0') != key.npos)
        return std::nullopt;

    std::lock_guard lock(mutex_);
    UResourceBundle* bundle = open(table, language);
    if (!bundle) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    const UChar* text = ures_getStringByKey(bundle, key.c_str(), &length, &status);
    if (U_FAILURE(status) || !text || length < 0) return std::nullopt;
    return std::u16string(text, static_cast<std::size_t>(length));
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
