// Test helper: a PostgreSQL server of the test's own, serving a Unix socket in a temporary
// folder only (no TCP), made with initdb and run with pg_ctl as the `postgres` user; the
// destructor stops it and removes the folder (the journal's tests, the print servers' test and
// the journal's benchmark use it). It holds a database `billing` owned by the
// user `billing`, whose password (set with ALTER USER) the server asks for: a connection as
// `billing` needs a password file.
#pragma once

#include <fcntl.h>
#include <glob.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace pgtest {

class PostgresServer {
public:
    static constexpr const char* kPassword = "Wh1sper-Of-Ledger";

    // Why no server can be started here (not root, no PostgreSQL), or none when one can.
    static std::optional<std::string> unavailable() {
        if (geteuid() != 0) return "needs root (the server runs as the postgres user)";
        if (getpwnam("postgres") == nullptr) return "no postgres user";
        if (binaries().empty()) return "no PostgreSQL server binaries (/usr/lib/postgresql/*/bin)";
        return std::nullopt;
    }

    // Makes and starts the server; the reason when it cannot.
    std::optional<std::string> start() {
        const passwd* postgres = getpwnam("postgres");
        if (postgres == nullptr) return "no postgres user";
        uid_ = postgres->pw_uid;
        gid_ = postgres->pw_gid;
        if (chown(folder_.path().c_str(), uid_, gid_) != 0) return "cannot give the folder away";
        if (asPostgres({binaries() + "/initdb", "-D", data(), "-A", "trust", "-U", "postgres"}) !=
            0)
            return "initdb failed (see " + log() + ")";
        if (!startServer()) return "pg_ctl start failed (see " + log() + ")";
        // One statement per call: CREATE DATABASE runs outside a transaction only.
        for (const std::string& sql :
             {std::string("CREATE USER billing"),
              "ALTER USER billing PASSWORD '" + std::string(kPassword) + "'",
              std::string("CREATE DATABASE billing OWNER billing")})
            if (psql(sql) != 0) return "cannot make the billing user and database (" + sql + ")";
        // The postgres user keeps its trust; everyone else gives a password.
        std::ofstream(data() + "/pg_hba.conf")
            << "local all postgres trust\nlocal all all scram-sha-256\n";
        if (psql("SELECT pg_reload_conf();") != 0) return "cannot reload the server";
        // The password file of the test's connections: libpq's own means, mode 0600.
        std::ofstream(passfile()) << "*:*:*:billing:" << kPassword << "\n";
        chmod(passfile().c_str(), 0600);
        return std::nullopt;
    }

    bool startServer() {
        return asPostgres({binaries() + "/pg_ctl", "-D", data(), "-o",
                           "-k " + socketFolder() + " -c listen_addresses=", "-l", log(), "-w",
                           "start"}) == 0;
    }
    bool stopServer() {
        return asPostgres({binaries() + "/pg_ctl", "-D", data(), "-m", "fast", "-w", "stop"}) == 0;
    }
    ~PostgresServer() { stopServer(); }

    // The journal's location as the billing user, in libpq's keyword form.
    [[nodiscard]] std::string location(const std::string& database = "billing") const {
        return "host=" + socketFolder() + " dbname=" + database + " user=billing";
    }
    [[nodiscard]] std::string socketFolder() const { return folder_.path().string(); }
    [[nodiscard]] std::string passfile() const { return folder_ / "client.pgpass"; }
    [[nodiscard]] std::string scratch(const std::string& name) const { return folder_ / name; }

    // Runs `sql` as the postgres user in `database`; psql's status.
    int psql(const std::string& sql, const std::string& database = "postgres") {
        return asPostgres({binaries() + "/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h",
                           socketFolder(), "-d", database, "-c", sql});
    }
    // What `sql`, run as the postgres user in `database`, prints: its rows one a line, the
    // columns separated by `|`; none when it fails.
    std::optional<std::string> query(const std::string& sql,
                                     const std::string& database = "postgres") {
        const std::string out = folder_ / "query.out";
        if (asPostgres({binaries() + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h",
                        socketFolder(), "-d", database, "-o", out, "-c", sql}) != 0)
            return std::nullopt;
        std::ifstream in(out, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    static std::string binaries() {
        glob_t found{};
        std::string folder;
        if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0 &&
            found.gl_pathc > 0) {
            folder = found.gl_pathv[found.gl_pathc - 1];
            folder.resize(folder.size() - std::string("/initdb").size());
        }
        globfree(&found);
        return folder;
    }
    [[nodiscard]] std::string data() const { return folder_ / "data"; }
    [[nodiscard]] std::string log() const { return folder_ / "server.log"; }

    // Runs `argv` as the postgres user, its output into the server's log folder; its status.
    int asPostgres(std::vector<std::string> argv) const {
        // made before fork: the child of a test with threads makes no allocation
        const std::string commandsLog = folder_ / "commands.log";
        const std::string folder = folder_.path().string();
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            const int out =
                open(commandsLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            if (setgid(gid_) != 0 || setuid(uid_) != 0) _exit(126);
            if (chdir(folder.c_str()) != 0) _exit(126);
            execv(args[0], args.data());
            _exit(127);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    testing_files::TempFolder folder_{"bc-postgres-"};
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

}  // namespace pgtest
