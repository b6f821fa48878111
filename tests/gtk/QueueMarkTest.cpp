// Which printers the GTK module shows the panel for: a queue whose device is the billing-code
// backend, or whose billingcode-panel option is true, read from a cupsd of the test's own as the
// module reads it.
#include <gtest/gtest.h>

#include "gtkmodule/QueueMark.h"
#include "tests/support/PrivateCupsd.h"

namespace {

namespace fs = std::filesystem;

// Each row goes straight to queueIsMarked, with no server involved, so a failure here lies in the
// rule itself and not in how the facts are read.
TEST(QueueMark, TheDeviceSchemeOrTheQueuesOptionMarksAQueue) {
    struct Case {
        std::string device;
        // No value means the queue lacks the option; an empty string means the option is there but
        // blank. Neither marks a queue.
        std::optional<std::string> option;
        bool marked;
    };
    // Rows with an empty device leave the option alone to decide. The near misses need whole
    // matches: "billingcodex" begins with the scheme and "truely" with an accepted word, yet both
    // stay unmarked.
    const Case cases[] = {
        {"billingcode:ipp://printer.local/ipp/print", {}, true},
        {"BillingCode:socket://10.0.0.7", {}, true},  // a scheme is any case
        {"billingcode:", {}, true},
        {"billingcodex:ipp://printer.local", {}, false},  // another scheme
        {"ipp://billingcode:631/printers/x", {}, false},  // the name elsewhere in the URI
        {"file:///dev/null", {}, false},
        {"", {}, false},
        {"", std::string("true"), true},
        {"", std::string("Yes"), true},
        {"", std::string("ON"), true},
        {"", std::string("1"), true},
        {"", std::string("false"), false},
        {"", std::string("truely"), false},
        {"", std::string(""), false},
        {"ipp://host/printers/q", std::string("no"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(queueIsMarked({c.device, c.option}), c.marked)
            << c.device << " " << c.option.value_or("(no option)");
}

TEST(QueueMark, EveryPrinterOnlyForAll) {
    // The first element spells out the pair type so that the braced ones after it can convert to
    // it.
    for (const auto& [value, every] :
         {std::pair{"all", true}, {"ALL", true}, {"", false}, {"queues", false}, {"all,", false}}) {
        setenv("BILLINGCODE_PANEL", value, 1);
        EXPECT_EQ(panelForEveryPrinter(), every) << value;
    }
    // Unset is a separate case from the empty value in the table; this also keeps the last row's
    // value from later tests in the process.
    unsetenv("BILLINGCODE_PANEL");
    EXPECT_FALSE(panelForEveryPrinter());
}

class QueueMarkOnCupsd : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so it never queries a server that
        // was not started.
        if (geteuid() != 0) GTEST_SKIP() << "a private cupsd runs as root";
        std::string error;
        ASSERT_TRUE(cupsd.start(&error)) << error;
    }
    cupstest::PrivateCupsd cupsd{BC_BACKEND, BC_FAKE_BACKEND};
};

TEST_F(QueueMarkOnCupsd, TheServerTellsTheDeviceAndTheOptionOfEachQueue) {
    // The private cupsd's queues are billed: two of them go to the stand-in directly here.
    const std::string wrapped = "billingcode:fake://bc_wrapped";
    // In the first change -E follows -p, where lpadmin takes it as enabling the queue; before -p
    // it would ask for encryption.
    for (const std::vector<std::string>& change :
         {std::vector<std::string>{"-p", "bc_wrapped", "-E", "-v", wrapped},
          std::vector<std::string>{"-p", cupstest::kOptional, "-v", "fake://bc_optional", "-o",
                                   "billingcode-panel-default=true"},
          std::vector<std::string>{"-p", cupstest::kRequired, "-v", "fake://bc_required"}}) {
        const cupstest::Outcome done = cupstest::run(cupstest::kLpadmin, change);
        // Stop here on failure, as the reads below depend on all three changes.
        ASSERT_EQ(done.status, 0) << done.err;
    }

    const std::optional<QueueFacts> viaDevice = readQueueFacts("bc_wrapped");
    ASSERT_TRUE(viaDevice);
    EXPECT_EQ(viaDevice->deviceUri, wrapped);
    EXPECT_TRUE(queueIsMarked(*viaDevice));

    // This device has another scheme, so only the option, set as billingcode-panel-default, can
    // mark the queue.
    const std::optional<QueueFacts> viaOption = readQueueFacts(cupstest::kOptional);
    ASSERT_TRUE(viaOption);
    EXPECT_EQ(viaOption->panelOption.value_or("(none)"), "true");
    EXPECT_TRUE(queueIsMarked(*viaOption));

    const std::optional<QueueFacts> plain = readQueueFacts(cupstest::kRequired);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->deviceUri, "fake://bc_required");
    EXPECT_FALSE(plain->panelOption);
    EXPECT_FALSE(queueIsMarked(*plain));

    // An unknown or empty name gives no facts at all, distinct from the facts of an unmarked
    // queue.
    EXPECT_FALSE(readQueueFacts("no_such_queue"));
    EXPECT_FALSE(readQueueFacts(""));
}

}  // namespace
