// The backend's options reader: argv[5] read as libcups reads it, the record's keys found in it.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <string>

#include "printcheck/RecordCheck.h"
#include "queue/JobOptions.h"
#include "tests/support/RecordOptions.h"

// libcups's cupsAddOption loses its option array when one name of the print quality replaces the
// other (a case below): its leak, not the reader's. The leak checker of sanitizer builds reads
// this; it still watches everything else.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcups.so\n"; }

namespace {

using queue::JobOptions;

TEST(JobOptions, FindsTheRecordAmongCupsOwnOptions) {
    struct Case {
        const char* text;
        const char* name;
        const char* expected;  // null: absent
    };
    const Case cases[] = {
        {"job-uuid=urn:uuid:1 vellam.print.PrintSettings.bc.mainCode=414243 number-up=1",
         "vellam.print.PrintSettings.bc.mainCode", "414243"},
        // names are compared without regard to case, as cupsd and libcups compare them
        {"VELLAM.PRINT.printsettings.BC.MAINCODE=41", "vellam.print.PrintSettings.bc.mainCode",
         "41"},
        // the job's value wins over the queue's default given before it
        {"k=queue k=job", "k", "job"},
        {"title='two words' k=\"a b\"", "k", "a b"},
        {"k", "k", "true"},
        {"nok", "k", "false"},
        {"", "k", nullptr},
        {nullptr, "k", nullptr},
        // a prefix of a name is not the name
        {"vellam.print.PrintSettings.bc.mainCode2=AA", "vellam.print.PrintSettings.bc.mainCode",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        const JobOptions options(c.text);
        const char* found = options.find(c.name);
        if (!c.expected)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_STREQ(found, c.expected);
        const printcheck::RecordValue value = options.recordLookup()(c.name);
        EXPECT_EQ(value.kind, c.expected ? printcheck::RecordValue::Kind::Text
                                         : printcheck::RecordValue::Kind::Absent);
    }
}

// The reader's answers are libcups's own on the texts where a reader is easiest to get wrong
// (fuzz/fuzz_job_options.cpp compares them on any text).
TEST(JobOptions, ReadsEachTextAsCupsParseOptionsDoes) {
    const char* const texts[] = {
        "a=1 b=2",
        "  \t\n a = b  c",          // white space around the `=`
        "a=x\\ y b",                // an escaped space
        "a='x y'z b=\"p\\\"q\" c",  // quotes, an escaped quote inside
        "a='open b=c",              // a quote never closed
        "a=x'y z' w",               // a quote inside a plain run
        "a=1,'2 3',4 b",            // commas, then a quote
        "a={b={c d} e=\\}} f",      // a collection, nested, an escaped brace
        "a={never closed b=c",
        "{a=1 b=2}",  // a whole text in braces
        "{",
        "{}",
        "=a b=c",               // a text that starts with `=` ends at once
        "a b= c=",              // empty values
        "no noa No NOb nox=1",  // switches, off and on
        "K=1 k=2 kK=3 KK=4",    // one name in two cases: the last value
        "print-quality=4 cupsPrintQuality=High",
        "cupsPrintQuality=High print-quality=4 PRINT-QUALITY=5",
        "a=\\",               // a backslash at the end
        "a=\x80\xff b=\x01",  // bytes that are not ASCII
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        cups_option_t* theirs = nullptr;
        const int count = cupsParseOptions(text, 0, &theirs);
        const JobOptions ours(text);
        EXPECT_EQ(ours.size(), count);
        for (int i = 0; i < count; ++i) {
            const char* found = ours.find(theirs[i].name);
            ASSERT_NE(found, nullptr) << theirs[i].name;
            EXPECT_STREQ(found, theirs[i].value) << theirs[i].name;
        }
        cupsFreeOptions(count, theirs);
    }
}

TEST(JobOptions, AWholeRecordChecksAsConsistent) {
    const std::string text =
        "job-sheets=none,none " + record_options::record("ACC-1", "S-7", true) + " copies=2";
    const JobOptions options(text.c_str());
    const printcheck::RecordReport report = printcheck::checkRecord(options.recordLookup());
    EXPECT_TRUE(report.ok()) << (report.faults.empty() ? "" : report.faults[0]);
    EXPECT_EQ(report.mainCode.bytes, "ACC-1");
    EXPECT_EQ(report.subCode.bytes, "S-7");
    EXPECT_EQ(report.hold, true);
}

}  // namespace
