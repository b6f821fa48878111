// A queue's accounts: the main codes it accepts, the sub codes allowed under each, their names and
// descriptions, and who may use them. The file a queue's `Codes` line names (conf/Config.h) is
// read here alone, so that the backend (which judges a job by it) and billingcode-report (which
// names the codes by it) read it one way. Two forms, told apart by the file's name and first line:
//
// Lines, as an administrator writes them by hand:
//
//     # a comment: a line whose first non-blank character is #
//     # OFFICE, with any sub code or none
//     OFFICE
//     # ACME-001, named "Acme Corp, litigation" (the rest of the line), with any sub code or none
//     ACME-001  Acme Corp, litigation
//     # LAB, with the sub code A1 or A2, or none
//     LAB: A1 A2
//     # ADMIN, with no sub code at all
//     ADMIN:
//
//   Codes are separated by blanks (spaces or tabs) and compared byte for byte, case included; a
//   code that holds a blank cannot be listed this way. A main code that ends with ":" opens its
//   list of sub codes. Lines of the same main code add up (a line without a list allows any sub
//   code). A name goes only on a line without a list: a main code given a name and a list of sub
//   codes is refused, since the named line would let any sub code pass. Everyone may use every
//   code of such a file.
//
// CSV (RFC 4180), as a spreadsheet exports it: a file whose name ends in ".csv", or whose first
// line is a header of two or more of the columns below (in any order, "code" among them):
//
//     code,sub_code,name,description,users
//     ACME-001,,Acme Corp,"Litigation, appeals",@lawyers
//     ACME-001,LIT,Litigation,,alice bob
//     OFFICE,,Office supplies,,
//
//   A row without a sub code is its main code's; a row with one lists that sub code under its main
//   code. A main code with rows of sub codes allows those (or no sub code); one without allows any,
//   as a line without a list does. `users` holds user names and @groups (of the system's group
//   database), separated by blanks or commas; empty, everyone may use the code. A user may use a
//   main code and a sub code under it when the main code's users and the sub code's users both
//   let them. Fields are taken as they are, except that blanks (spaces, tabs) around a field that
//   is not quoted are dropped; a quoted field may hold commas and quotes (""). No field holds a
//   control character, but for the line breaks and tabs of a description. A row of empty fields
//   is skipped; each other row has the header's number of fields. A main code or a sub code given
//   twice is refused.
//
// A UTF-8 byte order mark at the start is skipped in either form. A file with a line that is wrong
// is refused whole, with the line (and, in a CSV file, the column) that is wrong: a queue whose
// codes are unknown holds its jobs rather than guess. No reason ever holds a code.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"

namespace conf {

// A main code, or a sub code, as its file gives it.
struct Account {
    std::string code;         // the code's bytes
    std::string name;         // empty: the file gives none
    std::string description;  // empty: the file gives none (a line file never does)
};

// The system's group database, as the accounts ask it whether a job's user is in a group named
// by a code's users. Behind an interface so that a test can stand in for it (and count what is
// asked); the system's is systemGroups().
class GroupDatabase {
public:
    virtual ~GroupDatabase() = default;
    // Whether `user` belongs to `group`: it is the user's primary group or lists the user.
    [[nodiscard]] virtual bool isMember(std::string_view user, std::string_view group) const = 0;
};

// The system's group database, through NSS (getpwnam_r, getgrnam_r, getgrouplist): a group is a
// user's primary group, one whose entry lists the user, or one that getgrouplist gives (the
// groups a login would have, where a directory service does not list the members in the entry).
// A user or a group the database does not know belongs to nothing.
[[nodiscard]] const GroupDatabase& systemGroups();

// The largest accounts file read: a spreadsheet's export of many thousands of codes with their
// names and descriptions fits.
inline constexpr std::size_t kMaxAccountsBytes = std::size_t{16} << 20;

class Accounts {
public:
    // Whether a job's main code `main` with the sub code `sub` (empty: none) is allowed.
    [[nodiscard]] bool allows(std::string_view main, std::string_view sub) const;
    // Whether the job's user `user` (as cupsd gives it, compared byte for byte) may use them: they
    // are allowed, and the users of the main code, and of the sub code where it has a row of its
    // own, let the user. The group database is asked only for a code whose users name groups,
    // and only when the user is not named; by default it is the system's.
    [[nodiscard]] bool mayUse(std::string_view main, std::string_view sub,
                              std::string_view user) const;
    [[nodiscard]] bool mayUse(std::string_view main, std::string_view sub, std::string_view user,
                              const GroupDatabase& groups) const;
    // The main code `main`'s account; nullptr when it is not listed.
    [[nodiscard]] const Account* find(std::string_view main) const;
    // The account of the sub code `sub` listed under `main`; nullptr when the file does not list
    // it (also under a main code that allows any sub code).
    [[nodiscard]] const Account* findSub(std::string_view main, std::string_view sub) const;
    // How many main codes are listed.
    [[nodiscard]] std::size_t size() const noexcept { return mains_.size(); }

    // --- end of public API ---

private:
    friend class AccountsReader;
    // Who may use a code: users by name and groups (without their "@"); both empty: everyone.
    struct Users {
        std::vector<std::string> names, groups;
        [[nodiscard]] bool everyone() const noexcept { return names.empty() && groups.empty(); }
    };
    struct Sub {
        Account account;
        Users users;
    };
    struct Main {
        Account account;
        Users users;
        bool anySub = false;  // any sub code passes, listed or not
        std::map<std::string, Sub, std::less<>> subs;
    };
    // Whether `users` let `user` use their code.
    static bool lets(const Users& users, std::string_view user, const GroupDatabase& groups);
    std::map<std::string, Main, std::less<>> mains_;
};

// The accounts in `text`, the content of the file `fileName` (its name tells a CSV file; empty:
// the first line alone tells). A failure names the line that is wrong, never a code.
[[nodiscard]] Result<Accounts> parseAccounts(std::string_view text, std::string_view fileName);

// The accounts file at `path`, read only when it may be trusted (conf/FileTrust.h: root's alone,
// the rule the configuration has) and when it is at most kMaxAccountsBytes; a failure names the
// file.
[[nodiscard]] Result<Accounts> loadAccounts(const std::string& path);

}  // namespace conf
