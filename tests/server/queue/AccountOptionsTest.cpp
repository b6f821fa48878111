// The options text the wrapper gives the real backend: the checked record's account and the
// job's user in place of the job's own, every other option read back as it was, by libcups and
// by the backend's own reader alike.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "queue/AccountOptions.h"
#include "queue/JobOptions.h"

namespace {

using queue::JobOptions;

// What cupsParseOptions reads from `text`, keyed by the name in ASCII lower case (libcups
// compares names without regard to case).
std::map<std::string, std::string> cupsRead(const char* text) {
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(text, 0, &options);
    std::map<std::string, std::string> read;
    for (int i = 0; i < count; ++i) {
        std::string name = options[i].name;
        for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        read[name] = options[i].value;
    }
    cupsFreeOptions(count, options);
    return read;
}

TEST(AccountOptions, TheRecordsAccountReplacesTheJobsAndNothingElseChanges) {
    const char* const texts[] = {
        nullptr,
        "",
        "copies=2 media=iso_a4_210x297mm",
        "job-account-id=OTHER job-accounting-user-id=mallory job-billing=ACME",
        "JOB-ACCOUNT-ID=x Job-Accounting-User-Id=y",  // names in any case
        "job-account-id=a number-up=2 job-account-id=b",
        "nojob-account-id job-accounting-user-id",     // switches set the names too
        "\tjob-account-id\t=\t'a b'\nk=\"p\\\"q\" c",  // white space, quotes
        "k={a=1 job-account-id={x y}} t='two words'",  // inside a collection: not an option
        "a='open job-account-id=x",                    // a quote never closed runs to the end
        "a=x\\",                                       // a backslash at the end
        "{job-account-id=1 b=2}",                      // a whole text in braces
        "{job-account-id=1 {y=2}}",                    // what stays would read as braces
        "=a job-account-id=x",                         // a text that starts with `=` ends
        "print-quality=4 cupsPrintQuality=High job-billing=B",
        "a=\x80\xff b=\x01",
    };
    struct Account {
        const char* code;
        const char* user;
        bool sent;  // whether the code may be sent (the attributes are set)
    };
    const Account accounts[] = {
        {"ACC-1", "bob", true},
        {"two words", "bob smith", true},
        {"it's \"quoted\"", "o'neil", true},
        {"a\\b\\", "\\", true},
        {"{x=1}", "}", true},
        {",{a,'b", "no", true},
        {"Zürich-€", "jörg", true},
        {"=", "=x y=", true},
        {"\x80", "bob", false},       // not UTF-8
        {"a\nb", "bob", false},       // a control character
        {"a\x7f", "bob", false},      // DEL
        {"a\xc2\x85", "bob", false},  // a C1 control (U+0085)
        {"", "bob", false},           // no code
        {"ACC-1", "bo\tb", true},     // the user alone cannot be sent
    };
    for (const char* text : texts) {
        for (const Account& account : accounts) {
            SCOPED_TRACE(std::string(text ? text : "(null)") + " / " + account.code + " / " +
                         account.user);
            const std::string joined = queue::withAccount(text, account.code, account.user);

            std::map<std::string, std::string> expected = cupsRead(text);
            expected.erase("job-account-id");
            expected.erase("job-accounting-user-id");
            if (account.sent) {
                expected["job-account-id"] = account.code;
                if (queue::isSendableName(account.user))
                    expected["job-accounting-user-id"] = account.user;
            } else {
                expected.erase("job-billing");
            }
            const std::map<std::string, std::string> theirs = cupsRead(joined.c_str());
            EXPECT_EQ(theirs, expected) << joined;

            const JobOptions ours(joined.c_str());
            EXPECT_EQ(ours.size(), static_cast<int>(theirs.size())) << joined;
            for (const auto& [name, value] : theirs) {
                const char* found = ours.find(name);
                ASSERT_NE(found, nullptr) << name << " in " << joined;
                EXPECT_EQ(found, value) << name << " in " << joined;
            }
        }
    }
}

TEST(AccountOptions, OnlyUtf8WithoutControlsIsSendable) {
    struct Case {
        const char* value;
        bool sendable;
    };
    const Case cases[] = {
        {"ACC-1", true},
        {"a b", true},
        {"\xc2\xa0", true},          // U+00A0 is not a control
        {"\xf0\x9f\x98\x80", true},  // beyond the BMP
        {"\xc3", false},
        {"\xc0\xaf", false},      // cut short, overlong
        {"\xed\xa0\x80", false},  // a surrogate
        {"\x1b[2J", false},
        {"\xc2\x9b", false},  // ESC, CSI (U+009B)
    };
    for (const Case& c : cases) EXPECT_EQ(queue::isSendableName(c.value), c.sendable) << c.value;
}

}  // namespace
