// The backend's options reader: libcups's reading of argv[5], the record's keys found in it.
#include <gtest/gtest.h>

#include <string>

#include "printcheck/RecordCheck.h"
#include "queue/JobOptions.h"
#include "tests/support/RecordOptions.h"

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
        const RecordValue value = options.recordLookup()(c.name);
        EXPECT_EQ(value.kind, c.expected ? RecordValue::Kind::Text : RecordValue::Kind::Absent);
    }
}

TEST(JobOptions, AWholeRecordChecksAsConsistent) {
    const std::string text =
        "job-sheets=none,none " + record_options::record("ACC-1", "S-7", true) + " copies=2";
    const JobOptions options(text.c_str());
    const RecordReport report = checkRecord(options.recordLookup());
    EXPECT_TRUE(report.ok()) << (report.faults.empty() ? "" : report.faults[0]);
    EXPECT_EQ(report.mainCode.bytes, "ACC-1");
    EXPECT_EQ(report.subCode.bytes, "S-7");
    EXPECT_EQ(report.hold, true);
}

}  // namespace
