// A queue's code list: main codes, the sub codes allowed under each, byte for byte.
#include <gtest/gtest.h>

#include "queue/CodeList.h"

namespace {

TEST(CodeList, AllowsWhatItLists) {
    const Result<queue::CodeList> list = queue::parseCodeList(
        "# office codes\n"
        "OFFICE\n"
        "LAB: A1 A2\r\n"
        "  ADMIN:\n"
        "LAB:\tA3\n"  // lines of one main code add up
        "Ünïcode: süb\n");
    ASSERT_TRUE(list) << list.reason();
    EXPECT_EQ(list->size(), 4u);
    struct Case {
        const char* main;
        const char* sub;
        bool allowed;
    };
    const Case cases[] = {
        {"OFFICE", "", true},  {"OFFICE", "anything", true},
        {"LAB", "", true},     {"LAB", "A1", true},
        {"LAB", "A3", true},   {"LAB", "A4", false},
        {"LAB", "a1", false},  // case counts
        {"ADMIN", "", true},   {"ADMIN", "A1", false},
        {"office", "", false}, {"OFF", "", false},
        {"", "", false},       {"Ünïcode", "süb", true},
        {"#", "", false},  // a comment line lists nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.main) + " / " + c.sub);
        EXPECT_EQ(list->allows(c.main, c.sub), c.allowed);
    }
}

// A line of a main code and more words without a ":" names the code (it allows any sub code, as
// the main code alone does); a line without its main code is refused.
TEST(CodeList, MoreWordsWithoutAColonNameTheMainCode) {
    const Result<queue::CodeList> list =
        queue::parseCodeList("ACME-001  Acme Corp, litigation\nLAB A1 A2\n");
    ASSERT_TRUE(list) << list.reason();
    ASSERT_NE(list->find("ACME-001"), nullptr);
    EXPECT_EQ(list->find("ACME-001")->name, "Acme Corp, litigation");
    EXPECT_EQ(list->find("LAB")->name, "A1 A2");
    EXPECT_TRUE(list->allows("LAB", "B7"));
    EXPECT_FALSE(list->allows("A1", ""));
    for (const char* text : {": A1\n", "OK\n: A1\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(queue::parseCodeList(text));
    }
    EXPECT_EQ(queue::parseCodeList("OK\n: A1\n").reason().rfind("line 2:", 0), 0u);
}

}  // namespace
