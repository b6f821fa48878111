// The job's settings file (host/JobSettings): what is refused when it is opened, what a save
// writes (one line within the limit, the old file's owner and permission bits, 0600 for a new
// file, any name the folder takes) and when it refuses to (over the limit, a file changed since
// it was read), each refusal naming the file; and, with pde-host run as a process, a session
// that does not undo another's write and a signal during the write that waits for its end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/JobSettings.h"
#include "tests/support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

const std::string kHost = BC_PDE_HOST;
const std::string kLimit = std::to_string(kJobSettingsMaxFileSize);
const std::string kChanged = ": changed since it was read; not written (the other change is kept)";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Another program's write: a new file moved in place of the old one.
void replaceFile(const fs::path& path, const std::string& text) {
    writeFile(path.string() + ".other", text);
    fs::rename(path.string() + ".other", path);
}

void setText(JobSettings& job, const std::string& key, const std::string& text) {
    PMPrintSettingsSetValue(job.settings(), NSString::fromUTF8(key).get(),
                            NSString::fromUTF8(text).get(), false);
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The umask for a scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : before_(umask(mask)) {}
    ~ScopedUmask() { umask(before_); }

private:
    mode_t before_;
};

class JobSettingsFile : public ::testing::Test {
protected:
    fs::path dir = fs::path(::testing::TempDir()) /
                   ("job-settings-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path file = dir / "job.json";
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The names in the folder: what a save left there.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    JobSettings opened(const fs::path& path) const {
        Result<JobSettings> job = JobSettings::open(path);
        EXPECT_TRUE(job) << job.reason();
        return job ? std::move(*job) : JobSettings();
    }
};

TEST_F(JobSettingsFile, RefusedFilesNameTheFile) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string reason;                  // after "FILE: "
        std::function<void()> kept = [] {};  // checks that the refused file is as it was
    };
    const fs::path target = dir / "shared.json";
    const std::vector<Case> cases = {
        {"a member given twice",
         [](const fs::path& p) {
             writeFile(p, R"({"note": "first", "copies": 2, "note": "second"})");
         },
         "the member \"note\" is given twice"},
        // A repeated name inside a member's value is that value's own business.
        {"a member given twice, escaped differently",
         [](const fs::path& p) {
             writeFile(p, R"({"a": {"x": 1, "x": 2}, "n\u006fte": 1, "note": 2})");
         },
         "the member \"note\" is given twice"},
        // Replacing the link would leave the file it points to as it was.
        {"a symbolic link",
         [&](const fs::path& p) {
             writeFile(target, R"({"copies": "2"})");
             fs::create_symlink(target.filename(), p);
         },
         "a symbolic link; give the file it points to",
         [&] {
             EXPECT_TRUE(fs::is_symlink(dir / "job.json"));
             EXPECT_EQ(readFile(target), R"({"copies": "2"})");
         }},
        {"a symbolic link to nothing",
         [](const fs::path& p) { fs::create_symlink("none.json", p); },
         "a symbolic link; give the file it points to"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file"},
        // Opened without blocking: no writer is waited for.
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
        {"a byte over the limit",
         [](const fs::path& p) {
             writeFile(p, "{\"a\":\"" + std::string(kJobSettingsMaxFileSize - 8, 'x') + "\"}\n");
         },
         "larger than " + kLimit + " bytes"},
        {"not JSON", [](const fs::path& p) { writeFile(p, "{\"a\": "); },
         "not JSON (or not valid UTF-8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(file);
        fs::remove(target);
        c.make(file);
        Result<JobSettings> job = JobSettings::open(file);
        EXPECT_FALSE(job);
        EXPECT_EQ(job.reason(), file.string() + ": " + c.reason);
        c.kept();
    }
}

TEST_F(JobSettingsFile, WrittenBackAsOneLineWithinTheLimit) {
    std::string numbers = "{\"pages\":[0";
    for (int i = 1; i < 160'000; ++i) numbers += ",0";
    numbers += "]}";
    std::string nesting = "{\"deep\":[";
    for (int i = 0; i < 2000; ++i)
        nesting += (i ? "," : "") + std::string(240, '[') + std::string(240, ']');
    nesting += "]}";
    // At the limit with no newline: written back without one, to stay within it.
    const std::string atLimit =
        "{\"a\": \"" + std::string(kJobSettingsMaxFileSize - 10, 'x') + "\"}";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"160,000 numbers in 320 KB", numbers},
        {"960 KB of nesting 241 levels deep", nesting},
        {"at the limit", atLimit},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        writeFile(file, content);
        JobSettings job = opened(file);
        Status saved = job.save();
        ASSERT_TRUE(saved) << saved.reason();
        const std::string written = readFile(file);
        EXPECT_LE(written.size(), kJobSettingsMaxFileSize);
        EXPECT_LE(written.size(), content.size() + 1);
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'),
                  written.size() < kJobSettingsMaxFileSize ? 1 : 0);
        EXPECT_EQ(nlohmann::json::parse(written, nullptr, false),
                  nlohmann::json::parse(content, nullptr, false));
        EXPECT_TRUE(opened(file).toJSON() == written) << "read again as it was written";
    }
}

TEST_F(JobSettingsFile, NumbersAndStringsAreWrittenNoLongerThanRead) {
    // Numbers with a fraction or an exponent as written; integers and strings in their
    // shortest JSON form; only the spaces go.
    writeFile(file,
              R"({ "scale" : 1.10, "e": 1E+2, "list": [-0.0, 2.50e-3, -0, 18446744073709551616],
        "nested": {"x": 1.0, "y": [ ]}, "s": "\u0041\/\u00e9\ud83d\ude00\u001f\b\"", "t": true, "n": null })");
    EXPECT_EQ(opened(file).toJSON(),
              R"({"scale":1.10,"e":1E+2,"list":[-0.0,2.50e-3,0,18446744073709551616],)"
              R"("nested":{"x":1.0,"y":[]},"s":"A/é😀\u001f\b\"","t":true,"n":null})"
              "\n");
}

TEST_F(JobSettingsFile, AWriteOverTheLimitIsRefusedAndTheOldFileKept) {
    const std::string content =
        "{\"a\":\"" + std::string(kJobSettingsMaxFileSize - 100, 'x') + "\"}\n";
    writeFile(file, content);
    JobSettings job = opened(file);
    setText(job, "b", std::string(200, 'y'));  // 207 bytes more, and no room for the newline
    Status saved = job.save();
    EXPECT_FALSE(saved);
    EXPECT_EQ(saved.reason(),
              file.string() + ": the settings take " + std::to_string(content.size() - 1 + 207) +
                  " bytes, more than the " + kLimit + " a settings file may hold; not written");
    EXPECT_EQ(readFile(file), content);
    EXPECT_EQ(listing(), std::vector<std::string>{"job.json"});
}

TEST_F(JobSettingsFile, PermissionBitsAreCopiedAndNewFilesAreTheOwnersAlone) {
    struct Case {
        const char* what;
        std::optional<mode_t> old;  // none: no file before
        mode_t umask;
        mode_t expected;
    };
    const std::vector<Case> cases = {
        {"new, under the usual umask", std::nullopt, 022, 0600},
        {"new, under an empty umask", std::nullopt, 0, 0600},
        {"group-readable", 0640, 022, 0640},
        {"setuid and setgid", 06755, 022, 0755},
        {"sticky", 01666, 077, 0666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        if (c.old) {
            writeFile(file, "{}");
            ASSERT_EQ(chmod(file.c_str(), *c.old), 0);
        }
        const ScopedUmask mask(c.umask);
        JobSettings job = opened(file);
        setText(job, "copies", "2");
        Status saved = job.save();
        ASSERT_TRUE(saved) << saved.reason();
        EXPECT_EQ(modeOf(file), c.expected) << std::oct << modeOf(file);
    }
}

TEST_F(JobSettingsFile, TheOwnerIsKeptOrTheFileIsNotWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    constexpr uid_t kNobody = 65534;
    // Root rewrites a user's file: it stays the user's.
    writeFile(file, "{}");
    ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    JobSettings job = opened(file);
    setText(job, "copies", "2");
    Status saved = job.save();
    ASSERT_TRUE(saved) << saved.reason();
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kNobody);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // A user may replace root's file in a folder open to all, but cannot give the new file to
    // root: it is not written.
    const fs::path shared = dir / "shared.json";
    writeFile(shared, "{\"copies\":\"1\"}");
    ASSERT_EQ(chmod(shared.c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
        Result<JobSettings> theirs = JobSettings::open(shared);
        if (!theirs) _exit(4);
        setText(*theirs, "copies", "5");
        const Status saved = theirs->save();
        (void)!write(report[1], saved.reason().data(), saved.reason().size());
        _exit(saved ? 0 : 1);
    }
    close(report[1]);
    const std::string why = testing_programs::detail::readAll(report[0]);
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(why, shared.string() +
                       ": owned by user 0, group 0: the new file cannot be given that owner "
                       "(Operation not permitted); not written");
    EXPECT_EQ(readFile(shared), "{\"copies\":\"1\"}");
    ASSERT_EQ(stat(shared.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(listing(), (std::vector<std::string>{"job.json", "shared.json"}));
}

TEST_F(JobSettingsFile, ANameOf255BytesIsWritten) {
    const fs::path longest = dir / (std::string(250, 'j') + ".json");
    writeFile(longest, "{}");
    JobSettings job = opened(longest);
    setText(job, "copies", "2");
    Status saved = job.save();
    ASSERT_TRUE(saved) << saved.reason();
    EXPECT_EQ(readFile(longest), "{\"copies\":\"2\"}\n");
    EXPECT_EQ(listing(), std::vector<std::string>{longest.filename()});
}

TEST_F(JobSettingsFile, AFileChangedSinceItWasReadIsNotReplaced) {
    struct Case {
        const char* what;
        std::optional<std::string> before;  // none: no file when the job is opened
        std::function<void(const fs::path&)> change;
        std::optional<std::string> after;  // what the path holds then; none: nothing
    };
    const std::vector<Case> cases = {
        {"replaced by another program", "{\"copies\":\"1\"}",
         [](const fs::path& p) { replaceFile(p, "{\"copies\":\"3\"}"); }, "{\"copies\":\"3\"}"},
        {"rewritten in place", "{\"copies\":\"1\"}",
         [](const fs::path& p) { writeFile(p, "{\"copies\":\"4\"}"); }, "{\"copies\":\"4\"}"},
        {"removed", "{\"copies\":\"1\"}", [](const fs::path& p) { fs::remove(p); }, std::nullopt},
        {"made meanwhile", std::nullopt,
         [](const fs::path& p) { writeFile(p, "{\"copies\":\"5\"}"); }, "{\"copies\":\"5\"}"},
        {"a symbolic link put in its place", "{\"copies\":\"1\"}",
         [](const fs::path& p) {
             fs::remove(p);
             fs::create_symlink("/dev/null", p);
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        if (c.before) writeFile(file, *c.before);
        JobSettings job = opened(file);
        setText(job, "copies", "9");
        c.change(file);
        Status saved = job.save();
        EXPECT_FALSE(saved);
        EXPECT_EQ(saved.reason(), file.string() + kChanged);
        if (c.after)
            EXPECT_EQ(readFile(file), *c.after);
        else
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(listing(), (c.after || fs::is_symlink(file) ? std::vector<std::string>{"job.json"}
                                                              : std::vector<std::string>{}));
    }

    // What a job wrote is what it compares with next: it saves again.
    fs::remove(file);
    JobSettings job = opened(file);
    Status saved = job.save();
    ASSERT_TRUE(saved) << saved.reason();
    setText(job, "copies", "2");
    saved = job.save();
    ASSERT_TRUE(saved) << saved.reason();
    EXPECT_EQ(readFile(file), "{\"copies\":\"2\"}\n");
}

// ---- pde-host as a process -----------------------------------------------------------------

// pde-host started with `arguments`, its standard input and output on pipes, its standard error
// into a file.
struct Session {
    pid_t pid = -1;
    int in = -1, out = -1;
    fs::path errors;

    Session(const std::vector<std::string>& arguments, fs::path errorFile)
        : errors(std::move(errorFile)) {
        int input[2], output[2];
        if (pipe(input) != 0 || pipe(output) != 0) return;
        pid = fork();
        if (pid == 0) {
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(input[0], 0);
            dup2(output[1], 1);
            dup2(err, 2);
            for (int fd : {input[0], input[1], output[0], output[1], err}) close(fd);
            setenv("LANG", "C", 1);
            unsetenv("PDE_LANGUAGES");
            unsetenv("PDE_SYSTEM_ENCODING");
            std::vector<char*> argv{const_cast<char*>(kHost.c_str())};
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(kHost.c_str(), argv.data());
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        in = input[1];
        out = output[0];
    }
    // What the program wrote until `text` appeared in it (or its output ended).
    std::string readUntil(const std::string& text) const {
        std::string seen;
        char buffer[4096];
        for (ssize_t n;
             seen.find(text) == std::string::npos && (n = read(out, buffer, sizeof buffer)) > 0;)
            seen.append(buffer, n);
        return seen;
    }
    void send(const std::string& text) const { (void)!write(in, text.data(), text.size()); }
    // The exit status, or 128 plus the signal that ended it.
    int wait() {
        if (in >= 0) close(in);
        if (out >= 0) {
            (void)readUntil("\x01never\x01");
            close(out);
        }
        in = out = -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

TEST_F(JobSettingsFile, PdeHostDoesNotUndoAnotherWrite) {
    writeFile(file, "{\"copies\":\"1\"}\n");
    Session session({"-i", "--settings", file.string()}, dir / "errors");
    ASSERT_GT(session.pid, 0);
    // The panel is drawn once the job is read.
    ASSERT_NE(session.readUntil("hold:").find("hold:"), std::string::npos);
    replaceFile(file, "{\"copies\":\"3\"}");
    session.send("click:mainCodeCB\ntype:mainCodeText:A-1\nprint\n");
    EXPECT_EQ(session.wait(), 1);
    EXPECT_EQ(readFile(dir / "errors"), "pde-host: " + file.string() + kChanged + "\n");
    EXPECT_EQ(readFile(file), "{\"copies\":\"3\"}");

    // A link is refused before any step runs: nothing to lose.
    const fs::path link = dir / "link.json";
    fs::create_symlink(file.filename(), link);
    testing_programs::ProgramOutcome linked = testing_programs::runProgram(
        kHost, {"--settings", link.string(), "click:mainCodeCB", "type:mainCodeText:B", "print"},
        "", testing_programs::kPlainEnvironment);
    EXPECT_EQ(linked.status, 2);
    EXPECT_NE(linked.err.find("pde-host: " + link.string() +
                              ": a symbolic link; give the file it points to"),
              std::string::npos)
        << linked.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(file), "{\"copies\":\"3\"}");
}

TEST_F(JobSettingsFile, ASignalDuringTheWriteWaitsUntilTheFileIsInPlace) {
    writeFile(file, "{\"copies\":\"2\"}\n");
    // Holding the file's lock keeps pde-host between making its temporary file and putting it
    // in place (where sessions take the lock) for as long as the test wants: the signal is sent
    // while the temporary file exists, whatever the machine's speed.
    const int lock = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
    Session session(
        {"--settings", file.string(), "click:mainCodeCB", "type:mainCodeText:SIG-1", "print"},
        dir / ".." / (dir.filename().string() + ".errors"));
    ASSERT_GT(session.pid, 0);
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, session.pid, 0));
    ASSERT_GE(ended, 0);

    // Wait for the temporary file (a name other than the settings file's), or for the end.
    bool made = false;
    while (!made) {
        pollfd events[] = {{watch, POLLIN, 0}, {ended, POLLIN, 0}};
        ASSERT_GT(poll(events, 2, -1), 0);
        if (events[1].revents) break;
        alignas(inotify_event) char buffer[4096];
        const ssize_t got = read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len && std::string(event->name) != "job.json") made = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    EXPECT_TRUE(made) << "pde-host ended before it made a temporary file";
    kill(session.pid, SIGTERM);
    close(lock);
    EXPECT_EQ(session.wait(), 128 + SIGTERM) << readFile(session.errors);
    close(ended);
    close(watch);
    fs::remove(session.errors);

    // The file was put in place whole; no temporary file is left.
    const nlohmann::json written = nlohmann::json::parse(readFile(file), nullptr, false);
    EXPECT_EQ(written.value("copies", ""), "2");
    EXPECT_EQ(written.value("vellam.print.PrintSettings.bc.mainCode", ""), "5349472D31");
    EXPECT_EQ(listing(), std::vector<std::string>{"job.json"});
}

}  // namespace
