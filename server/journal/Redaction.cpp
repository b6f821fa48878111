// A PostgreSQL location with its password taken out, for every text that shows it. The
// location is read the way libpq reads it: a URI (postgresql://user:password@host/db?key=value)
// or keyword=value pairs, a value plain or in single quotes with backslash escapes.
#include <cctype>
#include <string>
#include <string_view>

#include "base/Text.h"
#include "journal/Journal.h"

namespace journal {
namespace {

constexpr const char* kUnreadable = "(a PostgreSQL location that cannot be read)";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A URI part with its %XX escapes decoded, as libpq decodes keys and values.
std::string percentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

bool isPasswordKey(std::string_view key) {
    // In any case of its letters: a password is never shown, whatever libpq makes of the key.
    return base::equalsIgnoringCase(key, "password");
}

std::string redactedUri(const std::string& uri) {
    const std::size_t schemeEnd = uri.find("://") + 3;
    std::size_t authorityEnd = uri.find_first_of("/?", schemeEnd);
    if (authorityEnd == std::string::npos) authorityEnd = uri.size();
    std::string out = uri.substr(0, schemeEnd);
    const std::string authority = uri.substr(schemeEnd, authorityEnd - schemeEnd);
    // The user part ends at the last '@' (a password may hold '@' escaped or not).
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
        const std::string user = authority.substr(0, at);
        out += user.substr(0, user.find(':')) + authority.substr(at);
    } else {
        out += authority;
    }
    const std::size_t query = uri.find('?', authorityEnd);
    out += uri.substr(authorityEnd,
                      query == std::string::npos ? std::string::npos : query - authorityEnd);
    if (query == std::string::npos) return out;
    std::string kept;
    std::size_t start = query + 1;
    while (start <= uri.size()) {
        std::size_t end = uri.find('&', start);
        if (end == std::string::npos) end = uri.size();
        const std::string pair = uri.substr(start, end - start);
        const std::string key = percentDecoded(pair.substr(0, pair.find('=')));
        if (!pair.empty() && !isPasswordKey(key)) {
            // A dbname that is a location of its own is shown redacted too.
            if (key == "dbname" && pair.find('=') != std::string::npos)
                kept += (kept.empty() ? "" : "&") + pair.substr(0, pair.find('=') + 1) +
                        redactedLocation(percentDecoded(pair.substr(pair.find('=') + 1)));
            else
                kept += (kept.empty() ? "" : "&") + pair;
        }
        start = end + 1;
    }
    if (!kept.empty()) out += "?" + kept;
    return out;
}

std::string redactedKeywords(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    const auto skipSpace = [&] {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    };
    for (skipSpace(); i < text.size(); skipSpace()) {
        const std::size_t keyStart = i;
        while (i < text.size() && text[i] != '=' &&
               !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        const std::string key = text.substr(keyStart, i - keyStart);
        skipSpace();
        if (key.empty() || i >= text.size() || text[i] != '=') return kUnreadable;
        ++i;
        skipSpace();
        std::string value;  // as libpq reads it
        const std::size_t valueStart = i;
        if (i < text.size() && text[i] == '\'') {
            for (++i;; ++i) {
                if (i >= text.size()) return kUnreadable;  // an unterminated quote
                if (text[i] == '\\' && i + 1 < text.size()) {
                    value += text[++i];
                } else if (text[i] == '\'') {
                    ++i;
                    break;
                } else {
                    value += text[i];
                }
            }
        } else {
            for (; i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])); ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                value += text[i];
            }
        }
        if (isPasswordKey(key)) continue;
        if (!out.empty()) out += ' ';
        if (key == "dbname" && isPostgresLocation(value)) {
            std::string shown = redactedLocation(value), quoted = "'";
            for (char c : shown)
                quoted += (c == '\'' || c == '\\') ? std::string("\\") + c : std::string(1, c);
            out += key + "=" + quoted + "'";
        } else {
            out += key + "=" + text.substr(valueStart, i - valueStart);
        }
    }
    return out;
}

}  // namespace

std::string redactedLocation(const std::string& location) {
    if (location.starts_with("postgresql://") || location.starts_with("postgres://"))
        return redactedUri(location);
    if (isPostgresLocation(location)) return redactedKeywords(location);
    return location;
}

}  // namespace journal
