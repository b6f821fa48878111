// billingcode.conf: each queue's policy from its section over the global lines, and every file
// that says something the reader does not know refused with its line.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conf/Config.h"

namespace {

using conf::OnRefusal;
using conf::Policy;

constexpr const char* kExample = R"(# the server's settings
Journal host=/run/pg dbname=billing user=cups
Spool /var/spool/billing.sqlite
ServerName  print1
Policy warn
OnRefusal cancel

<Queue Office>
  Policy require-main-code
  Codes /etc/cups/billingcode/office.codes
  OnRefusal hold
</Queue>
<queue Lab>
  POLICY Require-Record
</QUEUE>
)";

TEST(Config, GivesEachQueueItsPolicy) {
    const Result<conf::Config> config = conf::parseConfig(kExample);
    ASSERT_TRUE(config) << config.reason();
    EXPECT_EQ(config->journal, "host=/run/pg dbname=billing user=cups");
    EXPECT_EQ(config->spool, "/var/spool/billing.sqlite");
    EXPECT_EQ(config->serverName, "print1");
    EXPECT_EQ(conf::parseConfig("Spool\n")->spool, "");  // no spool at all
    // the first Journal and Spool count
    const Result<conf::Config> twice =
        conf::parseConfig("Journal /a\nSpool /s\nJournal /b\nSpool /t\n");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->journal, "/a");
    EXPECT_EQ(twice->spool, "/s");
    struct Case {
        const char* queue;
        Policy policy;
        OnRefusal onRefusal;
        const char* codes;
    };
    const Case cases[] = {
        {"Office", Policy::RequireMainCode, OnRefusal::Hold, "/etc/cups/billingcode/office.codes"},
        {"OFFICE", Policy::RequireMainCode, OnRefusal::Hold, "/etc/cups/billingcode/office.codes"},
        // a section sets what it names; the rest is the file's global lines
        {"lab", Policy::RequireRecord, OnRefusal::Cancel, ""},
        {"Other", Policy::Warn, OnRefusal::Cancel, ""},
        {"", Policy::Warn, OnRefusal::Cancel, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue);
        const conf::QueuePolicy policy = config->policyFor(c.queue);
        EXPECT_EQ(policy.policy, c.policy);
        EXPECT_EQ(policy.onRefusal, c.onRefusal);
        EXPECT_EQ(policy.codes, c.codes);
    }
}

TEST(Config, AnEmptyFileIsTheDefaults) {
    for (const char* text : {"", "\n\n", "# nothing\n   # else\r\n"}) {
        const Result<conf::Config> config = conf::parseConfig(text);
        ASSERT_TRUE(config) << config.reason();
        EXPECT_EQ(config->journal, journal::kDefaultLocation);
        EXPECT_EQ(config->serverName, "");
        EXPECT_EQ(config->policyFor("Q").policy, Policy::Warn);
        EXPECT_EQ(config->policyFor("Q").onRefusal, OnRefusal::Cancel);
        EXPECT_FALSE(config->policyFor("Q").acceptJobBilling);
        EXPECT_FALSE(config->policyFor("Q").accountSubCode);
    }
}

TEST(Config, RefusesWhatItDoesNotKnowWithTheLine) {
    struct Case {
        std::string_view text;
        const char* reason;  // what the refusal begins with
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {"Policy strict\n", "line 1: unknown policy"},
        {"# c\nPolicy\n", "line 2: Policy needs a value"},
        {"Policys warn\n", "line 1: unknown directive"},
        {"OnRefusal stop\n", "line 1: OnRefusal is cancel or hold"},
        {"JobBilling yes\n", "line 1: JobBilling is accept or ignore, not \"yes\""},
        {"<Queue A>\nAccountSubCode on\n", "line 2: AccountSubCode is yes or no, not \"on\""},
        {"<Queue A>\nPolicy off\n", "line 1: <Queue A> is not closed"},
        {"</Queue>\n", "line 1: </Queue> without"},
        {"<Queue A>\n<Queue B>\n", "line 2: <Queue> inside"},
        {"<Queue>\n</Queue>\n", "line 1: <Queue> needs a queue name"},
        {"<Queue a/b>\n</Queue>\n", "line 1: <Queue> needs a queue name"},
        {"<Queue A>\n</Queue>\n<Queue a>\n</Queue>\n", "line 3: queue a has a section already"},
        {"<Queue A>\nJournal /x\n</Queue>\n", "line 2: Journal is not a directive of a <Queue>"},
        {"<Queue A>\nSpool /x\n</Queue>\n", "line 2: Spool is not a directive of a <Queue>"},
        {"<Printer A>\n", "line 1: unknown section"},
        {"<Queue A\n", "line 1: a section line ends with >"},
        // a policy that only a job's options could say is still the file's to say
        {"Policy require-main-code extra\n", "line 1: unknown policy"},
        // control characters in a refused value are shown escaped
        {"Policy \x1b[2J\n", "line 1: unknown policy \"\\x1b[2J\""},
        // where a C string ends, or where cupsd's line reader ends a line (a lone CR), another
        // reader of the file would read something else: refused, comments included
        {"Journal /a\0/b\n"sv, "line 1: a NUL byte"},
        {"Journal /a\rJournal /b\n", "line 1: a CR inside the line"},
        {"# old\rPolicy off\n", "line 1: a CR inside the line"},
        // a price is a plain decimal of the currency, at most four places: a comma, a sign, an
        // exponent, a unit or a fifth decimal is not read some other way
        {"Currency EUR\nPricePerSheet 0,05\n", "line 2: not a price: \"0,05\""},
        {"Currency EUR\nPricePerSheet -0.05\n", "line 2: not a price: \"-0.05\""},
        {"Currency EUR\nPricePerSheet 0.00001\n", "line 2: not a price: \"0.00001\""},
        {"Currency EUR\nPricePerSheet .5\n", "line 2: not a price: \".5\""},
        {"Currency EUR\nPricePerSheet 5.\n", "line 2: not a price: \"5.\""},
        {"Currency EUR\nPricePerSheet 1e3\n", "line 2: not a price: \"1e3\""},
        {"Currency EUR\nPricePerSheet 0.05 EUR\n", "line 2: not a price: \"0.05 EUR\""},
        {"Currency EUR\nPricePerJob 922337203685477.5808\n", "line 2: price too large"},
        // a price needs the currency it is in, wherever the price stands
        {"# c\n<Queue A>\n PricePerJob 0.25\n</Queue>\n",
         "line 3: PricePerJob needs a Currency line"},
        {"Currency eur\n", "line 1: Currency is an ISO 4217 code of three capital letters"},
        {"Currency EURO\n", "line 1: Currency is an ISO 4217 code of three capital letters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const Result<conf::Config> config = conf::parseConfig(c.text);
        ASSERT_FALSE(config);
        EXPECT_EQ(config.reason().rfind(c.reason, 0), 0u) << config.reason();
    }
}

// A price of `queue` as the ten-thousandths it holds.
std::string priceSeen(const conf::Config& config, const char* queue,
                      std::optional<std::int64_t> conf::QueuePolicy::*price) {
    const std::optional<std::int64_t> value = config.policyFor(queue).*price;
    return value ? std::to_string(*value) : std::string("(none)");
}

// Every directive the reader knows, on the server's lines and in a <Queue> section: where it may
// stand, its value lands where it belongs (a section's in its queue's policy alone) and the first
// or the last of two lines counts; a line without a value is refused unless the directive may be
// empty; where it may not stand, its line is refused.
TEST(Config, EveryDirectiveStandsWhereItMayAndNowhereElse) {
    using conf::Config;
    // What `queue` gets of a directive.
    using Seen = std::string (*)(const Config&, const char* queue);
    const Seen journal = [](const Config& c, const char*) { return c.journal; };
    const Seen spool = [](const Config& c, const char*) { return c.spool.value_or("(none)"); };
    const Seen serverName = [](const Config& c, const char*) { return c.serverName; };
    const Seen policy = [](const Config& c, const char* q) {
        return std::string(conf::policyName(c.policyFor(q).policy));
    };
    const Seen onRefusal = [](const Config& c, const char* q) {
        return std::string(conf::onRefusalName(c.policyFor(q).onRefusal));
    };
    const Seen codes = [](const Config& c, const char* q) { return c.policyFor(q).codes; };
    const Seen jobBilling = [](const Config& c, const char* q) {
        return std::string(c.policyFor(q).acceptJobBilling ? "accept" : "ignore");
    };
    const Seen accountSubCode = [](const Config& c, const char* q) {
        return std::string(c.policyFor(q).accountSubCode ? "yes" : "no");
    };
    const Seen currency = [](const Config& c, const char*) { return c.currency; };
    const Seen perImpression = [](const Config& c, const char* q) {
        return priceSeen(c, q, &conf::QueuePolicy::pricePerImpression);
    };
    const Seen perSheet = [](const Config& c, const char* q) {
        return priceSeen(c, q, &conf::QueuePolicy::pricePerSheet);
    };
    const Seen perColour = [](const Config& c, const char* q) {
        return priceSeen(c, q, &conf::QueuePolicy::pricePerColourImpression);
    };
    const Seen perJob = [](const Config& c, const char* q) {
        return priceSeen(c, q, &conf::QueuePolicy::pricePerJob);
    };
    enum Place { ServerLines, QueueSections, Both };
    enum Counts { First, Last };
    struct Expected {
        const char* name;
        Place place;
        Counts counts;
        bool mayBeEmpty;
        const char* values[2];  // as written
        Seen seen;
        const char* seenAs[2] = {nullptr, nullptr};  // what `seen` gives, where not the text
        const char* needs = "";  // a line the file needs for the directive (after the others)
    };
    const Expected expected[] = {
        {"Journal", ServerLines, First, false, {"/a", "/b"}, journal},
        {"Spool", ServerLines, First, true, {"/s", "/t"}, spool},
        {"ServerName", ServerLines, Last, false, {"p1", "p2"}, serverName},
        {"Policy", Both, Last, false, {"off", "require-record"}, policy},
        {"OnRefusal", Both, Last, false, {"hold", "cancel"}, onRefusal},
        {"Codes", Both, Last, false, {"/c1", "/c2"}, codes},
        {"JobBilling", Both, Last, false, {"accept", "ignore"}, jobBilling},
        {"AccountSubCode", Both, Last, false, {"yes", "no"}, accountSubCode},
        {"Currency", ServerLines, Last, false, {"EUR", "JPY"}, currency},
        {"PricePerImpression",
         Both,
         Last,
         false,
         {"0.05", "1"},
         perImpression,
         {"500", "10000"},
         "Currency EUR\n"},
        {"PricePerSheet",
         Both,
         Last,
         false,
         {"0.01", "0.0001"},
         perSheet,
         {"100", "1"},
         "Currency EUR\n"},
        {"PricePerColourImpression",
         Both,
         Last,
         false,
         {"0.10", "0"},
         perColour,
         {"1000", "0"},
         "Currency EUR\n"},
        {"PricePerJob",
         Both,
         Last,
         false,
         {"0.25", "2.5"},
         perJob,
         {"2500", "25000"},
         "Currency EUR\n"},
    };
    const std::vector<conf::ConfigDirective> table = conf::configDirectives();
    EXPECT_EQ(table.size(), std::size(expected));
    const Config defaults;
    for (const conf::ConfigDirective& directive : table) {
        const std::string name(directive.name);
        SCOPED_TRACE(name);
        const Expected* e = nullptr;
        for (const Expected& candidate : expected)
            if (candidate.name == name) e = &candidate;
        ASSERT_NE(e, nullptr) << "a directive this test does not know: add its values";
        EXPECT_EQ(directive.onServerLines, e->place != QueueSections);
        EXPECT_EQ(directive.inQueueSections, e->place != ServerLines);
        for (const bool inSection : {false, true}) {
            SCOPED_TRACE(inSection ? "in <Queue Q>" : "on the server's lines");
            const auto parse = [&](const std::string& lines) {
                return conf::parseConfig(
                    (inSection ? "<Queue Q>\n" + lines + "</Queue>\n" : lines) + e->needs);
            };
            const auto valueSeen = [e](int i) {
                return std::string(e->seenAs[i] ? e->seenAs[i] : e->values[i]);
            };
            const std::string line = inSection ? "line 2: " : "line 1: ";
            const std::string one = name + " " + e->values[0] + "\n";
            if (!(inSection ? directive.inQueueSections : directive.onServerLines)) {
                const Result<Config> refused = parse(one);
                ASSERT_FALSE(refused);
                EXPECT_EQ(refused.reason(),
                          line + name +
                              (inSection ? " is not a directive of a <Queue> section"
                                         : " is a directive of a <Queue> section alone"));
                // without its value, that is what the line is told first, as any line's
                EXPECT_EQ(parse(name + "\n").reason(), line + name + " needs a value");
                continue;
            }
            const Result<Config> config = parse(one);
            ASSERT_TRUE(config) << config.reason();
            EXPECT_EQ(e->seen(*config, "Q"), valueSeen(0));
            if (inSection) {  // a section's value is its queue's alone
                EXPECT_EQ(e->seen(*config, "Other"), e->seen(defaults, "Other"));
            }
            // the second line's name in another case: the same directive
            std::string lower = name;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const Result<Config> twice = parse(one + lower + " " + e->values[1] + "\n");
            ASSERT_TRUE(twice) << twice.reason();
            EXPECT_EQ(e->seen(*twice, "Q"), valueSeen(e->counts == First ? 0 : 1));
            const Result<Config> empty = parse(name + "\n");
            if (e->mayBeEmpty) {
                EXPECT_TRUE(empty) << empty.reason();
            } else {
                EXPECT_EQ(empty.reason(), line + name + " needs a value");
            }
        }
    }
}

// A price's text, in the ten-thousandths the backend counts in; a section's price over the
// server's, each price on its own.
TEST(Config, PricesAreExactDecimalsOfTheCurrency) {
    struct Case {
        const char* text;
        std::int64_t tenThousandths;
    };
    const Case cases[] = {
        {"0.05", 500},
        {"0.10", 1000},
        {"2", 20000},
        {"0.0001", 1},
        {"0.005", 50},
        {"12.3456", 123456},
        {"0", 0},
        {"007.50", 75000},
        {"922337203685477.5807", INT64_MAX},  // the largest that fits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Result<conf::Config> config =
            conf::parseConfig(std::string("Currency EUR\nPricePerImpression ") + c.text + "\n");
        ASSERT_TRUE(config) << config.reason();
        EXPECT_EQ(config->policyFor("Q").pricePerImpression, c.tenThousandths);
    }
    const Result<conf::Config> config = conf::parseConfig(
        "Currency CHF\nPricePerImpression 0.05\nPricePerJob 0.25\n"
        "<Queue Colour>\n PricePerColourImpression 0.10\n PricePerJob 0\n"
        "</Queue>\n");
    ASSERT_TRUE(config) << config.reason();
    EXPECT_EQ(config->currency, "CHF");
    const conf::QueuePolicy colour = config->policyFor("colour"), other = config->policyFor("B");
    EXPECT_EQ(colour.pricePerImpression, 500);
    EXPECT_EQ(colour.pricePerColourImpression, 1000);
    EXPECT_EQ(colour.pricePerJob, 0);
    EXPECT_EQ(colour.pricePerSheet, std::nullopt);
    EXPECT_EQ(other.pricePerJob, 2500);
    EXPECT_EQ(other.pricePerColourImpression, std::nullopt);
    EXPECT_EQ(conf::parseConfig("")->policyFor("Q").pricePerImpression, std::nullopt);
}

TEST(Config, PolicyNamesRoundTrip) {
    for (Policy policy :
         {Policy::Off, Policy::Warn, Policy::RequireRecord, Policy::RequireMainCode})
        EXPECT_EQ(conf::policyByName(conf::policyName(policy)), policy);
    EXPECT_FALSE(conf::policyByName("require"));
}

}  // namespace
