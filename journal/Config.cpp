/*
 * Works out where the journal's configuration lies and reads it line by line into a
 * JournalSettings. Blank lines and # lines are skipped, lines that begin with an angle bracket
 * move a section depth, and directives count only at depth 0; unknown ones are ignored. Any
 * failure gives a reason in place of the settings, so a caller gets no half-read ones.
 */
#include "journal/Config.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace journal {
namespace {

// The view points into the caller's text. For "  ab " the first kept character is at 2 and the
// last at 3, so 3 - 2 + 1 = 2 characters remain.
std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

}  // namespace

std::string configurationPath() {
    const char* root = std::getenv("CUPS_SERVERROOT");
    return std::string(root != nullptr && *root != '\0' ? root : "/etc/cups") + "/billingcode.conf";
}

Result<JournalSettings> readJournalSettings(const std::string& path) {
    JournalSettings settings;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "re"));
    if (!file) {
        // A missing file is no error: the defaults stand.
        if (errno == ENOENT) return settings;
        return Failure{path + ": " + std::strerror(errno)};
    }
    bool journalSeen = false, spoolSeen = false;
    int depth = 0, number = 0;
    std::string line;
    // The second condition lets a last line without a line break through at EOF.
    for (int c; (c = std::fgetc(file.get())) != EOF || !line.empty();) {
        if (c != EOF && c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        ++number;
        std::string_view text = trimmed(line);
        if (!text.empty() && text.front() != '#') {
            // This test must precede the one for '<', which a closing tag would also meet. Only
            // the depth is kept; tag names are not compared.
            if (text.starts_with("</")) {
                if (--depth < 0)
                    return Failure{path + ":" + std::to_string(number) +
                                   ": a section closes that "
                                   "was not opened"};
            } else if (text.front() == '<') {
                ++depth;
            } else if (depth == 0) {
                const std::size_t end = text.find_first_of(" \t");
                const std::string_view name = text.substr(0, end);
                const std::string_view value =
                    end == std::string_view::npos ? std::string_view() : trimmed(text.substr(end));
                // The first Journal wins and later ones are ignored, even empty ones. Spool works
                // likewise, but may be empty.
                if (sameName(name, "Journal") && !journalSeen) {
                    if (value.empty())
                        return Failure{path + ":" + std::to_string(number) +
                                       ": Journal names no "
                                       "location"};
                    settings.location = value;
                    journalSeen = true;
                } else if (sameName(name, "Spool") && !spoolSeen) {
                    settings.spool = value;
                    spoolSeen = true;
                }
            }
        }
        line.clear();
        if (c == EOF) break;
    }
    // Checked before the depth, since a read cut short could also leave a section open.
    if (std::ferror(file.get())) return Failure{path + ": cannot be read"};
    if (depth != 0) return Failure{path + ": a <Queue> section is not closed"};
    return settings;
}

}  // namespace journal
