// The tests' PostgreSQL server (Linux): the one ctest starts once for every test that needs it (the
// fixture pg_server in tests/support/CMakeLists.txt, its state file in VELDRIN_TEST_PG_STATE), or, for a
// test program run by hand, one of its own started on first use and stopped when the program ends
// (and by the script's watcher if the program dies). Plain SQL goes through psql, as a person would.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#ifndef VELDRIN_SOURCE_DIR
#error "VELDRIN_SOURCE_DIR must name the source folder (for tests/support/pg-test-server.sh)"
#endif

namespace test_support {

struct Ran {
    int status = -1;     // the exit status; -1: it did not start or did not end normally
    std::string output;  // its standard output and standard error
};

// Runs args[0] (a path) with the rest as arguments, this environment plus `extra`.
inline Ran RunProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (extra.count(entry.substr(0, entry.find('='))) == 0) {
            env.push_back(entry);
        }
    }
    for (const auto& [key, value] : extra) {
        env.push_back(key + "=" + value);
    }
    std::vector<char*> argv;
    std::vector<std::string> argsCopy = args;
    for (std::string& a : argsCopy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    Ran ran;
    // Close-on-exec: the child has the pipe only as its output (dup2 clears the flag there), so a
    // server it leaves running does not hold the pipe open and the read below ends with the child.
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return ran;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        ran.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        ran.status = WEXITSTATUS(status);
    }
    return ran;
}

inline const std::string kPgBin = "/usr/lib/postgresql/15/bin";

class PgServer {
public:
    // The server of this test run; nullptr (with the reason in `why`) when PostgreSQL is not installed.
    static PgServer* Get(std::string* why) {
        static PgServer server;
        if (!server.error_.empty()) {
            *why = server.error_;
            return nullptr;
        }
        return &server;
    }

    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;
    ~PgServer() {
        if (own_) {
            RunProgram({Script(), "stop", state_});
        }
    }

    int Port() const { return std::stoi(values_.at("PGTEST_PORT")); }
    const std::string& Admin() const { return values_.at("PGTEST_ADMIN"); }
    const std::string& AdminPassword() const { return values_.at("PGTEST_ADMIN_PASSWORD"); }

    // psql as the administrator over the server's socket (trusted), on `database`; -v ON_ERROR_STOP.
    Ran AdminSql(const std::string& sql, const std::string& database = "postgres") const {
        return RunProgram({kPgBin + "/psql", "-X", "-q", "-t", "-A", "-v", "ON_ERROR_STOP=1", "-h",
                           values_.at("PGTEST_SOCKET"), "-p", values_.at("PGTEST_PORT"), "-U", Admin(), "-d", database,
                           "-c", sql});
    }

    // psql over TCP as `user` with `password` (given to this psql only), on `database`.
    Ran UserSql(const std::string& user, const std::string& password, const std::string& database,
                const std::string& sql) const {
        return RunProgram({kPgBin + "/psql", "-X", "-q", "-t", "-A", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p",
                           values_.at("PGTEST_PORT"), "-U", user, "-d", database, "-c", sql},
                          {{"PGPASSWORD", password}, {"PGCONNECT_TIMEOUT", "10"}});
    }

    // A new empty database of its own for a test; its name.
    std::string NewDatabase(const std::string& prefix) {
        const std::string name = prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
        const Ran made = AdminSql("CREATE DATABASE " + name);
        if (made.status != 0) {
            throw std::runtime_error("CREATE DATABASE " + name + ": " + made.output);
        }
        return name;
    }

    // The ODBC connection string of `database` as `user` on this server, TLS off (the loopback).
    std::string ConnectionString(const std::string& database, const std::string& user) const {
        return "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + values_.at("PGTEST_PORT") +
               ";Database=" + database + ";Uid=" + user + ";SSLmode=disable";
    }

    static std::string Script() { return std::string(VELDRIN_SOURCE_DIR) + "/tests/support/pg-test-server.sh"; }

private:
    PgServer() {
        if (const char* shared = std::getenv("VELDRIN_TEST_PG_STATE"); shared != nullptr && *shared != '\0') {
            state_ = shared;
        } else {
            state_ =
                (std::filesystem::temp_directory_path() / ("veldrin-pg-state-" + std::to_string(getpid()))).string();
            const Ran started = RunProgram({Script(), "start", state_, std::to_string(getpid())});
            if (started.status == 77) {
                error_ = "PostgreSQL is not installed (scripts/setup.sh installs it): " + started.output;
                return;
            }
            if (started.status != 0) {
                throw std::runtime_error("the test server did not start: " + started.output);
            }
            own_ = true;
        }
        std::ifstream in(state_);
        if (!in) {
            throw std::runtime_error("no state of the test server in " + state_ +
                                     " (did the fixture pg_server_start run?)");
        }
        for (std::string line; std::getline(in, line);) {
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos) {
                values_[line.substr(0, eq)] = line.substr(eq + 1);
            }
        }
    }

    std::string state_;
    std::string error_;
    bool own_ = false;
    int databases_ = 0;
    std::map<std::string, std::string> values_;
};

}  // namespace test_support
