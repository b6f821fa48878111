// pde-print against a cupsd of the test's own: GTK's CUPS backend lists the server's queues,
// pde-print --queue chooses the one that requires a billing-code record, a person ticks the main
// code and types one in the tab, and Print sends the document. The job reaches the queue's
// backend wrapper, billingcode, with every key of the record; it finds the record complete and
// consistent and lets the document through to the queue's real backend unchanged; the settings
// file pde-print wrote passes pde-host --verify.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/gtk/Documents.h"
#include "tests/gtk/PdePrintSession.h"
#include "tests/support/PrivateCupsd.h"

namespace {

using namespace gui;
using cupstest::kOptional;
using cupstest::kRequired;

class PdePrintToCupsd : public PdePrint {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "a private cupsd runs as root";
        ASSERT_TRUE(fs::exists(cupstest::kCupsd))
            << cupstest::kCupsd << " is missing: scripts/setup-deps installs cups-daemon";
        PdePrint::SetUp();
        std::string error;
        ASSERT_TRUE(cupsd.start(&error)) << "the private cupsd did not start: " << error;
        pdf = dir / "invoice.pdf";
        writePdf(pdf, "Invoice 2026-118");  // GTK sends a PDF as it is to a printer that takes it
    }
    void TearDown() override {
        cupsd.stop();
        PdePrint::TearDown();
    }

    cupstest::PrivateCupsd cupsd{BC_BACKEND, BC_FAKE_BACKEND};
    fs::path pdf;
};

TEST_F(PdePrintToCupsd, TheRecordTypedInTheTabReachesTheBackendOfTheChosenQueue) {
    // pde-print inherits CUPS_SERVER, which points at the private cupsd's socket.
    ASSERT_EQ(std::getenv("CUPS_SERVER"), cupsd.socket());
    Process print({kPrint, "--queue", kRequired, "--trace", trace.string(), "--settings",
                   settings.string(), "--json", pdf.string()},
                  dir / "print.out", dir / "print.err", {"TZ=UTC", "LANG=C", "PDE_LANGUAGES="});
    // GTK's CUPS backend lists the queue some time after the dialog shows; then it is chosen.
    ASSERT_TRUE(waitFor([&] { return lastLine().value("printer", "") == kRequired; }, 20s))
        << "the dialog did not choose " << kRequired << ": " << lastLine().value("printer", "")
        << "\n"
        << print.err();
    showTab();
    if (HasFatalFailure()) return;

    click(lastLine()["widgets"]["mainCodeCB"]["screen"]);
    if (HasFatalFailure()) return;
    clickIntoField("mainCodeText");
    if (HasFatalFailure()) return;
    std::string said;
    ASSERT_EQ(xdotool({"type", "--delay", "40", "--", "ACC-77"}, dir, &said), 0) << said;
    // The panel holds what pde-host holds after the same steps (where the focus is aside).
    auto withoutFocus = [](json controls) {
        for (json& c : controls) c.erase("focused");
        return controls;
    };
    const json expected =
        withoutFocus(hostControls({"click:mainCodeCB", "type:mainCodeText:ACC-77"}));
    ASSERT_TRUE(waitFor([&] { return withoutFocus(lastLine()["controls"]) == expected; }, 5s))
        << "pde-host: " << expected.dump() << "\npde-print: " << lastLine()["controls"].dump();
    EXPECT_EQ(lastLine()["disagreements"], json::array());
    EXPECT_EQ(lastLine()["printer"], kRequired) << "the queue is still the chosen printer";

    click(lastLine()["print"]);
    ASSERT_EQ(print.wait(30s), 0) << print.err();
    const json result = json::parse(print.out(), nullptr, false);
    ASSERT_TRUE(result.is_object()) << print.out();
    const json& record = result["record"];

    // One job, on the chosen queue, which the backend wrapper let through.
    EXPECT_EQ(cupsd.jobsOn(kOptional), std::vector<int>{});
    const std::vector<int> jobs = cupsd.jobsOn(kRequired);
    ASSERT_EQ(jobs.size(), 1u) << "jobs on " << kRequired;
    const int id = jobs[0];
    EXPECT_EQ(cupsd.waitForJob(id), IPP_JSTATE_COMPLETED);
    const std::string log = cupsd.backendLog(id);
    EXPECT_NE(log.find("the billing-code record passes this queue"), std::string::npos) << log;

    // Every key of the record reached the real backend's options (its argv[5]) under its own
    // name, with its value unchanged.
    std::istringstream lines(cupstest::readFile(cupsd.backendArguments(kRequired)));
    std::vector<std::string> arguments;
    for (std::string line; std::getline(lines, line);) arguments.push_back(line);
    ASSERT_GE(arguments.size(), 6u) << "the real backend's arguments";
    EXPECT_EQ(arguments[1], std::to_string(id));
    const std::optional<std::string> options = " " + arguments[5] + " ";
    int keys = 0;
    std::vector<std::string> secrets = {"ACC-77"};
    for (const auto& [key, entry] : record.items()) {
        if (entry.is_null()) continue;
        ++keys;
        const std::string value = entry["value"];
        EXPECT_NE(options->find(" " + key + "=" + value + " "), std::string::npos)
            << key << "=" << value << " in" << *options;
        if (key == kKey + "bc.mainCode" || key == kKey + "bc.mainCode2") secrets.push_back(value);
    }
    EXPECT_EQ(keys, 6) << "three switches, the main code, its encrypted copy, the spool time: "
                       << record.dump();
    for (const std::string& secret : secrets)
        EXPECT_EQ(log.find(secret), std::string::npos)
            << "the backend's log holds " << secret << ":\n"
            << log;

    EXPECT_TRUE(cupstest::readFile(cupsd.device(kRequired)) == readFile(pdf))
        << "the device did not get the document unchanged";

    // The settings file holds the record that was printed, and pde-host accepts it.
    const json file = json::parse(readFile(settings), nullptr, false);
    ASSERT_TRUE(file.is_object()) << readFile(settings);
    EXPECT_EQ(file[kKey + "bc.mainCode"], "4143432D3737");
    EXPECT_EQ(file[kKey + "spoolTime"], record[kKey + "spoolTime"]["value"]);
    std::string verified;
    EXPECT_EQ(runToEnd({kHost, "--verify", "--settings", settings.string()}, &verified, dir), 0)
        << verified;
}

}  // namespace
