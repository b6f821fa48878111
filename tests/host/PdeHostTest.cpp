// pde-host run as a process, as a user or a script runs it: the dialog's opening, host calls in
// any order, typing and clicking, system encodings, the settings file, the record's check, the
// interactive dialog on a terminal and from a pipe, and the errors.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The build compiles this path in, and the tests start nothing else. They pass arguments and
// input, then judge the process by its exit status, its two outputs and the settings file it
// leaves. The statuses they expect are 0 for success, 1 for a write, a check or an output that
// failed, and 2 for arguments, steps or files that are refused.
const std::string kHost = BC_PDE_HOST;
const std::string kPPD = std::string(BC_TEST_DATA) + "/plugin/ascii-model.ppd";
// A spool time of 40 hexadecimal digits that decode to twenty 0xFF bytes, which are not UTF-8.
const std::string kSpoolTimeNotUTF8 = std::string(BC_TEST_DATA) + "/host/spool-time-not-utf8.json";
// Prefix of the record's keys both in the settings file and in the "record" object of the JSON
// output, so "bc.mainCode" is looked up as "vellam.print.PrintSettings.bc.mainCode".
const std::string kKey = "vellam.print.PrintSettings.";

struct Outcome : testing_programs::ProgramOutcome {
    // Passing false turns a parse error into a discarded value instead of an exception. Looking up
    // a member of that value then throws, so a run that printed no JSON still fails its test,
    // though with a less direct message than a check of the status or of is_object() first.
    json result() const { return json::parse(out, nullptr, false); }
};

// Runs pde-host with `arguments` and `input` on its standard input.
Outcome run(std::vector<std::string> arguments, const std::string& input = "",
            testing_programs::StandardOutput output = testing_programs::StandardOutput::Pipe) {
    // The braces initialize the ProgramOutcome base of Outcome, which adds no data of its own. A
    // test that needs another environment builds its Outcome the same way from its own runProgram
    // call.
    return {testing_programs::runProgram(kHost, std::move(arguments), input,
                                         testing_programs::kPlainEnvironment, output)};
}

std::string readFile(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, the same as an empty file, so
    // comparisons against known non-empty content also catch a missing file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& text) {
    // The stream is a temporary: it truncates the old content and is closed at the end of the
    // statement, so the bytes are in the file before a test starts pde-host on it.
    std::ofstream(path, std::ios::binary) << text;
}

const json& control(const json& result, const std::string& name) {
    for (const json& c : result["panel"]["controls"])
        if (c["name"] == name) return c;
    // The function returns a reference, so the value for an unknown name has to outlive the call.
    // It is null, and comparing one of its members then fails the test instead of matching by
    // accident.
    static const json none;
    return none;
}

// The offset of the first control character of `text` other than a line's end (C0, DEL, or a C1
// control encoded in UTF-8), npos when there is none.
std::size_t firstControl(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast matters where char is signed: a byte such as 0xE8 would be negative, count as
        // less than 0x20, and make ordinary Japanese text look like control characters.
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) return i;
        // C1 controls are U+0080 to U+009F, in UTF-8 the byte 0xC2 followed by 0x80 to 0x9F. The
        // mask keeps the top three bits, so C2 9B is found while C2 A0, a no-break space, is not.
        // The length test keeps a final 0xC2 from reading past the text.
        if (c == 0xC2 && i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80)
            return i;
    }
    return std::string::npos;
}

std::string upperHex(const std::string& bytes) {
    std::string hex;
    // Unsigned bytes keep both digit indexes within 0 to 15; a negative char shifted right would
    // index before the table. For example 0x1B gives "1B".
    for (unsigned char b : bytes) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0xF];
    }
    return hex;
}

std::string recordValue(const json& result, const std::string& key) {
    const json& entry = result["record"][kKey + key];
    // A null entry becomes a readable word, because taking "value" from null would throw. Stored
    // values are hexadecimal or switch text, so the word cannot be mistaken for one of them.
    return entry.is_null() ? "(absent)" : entry["value"].get<std::string>();
}

class PdeHost : public ::testing::Test {
protected:
    // The process id keeps test programs running at the same time apart. Tests within one process
    // share the name, which is why the folder is emptied before and after each of them.
    fs::path dir = fs::path(::testing::TempDir()) / ("pde-host-" + std::to_string(getpid()));
    // Only the path is set here and no file is made, so a test's first run with --settings starts
    // from no file unless the test writes one. It must stay declared after dir, since members are
    // initialized in that order.
    fs::path settings = dir / "job.json";
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(PdeHost, OpensAsADialogAndPrintsAConsistentRecord) {
    Outcome r = run({"--json", "--ppd", kPPD, "click:mainCodeCB", "type:mainCodeText:ACC-1",
                     "click:subCodeCB", "type:subCodeText:S-7", "print"});
    ASSERT_EQ(r.status, 0) << r.err;
    json result = r.result();
    EXPECT_EQ(result["panel"]["name"], "Billing Code");
    EXPECT_EQ(result["panel"]["kind"], "orlenta.print.pde.tamsel.BillingCodeKind");
    EXPECT_EQ(result["panel"]["optionKeys"], json::array({"QZMainCode", "QZSubCode"}));
    EXPECT_EQ(control(result, "mainCodeText")["text"], "ACC-1");
    // The code's bytes in hexadecimal: A is 41, C is 43 twice, the hyphen is 2D and 1 is 31.
    EXPECT_EQ(recordValue(result, "bc.mainCode"), "4143432D31");
    EXPECT_EQ(recordValue(result, "bc.subCode"), "532D37");
    // The hold was never clicked, yet its switch is recorded as "0". The check counts a missing
    // switch as a fault, so the record needs it even when it is off.
    EXPECT_EQ(recordValue(result, "bc.holdButton"), "0");
    EXPECT_EQ(result["verification"]["ok"], true) << result["verification"].dump();
    EXPECT_EQ(result["summary"][0]["text"], "ACC-1");
    EXPECT_EQ(result["jobOptions"].size(), 8u);

    // The text form says the same for people.
    Outcome text = run({"--ppd", kPPD, "click:mainCodeCB", "type:mainCodeText:ACC-1", "print"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("bc.mainCode = 4143432D31  [ACC-1]"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("lp -o " + kKey + "spoolTime="), std::string::npos);
    EXPECT_NE(text.out.find("verification: complete and consistent"), std::string::npos);
}

// Without --bare the dialog is opened before the steps run, as the other tests rely on. With it,
// only the listed calls happen, so a control's "loaded" member tells whether the host's calls led
// to the view being loaded.
TEST_F(PdeHost, BareRunsOnlyTheHostCallsGivenInTheirOrder) {
    // Printing with no restore or save: the print runs both.
    json printed = run({"--json", "--bare", "print"}).result();
    EXPECT_EQ(control(printed, "mainCodeCB")["loaded"], false)
        << "the host never asked for the view";
    // 62 hexadecimal digits stand for 31 bytes. Their presence shows that the print set the record
    // up by itself, although no control was touched and no view loaded.
    EXPECT_EQ(recordValue(printed, "spoolTime").size(), 62u);
    EXPECT_EQ(recordValue(printed, "bc.mainCodecb"), "0");
    EXPECT_EQ(printed["verification"]["ok"], true);

    // A save before anything was set up writes nothing.
    json saved = run({"--json", "--bare", "save"}).result();
    EXPECT_EQ(recordValue(saved, "spoolTime"), "(absent)");
    EXPECT_EQ(control(saved, "mainCodeCB")["loaded"], false);

    // A restore before the view loads it; the controls can then be worked.
    Outcome restored = run({"--json", "--bare", "restore", "view", "click:mainCodeCB",
                            "type:mainCodeText:R", "save", "summary"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    json result = restored.result();
    EXPECT_EQ(recordValue(result, "bc.mainCode"), "52");
    EXPECT_EQ(result["messages"][0], "summary: Main Code: \"R\"; Sub Code: \"\";");

    // A person's step on a view the host never asked for is refused.
    Outcome early = run({"--bare", "click:mainCodeCB"});
    // Status 2 puts this with the refused steps, not with failed prints: the step cannot be
    // carried out, so the run stops with the reason.
    EXPECT_EQ(early.status, 2);
    EXPECT_NE(early.err.find("not loaded"), std::string::npos) << early.err;
}

TEST_F(PdeHost, TypingPastingAndTheHold) {
    // Eight characters more than the field takes. Typing and pasting are tried on separate fields
    // because the limit of 32 has to hold for both, and each keeps the first part and drops the
    // rest.
    const std::string forty(40, 'x');
    json typed = run({"--json", "click:mainCodeCB", "type:mainCodeText:" + forty, "click:subCodeCB",
                      "paste:subCodeText:" + forty})
                     .result();
    EXPECT_EQ(control(typed, "mainCodeText")["text"], std::string(32, 'x'));
    EXPECT_EQ(control(typed, "subCodeText")["text"], std::string(32, 'x'));

    // Typing gives "abcd", the backspace leaves "abc", and with everything selected the Z replaces
    // the text instead of being added to it. Without the selection the result would be "abcZ".
    json edited = run({"--json", "click:mainCodeCB", "type:mainCodeText:abcd",
                       "backspace:mainCodeText", "select-all:mainCodeText", "type:mainCodeText:Z"})
                      .result();
    EXPECT_EQ(control(edited, "mainCodeText")["text"], "Z");

    // The hold dims the check boxes and the fields: clicks and typing change nothing.
    json held =
        run({"--json", "click:holdButton", "click:mainCodeCB", "type:mainCodeText:A", "print"})
            .result();
    EXPECT_EQ(control(held, "holdButton")["state"], 1);
    EXPECT_EQ(control(held, "mainCodeCB")["state"], 0);
    EXPECT_EQ(control(held, "mainCodeCB")["enabled"], false);
    EXPECT_EQ(control(held, "mainCodeText")["text"], "");
    EXPECT_EQ(recordValue(held, "bc.holdButton"), "1");
}

TEST_F(PdeHost, JapaneseCodesInTheSystemEncoding) {
    const std::string code = "\xE8\xAB\x8B\xE6\xB1\x82";  // 請求
    struct Case {
        const char* encoding;
        const char* hex;
    };
    // The same two characters take two bytes each in Shift_JIS (90BF, 8B81) and three each in
    // UTF-8, so the stored digits show which encoding was used. MacJapanese gives the same bytes
    // as Shift_JIS for this code.
    for (const Case& c : {Case{"Shift_JIS", "90BF8B81"}, Case{"UTF-8", "E8AB8BE6B182"},
                          Case{"MacJapanese", "90BF8B81"}}) {
        SCOPED_TRACE(c.encoding);
        Outcome r =
            run({"--json", "--lang", "ja", "--system-encoding", c.encoding, "--settings",
                 settings.string(), "click:mainCodeCB", "type:mainCodeText:" + code, "print"});
        ASSERT_EQ(r.status, 0) << r.err;
        json result = r.result();
        EXPECT_EQ(result["panel"]["box"],
                  "\xE8\xAB\x8B\xE6\xB1\x82\xE3\x82\xB3\xE3\x83\xBC\xE3\x83\x89");
        EXPECT_EQ(recordValue(result, "bc.mainCode"), c.hex);
        EXPECT_EQ(result["record"][kKey + "bc.mainCode"]["decoded"], code);
        EXPECT_EQ(result["verification"]["ok"], true);
        // Opened again on the job, the panel shows the code it stored.
        json again =
            run({"--json", "--system-encoding", c.encoding, "--settings", settings.string()})
                .result();
        EXPECT_EQ(control(again, "mainCodeText")["text"], code);
        // Each encoding has to start without a file, otherwise the panel would open on the code
        // stored by the encoding before it.
        fs::remove(settings);
    }
}

TEST_F(PdeHost, TheSettingsFileKeepsWhatThePanelDidNotSet) {
    // A member nested as deep as a file may be: 255 arrays in the file's object.
    const std::string deepest = std::string(255, '[') + std::string(255, ']');
    // The sub code's key holds an object, a value the panel does not write itself. The foreign
    // members cover a number, a text, an array and a null, since each must come back with its
    // type: copies stays the number 2 and does not become "2".
    writeFile(settings, R"({"copies": 2, "media": "A4", "finishings": [3, 4], "x": null,
                           "vellam.print.PrintSettings.bc.subCode": {"odd": true}, "deep": )" +
                            deepest + "}");
    Outcome r =
        run({"--settings", settings.string(), "click:mainCodeCB", "type:mainCodeText:K", "print"});
    ASSERT_EQ(r.status, 0) << r.err;
    json file = json::parse(readFile(settings));
    EXPECT_EQ(file["copies"], 2);
    EXPECT_EQ(file["media"], "A4");
    EXPECT_EQ(file["finishings"], json::array({3, 4}));
    EXPECT_TRUE(file.contains("x") && file["x"].is_null());
    EXPECT_EQ(file["deep"], json::parse(deepest));
    EXPECT_EQ(file[kKey + "bc.mainCode"], "4B");
    EXPECT_FALSE(file.contains(kKey + "bc.subCode")) << "the panel removed the empty sub code";
    EXPECT_EQ(run({"--settings", settings.string(), "--verify"}).status, 0);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename());
    // Comparing the whole listing, not just looking for job.json, is what shows that nothing else
    // was left beside it.
    EXPECT_EQ(left, std::vector<std::string>{"job.json"}) << "no temporary file is left behind";
}

TEST_F(PdeHost, BadInputsNameTheInputAndTouchNothing) {
    struct Case {
        const char* what;
        const char* content;  // of the settings file; none: the file is not made
        std::vector<std::string> arguments;
        const char* message;
    };
    // Nested as deep as a 1 MiB file allows: writing it back once overflowed the stack.
    const std::string deep =
        "{\"a\": " + std::string(500'000, '[') + std::string(500'000, ']') + "}";
    const std::vector<Case> cases = {
        {"nested too deep", deep.c_str(), {}, "nested deeper than 256 levels"},
        {"not JSON", "{\"a\": ", {}, "not JSON"},
        {"not an object", "[1, 2]", {}, "not a JSON object"},
        {"not UTF-8", "{\"a\": \"\xFF\"}", {}, "not JSON"},
        {"unknown option", "{}", {"--frobnicate"}, "unknown option '--frobnicate'"},
        {"unknown step", "{}", {"jump"}, "step 'jump': unknown step"},
        {"unknown control", "{}", {"click:printButton"}, "unknown control"},
        {"unknown field", "{}", {"type:notes:x"}, "unknown field"},
        {"missing bundle", "{}", {"--bundle", "/no/such.plugin"}, "/no/such.plugin"},
        {"unreadable PPD", "{}", {"--ppd", "/no/such.ppd"}, "/no/such.ppd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(settings, c.content);
        // The print comes last so that the byte comparison means something: a run that wrongly
        // carried on would reach it and rewrite the settings file.
        std::vector<std::string> arguments = {"--settings", settings.string(), "print"};
        // The case's own arguments go in front, so a bad step such as "jump" comes before the
        // print.
        arguments.insert(arguments.begin(), c.arguments.begin(), c.arguments.end());
        Outcome r = run(arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(readFile(settings), c.content) << "left byte for byte";
    }
}

// Without libcrypto the panel cannot encipher the codes: every way of saving or printing fails
// with the reason, naming the library, leaves the settings file byte for byte as it was (an
// earlier, consistent record in it), and never shows a copy that is not the cipher's output.
TEST_F(PdeHost, WithoutLibcryptoNothingIsWrittenAndTheFailureNamesTheCause) {
    // This run has the library and leaves a good record of OLD-1. With an earlier record in place,
    // the comparison with its bytes would show both a half-finished update and a record removed on
    // failure.
    Outcome earlier = run(
        {"--settings", settings.string(), "click:mainCodeCB", "type:mainCodeText:OLD-1", "print"});
    ASSERT_EQ(earlier.status, 0) << earlier.err;
    const std::string before = readFile(settings);
    // Nothing creates the "missing" folder, so loading the library has to fail. The path is also
    // unusual enough that finding it in the error output proves the message names the library
    // asked for.
    const std::string missing = (dir / "missing" / "libcrypto.so.3").string();
    testing_programs::EnvironmentChanges environment = testing_programs::kPlainEnvironment;
    environment.push_back({"BILLINGCODE_CRYPTO_LIBRARY", missing});

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string input;
    };
    // A session on the earlier settings: `options`, a new sub code typed, then `steps`.
    auto session = [&](std::vector<std::string> options, std::vector<std::string> steps) {
        options.insert(options.end(), {"--settings", settings.string(), "click:subCodeCB",
                                       "type:subCodeText:NEW-2"});
        options.insert(options.end(), steps.begin(), steps.end());
        return options;
    };
    const std::vector<Case> cases = {
        {"save", session({}, {"save"}), ""},
        {"print", session({}, {"print"}), ""},
        {"save, then print", session({}, {"save", "print"}), ""},
        {"JSON", session({"--json"}, {"print"}), ""},
        {"interactive",
         {"-i", "--settings", settings.string()},
         "click:subCodeCB\ntype:subCodeText:NEW-2\nsave\nprint\nquit\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome r = {testing_programs::runProgram(kHost, c.arguments, c.input, environment)};
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("the billing-code record was not written"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(missing), std::string::npos) << "names the library: " << r.err;
        EXPECT_EQ(r.out.find("AAAAAAAAAAAAAAAAAAAAAA=="), std::string::npos) << r.out;
        // These digits are NEW-2 in hexadecimal (4E 45 57 2D 32). The output may mention the code
        // as typed in the field, but not as a stored record value.
        EXPECT_EQ(r.out.find("4E45572D32"), std::string::npos) << "the new code shown as stored";
        EXPECT_EQ(readFile(settings), before) << "left byte for byte";
    }
}

TEST_F(PdeHost, ASettingsFileWithAZeroByteIsNoJSON) {
    // The JSON parser stops at a zero byte: what follows would be lost when the file is written.
    static constexpr char kText[] = "{\"copies\": 2}\0{\"media\": \"A4\"}";
    // The length is given because a string built from the pointer alone would end at the embedded
    // zero. Subtracting 1 drops just the terminator the compiler adds.
    const std::string content(kText, sizeof kText - 1);
    writeFile(settings, content);
    Outcome r = run({"--settings", settings.string(), "print"});
    EXPECT_EQ(r.status, 2);
    // The first object is 13 bytes long, at offsets 0 to 12, so the zero byte sits at offset 13.
    EXPECT_NE(r.err.find("not JSON (a zero byte at 13)"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(settings), content);
}

TEST_F(PdeHost, VerifyTellsAGoodRecordFromATamperedOne) {
    ASSERT_EQ(run({"--settings", settings.string(), "click:mainCodeCB",
                   "type:mainCodeText:0123456789ABCDEFG", "print"})
                  .status,
              0);
    EXPECT_EQ(run({"--settings", settings.string(), "--verify"}).status, 0);
    json file = json::parse(readFile(settings));
    struct Tamper {
        const char* key;
        json value;  // null: removed
        const char* fault;
    };
    // Each row breaks the record in a different way. The first bc.mainCode2 is well-formed Base64
    // and so gets past decoding to the comparison, while the second fails in decoding. "3x" fails
    // because x is no hexadecimal digit, and the number 1 fails although the text "1" would be
    // right.
    const std::vector<Tamper> tampers = {
        {"bc.mainCode2", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "does not match"},
        {"bc.mainCode2", "not Base64!", "bad Base64"},
        {"bc.mainCode", "3x", "bad hex"},
        {"spoolTime", "00", "bad spool time"},
        {"bc.holdButton", nullptr, "missing key"},
        {"bc.mainCodecb", 1, "not a text value"},
    };
    for (const Tamper& t : tampers) {
        SCOPED_TRACE(t.key);
        // A fresh copy of the good record for each row, so that faults do not add up and each
        // report belongs to one change.
        json changed = file;
        if (t.value.is_null())
            changed.erase(kKey + t.key);
        else
            changed[kKey + t.key] = t.value;
        writeFile(settings, changed.dump());
        Outcome r = run({"--settings", settings.string(), "--verify", "--json"});
        EXPECT_EQ(r.status, 1);
        json report = r.result();
        EXPECT_EQ(report["ok"], false);
        ASSERT_FALSE(report["faults"].empty());
        // The faults are searched as dumped text because one change may be reported along with
        // others, in any position.
        EXPECT_NE(report["faults"].dump().find(t.fault), std::string::npos) << report.dump();
    }
}

TEST_F(PdeHost, TheInteractiveDialogFromAPipe) {
    Outcome r = run({"-i", "--settings", settings.string()},
                    "help\nclick:mainCodeCB\ntype:mainCodeText:P-1\nnonsense\nprint\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("[x] Main Code:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[P-1] <"), std::string::npos) << "the focus marker";
    // In a session a bad step is reported on standard output and the dialog goes on to print with
    // status 0. The same kind of step given as an argument ends the run with status 2.
    EXPECT_NE(r.out.find("step 'nonsense': unknown step"), std::string::npos);
    EXPECT_NE(r.out.find("verification: complete and consistent"), std::string::npos);
    // The input has no quit: the print ends the session by itself, and the file already holds the
    // code.
    EXPECT_EQ(json::parse(readFile(settings))[kKey + "bc.mainCode"], "502D31");

    // Leaving without printing writes nothing.
    Outcome left =
        run({"-i", "--settings", (dir / "other.json").string()}, "click:mainCodeCB\nquit\n");
    EXPECT_EQ(left.status, 0);
    EXPECT_FALSE(fs::exists(dir / "other.json"));
}

TEST_F(PdeHost, TheInteractiveDialogOnATerminal) {
    int master = -1;
    // The child's standard input, output and error all become the new terminal, which is what
    // makes pde-host show its prompt. A pipe would not do.
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("LANG", "C", 1);
        unsetenv("PDE_LANGUAGES");
        execl(kHost.c_str(), kHost.c_str(), "-i", "--settings", settings.c_str(), nullptr);
        // Reached only if the program could not be started. _exit keeps the child from running on
        // as a second copy of the test program, and 127 then fails the status check below.
        _exit(127);
    }
    const std::string input = "click:mainCodeCB\ntype:mainCodeText:T-9\nprint\n";
    ASSERT_EQ(write(master, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    std::string out;
    char buffer[4096];
    // Once the child has closed the terminal, read fails on the master side and the loop ends.
    // Reading comes before waitpid because a child with more output than the terminal buffers
    // would otherwise block and never exit.
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_NE(out.find("pde-host> "), std::string::npos) << "a prompt on a terminal";
    // A terminal echoes what is typed, so the code alone would prove nothing. The digits and the
    // brackets can come only from the printed record.
    EXPECT_NE(out.find("bc.mainCode = 542D39  [T-9]"), std::string::npos) << out;
}

TEST_F(PdeHost, BytesThatAreNotUTF8GoIntoJSONAsHexOrReplacedAndAreEscapedInText) {
    const std::string hex(40, 'F');
    std::string escaped;
    // Twenty bytes of 0xFF, each shown as the four characters \xff, make the 80 characters
    // expected between the brackets.
    for (int i = 0; i < 20; ++i) escaped += "\\xff";
    // Working on a copy leaves the shared test data as it is, whatever the runs do to their
    // settings file.
    fs::copy_file(kSpoolTimeNotUTF8, settings);
    Outcome verified = run({"--settings", settings.string(), "--verify", "--json"});
    EXPECT_EQ(verified.status, 1) << "the switches are missing: " << verified.err;
    const json report = verified.result();
    ASSERT_TRUE(report.is_object()) << verified.out << verified.err;
    EXPECT_EQ(report["spoolTimeHex"], hex) << verified.out << verified.err;
    EXPECT_FALSE(report.contains("spoolTime"));

    Outcome opened = run({"--settings", settings.string(), "--json"});
    ASSERT_EQ(opened.status, 0) << opened.err;
    const json spoolTime = opened.result()["record"][kKey + "spoolTime"];
    // The stored digits are plain ASCII and appear as they are. Only the decoded form changes its
    // member name, to decodedHex, since a JSON string cannot hold bytes that are not UTF-8.
    EXPECT_EQ(spoolTime["value"], hex) << opened.out;
    EXPECT_EQ(spoolTime["decodedHex"], hex) << opened.out;

    Outcome text = run({"--settings", settings.string(), "--verify"});
    EXPECT_EQ(text.out.find('\xFF'), std::string::npos) << "a raw 0xFF reached the terminal";
    EXPECT_NE(text.out.find("spoolTime = " + hex + "  [" + escaped + "]"), std::string::npos)
        << text.out;

    // A bundle whose path is not UTF-8 (a copy: the loader resolves symbolic links).
    const fs::path bundle = dir / "bundles\xFF" / "BillingCode.plugin";
    fs::create_directories(bundle.parent_path());
    fs::copy(BC_BUNDLE_DIR, bundle, fs::copy_options::recursive);
    Outcome loaded = run({"--json", "--bundle", bundle.string()});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    const std::string shown = loaded.result()["panel"]["bundle"];
    // In JSON the 0xFF of the path becomes U+FFFD, the bytes EF BF BD, so the exact path cannot be
    // recovered from it. The text output below keeps it readable as \xff.
    EXPECT_TRUE(shown.ends_with("/bundles\xEF\xBF\xBD/BillingCode.plugin")) << shown;
    Outcome loadedText = run({"--bundle", bundle.string()});
    EXPECT_NE(loadedText.out.find("bundles\\xff/BillingCode.plugin\n"), std::string::npos)
        << loadedText.out;
}

TEST_F(PdeHost, ControlCharactersOfACodeAreShownEscaped) {
    struct Case {
        const char* what;
        std::string code;   // the code's bytes in the settings file, UTF-8
        std::string shown;  // as the text output shows it
    };
    // A real escape byte is shown as \x1b, while a code that holds those four characters is shown
    // as \\x1b, so the two can be told apart. The last code is split into two literals because a
    // hexadecimal escape takes every digit after it, and the 2 would become part of \x9B.
    const std::vector<Case> cases = {
        {"a terminal's title and clear-screen sequences", "X\x1B]0;title\x07\x1B[2J",
         "X\\x1b]0;title\\x07\\x1b[2J"},
        {"a line's end, a tab, DEL and a backslash, which escapes need to stay unambiguous",
         "a\nb\tc\x7F\\x1b", "a\\nb\\tc\\x7f\\\\x1b"},
        {"a C1 control (U+009B, a terminal's escape-bracket)",
         "x\xC2\x9B"
         "2Jy",
         "x\\u009b2Jy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the main code and its switch are given. The check therefore finds faults such as
        // the missing hold switch, which is why the exit status is not tested here, only how the
        // code is shown.
        const std::string file =
            json{{kKey + "bc.mainCodecb", "1"}, {kKey + "bc.mainCode", upperHex(c.code)}}.dump();
        struct Output {
            const char* what;
            std::vector<std::string> arguments;
            std::string input;
            std::string expected;
        };
        const std::vector<Output> outputs = {
            {"the record", {"--verify"}, "", "  [" + c.shown + "]\n"},
            {"the panel", {"view", "restore"}, "", "mainCodeText: \"" + c.shown + "\""},
            {"the interactive panel", {"-i"}, "quit\n", "[" + c.shown + "]"},
        };
        for (const Output& output : outputs) {
            SCOPED_TRACE(output.what);
            writeFile(settings, file);
            std::vector<std::string> arguments = {"--system-encoding", "UTF-8", "--settings",
                                                  settings.string()};
            arguments.insert(arguments.end(), output.arguments.begin(), output.arguments.end());
            Outcome r = run(arguments, output.input);
            EXPECT_NE(r.out.find(output.expected), std::string::npos) << r.out << r.err;
            // The search covers the whole output, not just the expected piece, so a raw control
            // character in another place that shows the code fails too.
            EXPECT_EQ(firstControl(r.out), std::string::npos) << r.out;
        }
        // JSON holds the code as it is (JSON escapes control characters itself).
        writeFile(settings, file);
        Outcome r = run({"--json", "--system-encoding", "UTF-8", "--settings", settings.string()});
        EXPECT_EQ(control(r.result(), "mainCodeText")["text"], c.code) << r.out;
    }
}

TEST_F(PdeHost, OutputThatCannotBeWrittenIsAFailure) {
    using testing_programs::StandardOutput;
    // The --verify cases need a consistent record, or they would end with status 1 even when their
    // output can be written.
    ASSERT_EQ(
        run({"--settings", settings.string(), "click:mainCodeCB", "type:mainCodeText:A", "print"})
            .status,
        0);
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        StandardOutput output;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"--json to /dev/full",
         {"--json", "click:mainCodeCB", "type:mainCodeText:A", "print"},
         StandardOutput::Full,
         "No space left on device"},
        {"--verify --json to /dev/full",
         {"--settings", settings.string(), "--verify", "--json"},
         StandardOutput::Full,
         "No space left on device"},
        {"--verify, standard output closed",
         {"--settings", settings.string(), "--verify"},
         StandardOutput::Closed,
         "Bad file descriptor"},
        {"the text result, standard output closed",
         {"click:holdButton"},
         StandardOutput::Closed,
         "Bad file descriptor"},
        {"--help to /dev/full", {"--help"}, StandardOutput::Full, "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The control run: the same arguments succeed when the output is read, so the status 1
        // below can come only from the lost output.
        EXPECT_EQ(run(c.arguments).status, 0) << "to a pipe";
        Outcome lost = run(c.arguments, "", c.output);
        EXPECT_EQ(lost.status, 1);
        EXPECT_NE(
            lost.err.find(std::string("pde-host: the output could not be written: ") + c.reason),
            std::string::npos)
            << lost.err;
    }
}

TEST_F(PdeHost, AnEmptyFileOrFolderNameIsAUsageError) {
    struct Case {
        std::vector<std::string> arguments;
        const char* option;  // as the message names it
    };
    // Both spellings are covered, the name as its own argument and after an equals sign. An empty
    // name is what a script passes when a quoted variable is unset.
    const std::vector<Case> cases = {
        {{"--settings", ""}, "--settings"},
        {{"--settings="}, "--settings"},
        {{"--bundle", ""}, "--bundle"},
        {{"--bundle="}, "--bundle"},
        {{"--ppd", ""}, "--ppd"},
        {{"--ppd="}, "--ppd"},
        {{"--printer", "Office_MFP", "--print", ""}, "--print"},
        {{"--printer", "Office_MFP", "--print="}, "--print"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        std::vector<std::string> arguments = c.arguments;
        // These steps would print the panel's result if the empty name were accepted, which is why
        // an empty standard output shows that the run stopped before them.
        arguments.insert(arguments.end(), {"click:mainCodeCB", "type:mainCodeText:A", "print"});
        Outcome r = run(arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(std::string("pde-host: ") + c.option + " needs a "), std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "") << "nothing ran";
    }
}

}  // namespace
