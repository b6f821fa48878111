// A queue's accounts file in its two forms (lines, CSV): what each code allows, its name and
// description, who may use it, and every wrong file refused with the line (and column) that is
// wrong and without a code in the reason.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "conf/Accounts.h"
#include "tests/support/TempFolder.h"

namespace {

// A group database of the test's own, which counts what it is asked.
class FakeGroups final : public conf::GroupDatabase {
public:
    explicit FakeGroups(std::map<std::string, std::set<std::string>> members)
        : members_(std::move(members)) {}
    bool isMember(std::string_view user, std::string_view group) const override {
        ++asked;
        const auto found = members_.find(std::string(group));
        return found != members_.end() && found->second.contains(std::string(user));
    }
    mutable int asked = 0;

private:
    std::map<std::string, std::set<std::string>> members_;
};

const FakeGroups& groups() {
    static const FakeGroups fake({{"lawyers", {"bob", "carol"}}, {"staff", {"alice", "carol"}}});
    return fake;
}

// A spreadsheet's export: CR LF, quoted fields with commas, quotes and a line break, blanks
// around unquoted fields, a row of empty fields.
const std::string kCsv =
    "code,sub_code,name,description,users\r\n"
    "ACME-001,,Acme Corp,\"Litigation, appeals and \"\"other\"\" matters\",@lawyers\r\n"
    "ACME-001,LIT,Litigation,,alice bob\r\n"
    "ACME-001,GEN,General,\"two\r\nlines\",\r\n"
    "OFFICE,,Office supplies,,\r\n"
    "  SPACED , , Spaced out  ,,\r\n"
    "\"QUOTED, CODE\",\" S \",,,\"carol,alice\"\r\n"
    ",,,,\r\n";

TEST(Accounts, EachFormSaysWhoMayUseWhat) {
    struct Query {
        const char* main;
        const char* sub;
        const char* user;
        bool allowed;  // listed
        bool mayUse;   // and this user may use it
    };
    struct Case {
        const char* what;
        std::string fileName;
        std::string text;
        std::vector<Query> queries;
    };
    const Case cases[] = {
        {"today's lines, and a name after a code",
         "office.codes",
         "# office codes\n"
         "OFFICE\n"
         "ACME-001  Acme Corp, litigation\n"
         "LAB: A1 A2\n"
         "ADMIN:\n",
         {
             {"ACME-001", "", "mallory", true, true},  // a line file restricts no one
             {"ACME-001", "ANY", "mallory", true, true},
             {"Acme", "", "mallory", false, false},  // the name is no code
             {"LAB", "A2", "alice", true, true},
             {"LAB", "A3", "alice", false, false},
             {"ADMIN", "A1", "alice", false, false},
         }},
        {"CSV by its name",
         "accounts.csv",
         kCsv,
         {
             {"ACME-001", "", "carol", true, true},  // @lawyers
             {"ACME-001", "", "alice", true, false},
             {"ACME-001", "", "", true, false},
             {"ACME-001", "LIT", "bob", true, true},     // a lawyer, and named
             {"ACME-001", "LIT", "carol", true, false},  // a lawyer, not named
             {"ACME-001", "LIT", "alice", true, false},  // named, not a lawyer
             {"ACME-001", "LIT", "Bob", true, false},    // names are matched exactly
             {"ACME-001", "GEN", "carol", true, true},
             {"ACME-001", "OTHER", "carol", false, false},  // its sub codes are listed
             {"OFFICE", "ANY", "mallory", true, true},      // none listed: any
             {"SPACED", "", "mallory", true, true},
             {" SPACED ", "", "mallory", false, false},
             {"QUOTED, CODE", " S ", "alice", true, true},  // quoted: as it is
             {"QUOTED, CODE", "S", "alice", false, false},
             {"QUOTED, CODE", " S ", "bob", true, false},
         }},
        {"CSV by its header: any order, some columns, any case, quoted, after a byte order mark",
         "admin.codes",
         "\xEF\xBB\xBF\"Code\",Name , USERS\n"
         "ADMIN,Administration,\"root, @staff\"\n",
         {
             {"ADMIN", "", "root", true, true},
             {"ADMIN", "", "alice", true, true},  // staff
             {"ADMIN", "X", "carol", true, true},
             {"ADMIN", "", "bob", true, false},
         }},
        {"a line file whose first line only looks like CSV",
         "office.codes",
         "code,x\nOFFICE\n",
         {
             {"code,x", "", "alice", true, true},
             {"OFFICE", "", "alice", true, true},
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result<conf::Accounts> accounts = conf::parseAccounts(c.text, c.fileName);
        ASSERT_TRUE(accounts) << accounts.reason();
        for (const Query& q : c.queries) {
            SCOPED_TRACE(std::string(q.main) + " / " + q.sub + " by " + q.user);
            EXPECT_EQ(accounts->allows(q.main, q.sub), q.allowed);
            EXPECT_EQ(accounts->mayUse(q.main, q.sub, q.user, groups()), q.mayUse);
        }
    }
}

TEST(Accounts, NamesAndDescriptions) {
    const Result<conf::Accounts> csv = conf::parseAccounts(kCsv, "accounts.csv");
    ASSERT_TRUE(csv) << csv.reason();
    const Result<conf::Accounts> lines =
        conf::parseAccounts("OFFICE\nACME-001   Acme Corp,  litigation \nLAB: A1\n", "");
    ASSERT_TRUE(lines) << lines.reason();
    struct Case {
        const conf::Accounts& accounts;
        const char* main;
        const char* sub;  // nullptr: the main code's own account
        bool found;
        const char* name;
        const char* description;
    };
    const Case cases[] = {
        {*csv, "ACME-001", nullptr, true, "Acme Corp", "Litigation, appeals and \"other\" matters"},
        {*csv, "ACME-001", "LIT", true, "Litigation", ""},
        {*csv, "ACME-001", "GEN", true, "General", "two\r\nlines"},
        {*csv, "ACME-001", "NONE", false, "", ""},
        {*csv, "SPACED", nullptr, true, "Spaced out", ""},
        {*csv, "OFFICE", "ANY", false, "", ""},  // allowed, but not listed
        {*csv, "NONE", nullptr, false, "", ""},
        {*lines, "ACME-001", nullptr, true, "Acme Corp,  litigation", ""},
        {*lines, "OFFICE", nullptr, true, "", ""},
        {*lines, "LAB", "A1", true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.main) + " / " + (c.sub ? c.sub : "(main)"));
        const conf::Account* account = c.sub ? c.accounts.findSub(c.main, c.sub)
                                             : c.accounts.find(c.main);
        ASSERT_EQ(account != nullptr, c.found);
        if (!account) continue;
        EXPECT_EQ(account->code, c.sub ? c.sub : c.main);
        EXPECT_EQ(account->name, c.name);
        EXPECT_EQ(account->description, c.description);
    }
    EXPECT_EQ(csv->size(), 4u);
    EXPECT_EQ(lines->size(), 3u);
}

// The group database is asked only for a code whose users name groups, and only about a user
// that the code does not name: most jobs cost no look-up.
TEST(Accounts, GroupsAreLookedUpOnlyWhenNeeded) {
    const Result<conf::Accounts> accounts = conf::parseAccounts(
        "code,sub_code,users\nOPEN,,\nNAMED,,alice\nMIXED,,alice @staff\nMIXED,S,bob\n", "a.csv");
    ASSERT_TRUE(accounts) << accounts.reason();
    struct Case {
        const char* main;
        const char* sub;
        const char* user;
        bool mayUse;
        int asked;
    };
    const Case cases[] = {
        {"OPEN", "", "alice", true, 0},  {"NAMED", "", "alice", true, 0},
        {"NAMED", "", "bob", false, 0},  {"MIXED", "", "alice", true, 0},
        {"MIXED", "", "carol", true, 1}, {"MIXED", "S", "bob", false, 1},
        {"NONE", "", "carol", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.main) + " / " + c.sub + " by " + c.user);
        const FakeGroups counting({{"staff", {"alice", "carol"}}});
        EXPECT_EQ(accounts->mayUse(c.main, c.sub, c.user, counting), c.mayUse);
        EXPECT_EQ(counting.asked, c.asked);
    }
}

// The system's group database: a user's primary group counts; an unknown user or group is in
// nothing. (root's primary group is root on every system.)
TEST(Accounts, TheSystemsGroups) {
    const conf::GroupDatabase& system = conf::systemGroups();
    EXPECT_TRUE(system.isMember("root", "root"));
    EXPECT_FALSE(system.isMember("nobody", "root"));
    EXPECT_FALSE(system.isMember("root", "no-such-group-bc"));
    EXPECT_FALSE(system.isMember("no-such-user-bc", "root"));
    EXPECT_FALSE(system.isMember(std::string_view("root\0x", 6), "root"));
    const Result<conf::Accounts> accounts =
        conf::parseAccounts("code,users\nADMIN,@root\n", "admin.csv");
    ASSERT_TRUE(accounts) << accounts.reason();
    EXPECT_TRUE(accounts->mayUse("ADMIN", "", "root"));
    EXPECT_FALSE(accounts->mayUse("ADMIN", "", "nobody"));
}

TEST(Accounts, AWrongFileIsRefusedWithWhereItIsWrong) {
    struct Case {
        const char* what;
        const char* fileName;
        std::string text;
        const char* reason;  // how the reason begins
    };
    const Case cases[] = {
        // lines
        {"no main code", "", "OK\n: SECRET\n", "line 2: a main code is missing"},
        {"a name twice", "", "SECRET  One\nOK\nSECRET  Two\n",
         "line 3: a second name for the main code named on line 1"},
        // the named line would let any sub code pass the list meant to limit them
        {"a name, then a list", "", "SECRET  Name\nSECRET: S1\n",
         "line 2: the main code named on line 1 has sub codes on line 2"},
        {"a list, then a name", "", "SECRET: S1\nSECRET  Name\n",
         "line 2: the main code named on line 2 has sub codes on line 1"},
        // CSV: the header
        {"empty", "a.csv", "", "line 1: a CSV file begins with its header"},
        {"no header", "a.CSV", "SECRET  Name\n", "line 1, column 1: not a column of the header"},
        {"a misspelt column", "a.csv", "code,nmae\nSECRET,x\n",
         "line 1, column 2: not a column of the header"},
        {"no code column", "a.csv", "name,users\nx,y\n", "line 1: the header has no column code"},
        {"a column twice", "a.csv", "code,name,Code\n", "line 1, column 3: the column code again"},
        // CSV: the rows
        {"a field short", "a.csv", "code,sub_code,name\nOK,,x\nSECRET,x\n",
         "line 3: 2 fields where the header has 3"},
        {"a field over", "", "code,name\nSECRET,x,y\n", "line 2: 3 fields where the header has 2"},
        {"no main code", "a.csv", "code,sub_code\n,SECRET\n",
         "line 2, column 1: the main code is empty"},
        {"a main code twice", "a.csv", "code,name\nSECRET,x\nOK,y\nSECRET,z\n",
         "line 4: the main code of line 2 again"},
        {"a sub code twice", "a.csv", "code,sub_code\nSECRET,S\nSECRET,S\n",
         "line 3: the main code and sub code of line 2 again"},
        {"a group without a name", "a.csv", "code,users\nSECRET,alice @\n",
         "line 2, column 2: an \"@\" without a group's name"},
        {"a control character", "a.csv", "code,name\nSEC\x01RET,x\n",
         "line 2, column 1: a control character in the code"},
        {"a line break in a name", "a.csv", "code,name\nSECRET,\"x\ny\"\n",
         "line 2, column 2: a control character in the name"},
        // CSV: quoting (RFC 4180)
        {"not closed", "a.csv", "code,name\nSECRET,\"x\n\n",
         "line 2, column 2: a quoted field is not closed by the end of the file"},
        {"a stray quote", "a.csv", "code,name\nSECRET,x\"y\n",
         "line 2, column 2: a quote in a field that does not begin with one"},
        {"text after the quote", "a.csv", "code,name\nSECRET,\"x\"y\n",
         "line 2, column 2: text after a quoted field's closing quote"},
        // the line is counted across a quoted field's line breaks
        {"after a field of two lines", "a.csv",
         "code,description\nOK,\"two\nlines\"\nSECRET,x\"y\n", "line 4, column 2: a quote"},
        {"a lone CR", "a.csv", "code,name\rSECRET,x\n",
         "line 1, column 2: a carriage return that does not end its line"},
        {"a NUL byte", "a.csv", std::string("code,name\nSECRET,x\0y\n", 21),
         "line 2, column 2: a NUL byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result<conf::Accounts> accounts = conf::parseAccounts(c.text, c.fileName);
        ASSERT_FALSE(accounts);
        EXPECT_EQ(accounts.reason().rfind(c.reason, 0), 0u) << accounts.reason();
        EXPECT_EQ(accounts.kind(), FailureKind::InvalidInput);
        EXPECT_EQ(accounts.reason().find("SECRET"), std::string::npos) << accounts.reason();
    }
}

// The file's path tells its form, and the file is read only when it may be trusted.
TEST(Accounts, LoadReadsTheFileByItsName) {
    testing_files::TempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    chmod(temp.path().c_str(), 0755);
    const std::string text = "code,name\nACME-001,Acme Corp\n";
    for (const char* name : {"office.csv", "office.codes"}) {
        std::ofstream(temp / name) << text;
        chmod((temp / name).c_str(), 0644);
    }
    const Result<conf::Accounts> csv = conf::loadAccounts(temp / "office.csv");
    ASSERT_TRUE(csv) << csv.reason();
    ASSERT_NE(csv->find("ACME-001"), nullptr);
    EXPECT_EQ(csv->find("ACME-001")->name, "Acme Corp");
    const Result<conf::Accounts> byHeader = conf::loadAccounts(temp / "office.codes");
    ASSERT_TRUE(byHeader) << byHeader.reason();
    EXPECT_TRUE(byHeader->allows("ACME-001", ""));

    std::ofstream(temp / "bad.csv") << "ACME-001  Acme Corp\n";
    chmod((temp / "bad.csv").c_str(), 0644);
    const Result<conf::Accounts> bad = conf::loadAccounts(temp / "bad.csv");
    EXPECT_EQ(bad.reason().rfind(temp / "bad.csv: line 1", 0), 0u) << bad.reason();

    chmod((temp / "office.csv").c_str(), 0666);  // others may write it
    EXPECT_EQ(conf::loadAccounts(temp / "office.csv").kind(), FailureKind::Untrusted);
}

}  // namespace
