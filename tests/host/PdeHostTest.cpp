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

const std::string kHost = BC_PDE_HOST;
const std::string kPPD = std::string(BC_TEST_DATA) + "/plugin/ascii-model.ppd";
const std::string kKey = "vellam.print.PrintSettings.";

struct Outcome : testing_programs::ProgramOutcome {
    json result() const { return json::parse(out, nullptr, false); }
};

// Runs pde-host with `arguments` and `input` on its standard input.
Outcome run(std::vector<std::string> arguments, const std::string& input = "") {
    return {testing_programs::runProgram(kHost, std::move(arguments), input,
                                         testing_programs::kPlainEnvironment)};
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

const json& control(const json& result, const std::string& name) {
    for (const json& c : result["panel"]["controls"])
        if (c["name"] == name) return c;
    static const json none;
    return none;
}

std::string recordValue(const json& result, const std::string& key) {
    const json& entry = result["record"][kKey + key];
    return entry.is_null() ? "(absent)" : entry["value"].get<std::string>();
}

class PdeHost : public ::testing::Test {
protected:
    fs::path dir = fs::path(::testing::TempDir()) / ("pde-host-" + std::to_string(getpid()));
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
    EXPECT_EQ(recordValue(result, "bc.mainCode"), "4143432D31");
    EXPECT_EQ(recordValue(result, "bc.subCode"), "532D37");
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

TEST_F(PdeHost, BareRunsOnlyTheHostCallsGivenInTheirOrder) {
    // Printing with no restore or save: the print runs both.
    json printed = run({"--json", "--bare", "print"}).result();
    EXPECT_EQ(control(printed, "mainCodeCB")["loaded"], false)
        << "the host never asked for the view";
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
    EXPECT_EQ(early.status, 2);
    EXPECT_NE(early.err.find("not loaded"), std::string::npos) << early.err;
}

TEST_F(PdeHost, TypingPastingAndTheHold) {
    const std::string forty(40, 'x');
    json typed = run({"--json", "click:mainCodeCB", "type:mainCodeText:" + forty, "click:subCodeCB",
                      "paste:subCodeText:" + forty})
                     .result();
    EXPECT_EQ(control(typed, "mainCodeText")["text"], std::string(32, 'x'));
    EXPECT_EQ(control(typed, "subCodeText")["text"], std::string(32, 'x'));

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
    for (const Case& c : {Case{"Shift_JIS", "90BF8B81"}, Case{"UTF-8", "E8AB8BE6B182"}}) {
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
        fs::remove(settings);
    }
}

TEST_F(PdeHost, TheSettingsFileKeepsWhatThePanelDidNotSet) {
    // A member nested as deep as a file may be: 255 arrays in the file's object.
    const std::string deepest = std::string(255, '[') + std::string(255, ']');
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
        std::vector<std::string> arguments = {"--settings", settings.string(), "print"};
        arguments.insert(arguments.begin(), c.arguments.begin(), c.arguments.end());
        Outcome r = run(arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(readFile(settings), c.content) << "left byte for byte";
    }
}

TEST_F(PdeHost, ASettingsFileWithAZeroByteIsNoJSON) {
    // The JSON parser stops at a zero byte: what follows would be lost when the file is written.
    static constexpr char kText[] = "{\"copies\": 2}\0{\"media\": \"A4\"}";
    const std::string content(kText, sizeof kText - 1);
    writeFile(settings, content);
    Outcome r = run({"--settings", settings.string(), "print"});
    EXPECT_EQ(r.status, 2);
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
        EXPECT_NE(report["faults"].dump().find(t.fault), std::string::npos) << report.dump();
    }
}

TEST_F(PdeHost, TheInteractiveDialogFromAPipe) {
    Outcome r = run({"-i", "--settings", settings.string()},
                    "help\nclick:mainCodeCB\ntype:mainCodeText:P-1\nnonsense\nprint\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("[x] Main Code:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[P-1] <"), std::string::npos) << "the focus marker";
    EXPECT_NE(r.out.find("step 'nonsense': unknown step"), std::string::npos);
    EXPECT_NE(r.out.find("verification: complete and consistent"), std::string::npos);
    EXPECT_EQ(json::parse(readFile(settings))[kKey + "bc.mainCode"], "502D31");

    // Leaving without printing writes nothing.
    Outcome left =
        run({"-i", "--settings", (dir / "other.json").string()}, "click:mainCodeCB\nquit\n");
    EXPECT_EQ(left.status, 0);
    EXPECT_FALSE(fs::exists(dir / "other.json"));
}

TEST_F(PdeHost, TheInteractiveDialogOnATerminal) {
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("LANG", "C", 1);
        unsetenv("PDE_LANGUAGES");
        execl(kHost.c_str(), kHost.c_str(), "-i", "--settings", settings.c_str(), nullptr);
        _exit(127);
    }
    const std::string input = "click:mainCodeCB\ntype:mainCodeText:T-9\nprint\n";
    ASSERT_EQ(write(master, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_NE(out.find("pde-host> "), std::string::npos) << "a prompt on a terminal";
    EXPECT_NE(out.find("bc.mainCode = 542D39  [T-9]"), std::string::npos) << out;
}

}  // namespace
