#include "conf/Accounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/Text.h"
#include "conf/FileTrust.h"

namespace conf {

namespace {

// The buffers getpwnam_r and getgrnam_r fill grow up to this: a group of many thousand members.
constexpr std::size_t kMaxEntryBytes = std::size_t{64} << 20;

// Calls `lookUp(buffer, size)` (a *_r function's call, giving its error number) with a buffer that
// grows while it is too small; whether an entry was found.
template <typename LookUp>
bool withEntryBuffer(long suggested, LookUp lookUp) {
    std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : 16384;
    std::vector<char> buffer;
    for (;;) {
        buffer.resize(size);
        const int error = lookUp(buffer.data(), buffer.size());
        if (error != ERANGE) return error == 0;
        if (size >= kMaxEntryBytes) return false;
        size *= 2;
    }
}

class SystemGroups final : public GroupDatabase {
public:
    bool isMember(std::string_view user, std::string_view group) const override {
        const std::string userName(user), groupName(group);
        // a name with a NUL byte in it is no entry's name
        if (userName.find('\0') != std::string::npos || groupName.find('\0') != std::string::npos)
            return false;
        gid_t gid = 0;
        bool listed = false;
        const bool known =
            withEntryBuffer(sysconf(_SC_GETGR_R_SIZE_MAX), [&](char* buffer, std::size_t size) {
                struct group entry {};
                struct group* found = nullptr;
                const int error = getgrnam_r(groupName.c_str(), &entry, buffer, size, &found);
                if (error != 0) return error;
                if (found == nullptr) return ENOENT;
                gid = entry.gr_gid;
                for (char** member = entry.gr_mem; member && *member; ++member)
                    if (userName == *member) listed = true;
                return 0;
            });
        if (!known) return false;
        if (listed) return true;
        // The user's primary group, and the groups a login gives the user (a directory service
        // may give those without listing its members in the group's entry).
        std::optional<gid_t> primary;
        withEntryBuffer(sysconf(_SC_GETPW_R_SIZE_MAX), [&](char* buffer, std::size_t size) {
            passwd entry{};
            passwd* found = nullptr;
            const int error = getpwnam_r(userName.c_str(), &entry, buffer, size, &found);
            if (error != 0) return error;
            if (found == nullptr) return ENOENT;
            primary = entry.pw_gid;
            return 0;
        });
        if (!primary) return false;
        if (*primary == gid) return true;
        std::vector<gid_t> groups(64);
        for (;;) {
            int count = static_cast<int>(groups.size());
            if (getgrouplist(userName.c_str(), *primary, groups.data(), &count) >= 0) {
                groups.resize(static_cast<std::size_t>(count));
                break;
            }
            // too small: count says how many there are (glibc); grow at least twice over
            const std::size_t wanted =
                std::max(static_cast<std::size_t>(count > 0 ? count : 0), groups.size() * 2);
            if (wanted > 65536) return false;
            groups.resize(wanted);
        }
        return std::find(groups.begin(), groups.end(), gid) != groups.end();
    }
};

// Whether `c` is a control character (C0 or DEL).
constexpr bool isControl(char c) noexcept {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The columns of a CSV file, in the order the header documents them.
enum class Column { Code, SubCode, Name, Description, Users };
constexpr std::array<std::pair<Column, std::string_view>, 5> kColumns = {{
    {Column::Code, "code"},
    {Column::SubCode, "sub_code"},
    {Column::Name, "name"},
    {Column::Description, "description"},
    {Column::Users, "users"},
}};

std::optional<Column> columnByName(std::string_view name) {
    for (const auto& [column, known] : kColumns)
        if (base::equalsIgnoringCase(base::trimmed(name), known)) return column;
    return std::nullopt;
}

std::string_view columnName(Column column) {
    return kColumns[static_cast<std::size_t>(column)].second;
}

Failure invalid(std::string reason) {
    return Failure{std::move(reason), FailureKind::InvalidInput};
}

std::string atLine(std::size_t line) { return "line " + std::to_string(line) + ": "; }

std::string atColumn(std::size_t line, std::size_t column) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

// `text` without the spaces and tabs around it.
std::string_view withoutBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

struct CsvField {
    std::string text;
    bool quoted = false;
};

// The records of a CSV text (RFC 4180) one by one, each with the line it begins on. Records end
// at CR LF or LF; a field in quotes may hold commas, line breaks and quotes (doubled).
class CsvRecords {
public:
    explicit CsvRecords(std::string_view text) : text_(text) {}

    // The next record into `fields`; false at the end of the text. A failure names the line and
    // the column.
    Result<bool> next(std::vector<CsvField>& fields) {
        fields.clear();
        if (at_ >= text_.size()) return false;
        recordLine_ = line_;
        for (;;) {
            const std::size_t column = fields.size() + 1;
            CsvField field;
            skipBlanks();
            if (at_ < text_.size() && text_[at_] == '"') {
                if (Status read = quoted(field, column); !read) return read.failure();
            } else {
                const std::size_t start = at_;
                for (; at_ < text_.size(); ++at_) {
                    const char c = text_[at_];
                    if (c == ',' || c == '\n' || c == '\r') break;
                    if (c == '"')
                        return invalid(atColumn(line_, column) +
                                       "a quote in a field that does not begin with one");
                    if (c == '\0') return invalid(atColumn(line_, column) + "a NUL byte");
                }
                field.text = withoutBlanks(text_.substr(start, at_ - start));
            }
            fields.push_back(std::move(field));
            if (at_ >= text_.size()) return true;
            const char c = text_[at_++];
            if (c == ',') continue;
            if (c == '\r') {
                if (at_ >= text_.size() || text_[at_] != '\n')
                    return invalid(atColumn(line_, column) +
                                   "a carriage return that does not end its line");
                ++at_;
            }
            ++line_;
            return true;
        }
    }

    // The line the record that next() gave last begins on, from 1.
    [[nodiscard]] std::size_t line() const noexcept { return recordLine_; }

private:
    void skipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    }

    // The quoted field at the opening quote, and the blanks after its closing one.
    Status quoted(CsvField& field, std::size_t column) {
        field.quoted = true;
        const std::size_t opened = line_;
        for (++at_;;) {
            if (at_ >= text_.size())
                return invalid(atColumn(opened, column) +
                               "a quoted field is not closed by the end of the file");
            const char c = text_[at_++];
            if (c == '"') {
                if (at_ < text_.size() && text_[at_] == '"') {
                    field.text += '"';
                    ++at_;
                    continue;
                }
                break;
            }
            if (c == '\0') return invalid(atColumn(line_, column) + "a NUL byte");
            if (c == '\n') ++line_;
            field.text += c;
        }
        skipBlanks();
        if (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\n' && text_[at_] != '\r')
            return invalid(atColumn(line_, column) + "text after a quoted field's closing quote");
        return {};
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    std::size_t recordLine_ = 0;
};

// The columns of a CSV header, or why it is not one.
Result<std::vector<Column>> headerColumns(const std::vector<CsvField>& fields) {
    std::vector<Column> columns;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::optional<Column> column = columnByName(fields[i].text);
        if (!column)
            // the text is not shown: in a file whose first line is no header it is a code
            return invalid(atColumn(1, i + 1) +
                           "not a column of the header (code, sub_code, name, description, users)");
        if (std::find(columns.begin(), columns.end(), *column) != columns.end())
            return invalid(atColumn(1, i + 1) + "the column " + std::string(columnName(*column)) +
                           " again");
        columns.push_back(*column);
    }
    if (std::find(columns.begin(), columns.end(), Column::Code) == columns.end())
        return invalid(atLine(1) + "the header has no column code");
    return columns;
}

// Whether `text` begins with a CSV header: two or more columns, all of them known, code among
// them (a line file's first line never looks so, short of a main code "code,name").
bool beginsWithHeader(std::string_view text) {
    CsvRecords records(text);
    std::vector<CsvField> fields;
    const Result<bool> first = records.next(fields);
    return first && *first && fields.size() >= 2 && headerColumns(fields);
}

}  // namespace

const GroupDatabase& systemGroups() {
    static const SystemGroups groups;
    return groups;
}

bool Accounts::lets(const Users& users, std::string_view user, const GroupDatabase& groups) {
    if (users.everyone()) return true;
    for (const std::string& name : users.names)
        if (name == user) return true;
    for (const std::string& group : users.groups)
        if (groups.isMember(user, group)) return true;
    return false;
}

bool Accounts::allows(std::string_view main, std::string_view sub) const {
    const auto found = mains_.find(main);
    if (found == mains_.end()) return false;
    return sub.empty() || found->second.anySub || found->second.subs.contains(sub);
}

bool Accounts::mayUse(std::string_view main, std::string_view sub, std::string_view user) const {
    return mayUse(main, sub, user, systemGroups());
}

bool Accounts::mayUse(std::string_view main, std::string_view sub, std::string_view user,
                      const GroupDatabase& groups) const {
    if (!allows(main, sub)) return false;
    const Main& listed = mains_.find(main)->second;
    if (!lets(listed.users, user, groups)) return false;
    if (sub.empty()) return true;
    const auto own = listed.subs.find(sub);
    return own == listed.subs.end() || lets(own->second.users, user, groups);
}

const Account* Accounts::find(std::string_view main) const {
    const auto found = mains_.find(main);
    return found == mains_.end() ? nullptr : &found->second.account;
}

const Account* Accounts::findSub(std::string_view main, std::string_view sub) const {
    const auto found = mains_.find(main);
    if (found == mains_.end()) return nullptr;
    const auto own = found->second.subs.find(sub);
    return own == found->second.subs.end() ? nullptr : &own->second.account;
}

// Reads the two forms into an Accounts.
class AccountsReader {
public:
    Result<Accounts> lines(std::string_view text) {
        // the line of each main code's name, and of its first list of sub codes (0: none)
        std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> seen;
        base::Lines lines(text);
        std::string_view line;
        while (lines.next(&line)) {
            if (line.empty() || line.front() == '#') continue;
            auto [main, rest] = base::firstWord(line);
            const bool hasList = main.back() == ':';
            if (hasList) main.remove_suffix(1);
            const std::size_t number = lines.number();
            if (main.empty()) return invalid(atLine(number) + "a main code is missing");
            Accounts::Main& account = mainOf(main);
            auto& [namedOn, listedOn] = seen[std::string(main)];
            if (hasList) {
                if (listedOn == 0) listedOn = number;
                while (!rest.empty()) {
                    auto [sub, after] = base::firstWord(rest);
                    Accounts::Sub& own = account.subs[std::string(sub)];
                    own.account.code = std::string(sub);
                    rest = after;
                }
            } else {
                account.anySub = true;
                if (!rest.empty()) {
                    if (namedOn != 0)
                        return invalid(atLine(number) +
                                       "a second name for the main code named on line " +
                                       std::to_string(namedOn));
                    namedOn = number;
                    account.account.name = rest;
                }
            }
            if (namedOn != 0 && listedOn != 0)
                return invalid(atLine(number) + "the main code named on line " +
                               std::to_string(namedOn) + " has sub codes on line " +
                               std::to_string(listedOn) +
                               ": a line with a name lets any sub code pass (a CSV file names a "
                               "code with sub codes)");
        }
        return std::move(accounts_);
    }

    Result<Accounts> csv(std::string_view text) {
        CsvRecords records(text);
        std::vector<CsvField> fields;
        Result<bool> more = records.next(fields);
        if (!more) return more.failure();
        if (!*more) return invalid(atLine(1) + "a CSV file begins with its header");
        if (fields.size() == 1 && fields[0].text.empty())
            return invalid(atLine(1) +
                           "a CSV file begins with its header (code,sub_code,name,"
                           "description,users), not an empty line");
        Result<std::vector<Column>> header = headerColumns(fields);
        if (!header) return header.failure();
        const std::vector<Column>& columns = *header;
        // the line of each main code's row and of each sub code's, by its account
        std::unordered_map<const Account*, std::size_t> rows;
        for (;;) {
            more = records.next(fields);
            if (!more) return more.failure();
            if (!*more) break;
            const std::size_t line = records.line();
            if (std::all_of(fields.begin(), fields.end(),
                            [](const CsvField& f) { return f.text.empty(); }))
                continue;
            if (fields.size() != columns.size())
                return invalid(atLine(line) + std::to_string(fields.size()) +
                               " fields where the header has " + std::to_string(columns.size()));
            // each column's field (moved from below, as `fields` is read afresh for each row)
            std::array<std::string*, kColumns.size()> value{};
            std::string none;
            value.fill(&none);
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const Column column = columns[i];
                std::string& text = fields[i].text;
                const bool lineBreaksAllowed = column == Column::Description;
                for (char c : text)
                    if (isControl(c) &&
                        !(lineBreaksAllowed && (c == '\n' || c == '\r' || c == '\t')))
                        return invalid(atColumn(line, i + 1) + "a control character in the " +
                                       std::string(columnName(column)));
                value[static_cast<std::size_t>(column)] = &text;
            }
            const std::size_t codeColumn = columnIndex(columns, Column::Code);
            const std::string& main = *value[static_cast<std::size_t>(Column::Code)];
            const std::string& sub = *value[static_cast<std::size_t>(Column::SubCode)];
            if (main.empty()) return invalid(atColumn(line, codeColumn) + "the main code is empty");
            Result<Accounts::Users> users = usersOf(*value[static_cast<std::size_t>(Column::Users)],
                                                    line, columnIndex(columns, Column::Users));
            if (!users) return users.failure();
            Accounts::Main& account = mainOf(main);
            Account* described = &account.account;
            Accounts::Users* whoMay = &account.users;
            if (!sub.empty()) {
                Accounts::Sub& own = account.subs[sub];
                own.account.code = sub;
                described = &own.account;
                whoMay = &own.users;
            }
            if (const auto [row, fresh] = rows.try_emplace(described, line); !fresh)
                return invalid(atLine(line) +
                               (sub.empty() ? "the main code of line "
                                            : "the main code and sub code of line ") +
                               std::to_string(row->second) + " again");
            described->name = std::move(*value[static_cast<std::size_t>(Column::Name)]);
            described->description =
                std::move(*value[static_cast<std::size_t>(Column::Description)]);
            *whoMay = std::move(*users);
        }
        // a main code without rows of sub codes allows any, as a line without a list does
        for (auto& [code, account] : accounts_.mains_) account.anySub = account.subs.empty();
        return std::move(accounts_);
    }

private:
    Accounts::Main& mainOf(std::string_view code) {
        auto found = accounts_.mains_.find(code);
        if (found == accounts_.mains_.end()) {
            found = accounts_.mains_.emplace(std::string(code), Accounts::Main{}).first;
            found->second.account.code = std::string(code);
        }
        return found->second;
    }

    // The column of `column` in the header, from 1; 0 when it has none.
    static std::size_t columnIndex(const std::vector<Column>& columns, Column column) {
        const auto at = std::find(columns.begin(), columns.end(), column);
        return at == columns.end() ? 0 : static_cast<std::size_t>(at - columns.begin()) + 1;
    }

    // The users and @groups of a users field: names separated by blanks or commas.
    static Result<Accounts::Users> usersOf(std::string_view text, std::size_t line,
                                           std::size_t column) {
        Accounts::Users users;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = std::min(text.find_first_of(" \t,", at), text.size());
            const std::string_view word = text.substr(at, end - at);
            at = end + 1;
            if (word.empty()) continue;
            if (word.front() != '@') {
                users.names.emplace_back(word);
            } else if (word.size() == 1) {
                return invalid(atColumn(line, column) + "an \"@\" without a group's name");
            } else {
                users.groups.emplace_back(word.substr(1));
            }
        }
        return users;
    }

    Accounts accounts_;
};

Result<Accounts> parseAccounts(std::string_view text, std::string_view fileName) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    const bool csvByName = fileName.size() >= 4 &&
                           base::equalsIgnoringCase(fileName.substr(fileName.size() - 4), ".csv");
    AccountsReader reader;
    return csvByName || beginsWithHeader(text) ? reader.csv(text) : reader.lines(text);
}

Result<Accounts> loadAccounts(const std::string& path) {
    Result<std::string> text = readTrustedFile(path, kMaxAccountsBytes);
    if (!text) return text.failure();
    Result<Accounts> accounts = parseAccounts(*text, path);
    if (!accounts) return accounts.failure().within(path);
    return accounts;
}

}  // namespace conf
