// oracle_process.h - one Python oracle process for a whole test program, asked line by line.
//
// Starting Python costs a large part of a second of CPU, and a test that asked its oracle
// once per case paid that per case. The oracle script runs with "serve" as its first
// argument: it reads one request a line (the arguments, each in hex, separated by
// blanks), answers what the one-shot call would print, and ends the answer with a line
// holding only kOracleEnd. Closing its standard input (the end of the test program) ends it.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace cstest {

inline constexpr const char* kOracleEnd = "--end-of-answer--";

class OracleProcess {
public:
    // argv: the interpreter, the script and "serve".
    explicit OracleProcess(std::vector<std::string> argv) : argv_(std::move(argv)) {}
    ~OracleProcess() { Stop(); }
    OracleProcess(const OracleProcess&) = delete;
    OracleProcess& operator=(const OracleProcess&) = delete;

    // What the oracle prints for the arguments; false when it could not be asked.
    bool Ask(const std::vector<std::string>& args, std::string* answer) {
        const std::lock_guard<std::mutex> hold(lock_);
        answer->clear();
        if (pid_ <= 0 && !Start()) return false;
        std::string line;
        static const char kHex[] = "0123456789abcdef";
        for (const std::string& a : args) {
            if (!line.empty()) line += ' ';
            line += '=';  // keeps an empty argument a word of its own
            for (unsigned char c : a) {
                line += kHex[c >> 4];
                line += kHex[c & 15];
            }
        }
        line += '\n';
        if (std::fputs(line.c_str(), in_) == EOF || std::fflush(in_) != 0) return Failed();
        char buffer[4096];
        std::string current;
        while (std::fgets(buffer, sizeof buffer, out_) != nullptr) {
            current += buffer;
            if (current.back() != '\n') continue;
            if (current == std::string(kOracleEnd) + "\n") return true;
            *answer += current;
            current.clear();
        }
        return Failed();
    }

private:
    bool Start() {
        int toChild[2], fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0) return false;
        if (pipe2(fromChild, O_CLOEXEC) != 0) {
            close(toChild[0]);
            close(toChild[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        std::vector<char*> args;
        for (std::string& a : argv_) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        if (rc != 0) {
            close(toChild[1]);
            close(fromChild[0]);
            return false;
        }
        pid_ = pid;
        in_ = fdopen(toChild[1], "w");
        out_ = fdopen(fromChild[0], "r");
        return in_ != nullptr && out_ != nullptr;
    }
    bool Failed() {
        Stop();
        return false;
    }
    void Stop() {
        if (in_ != nullptr) std::fclose(in_);
        if (out_ != nullptr) std::fclose(out_);
        in_ = out_ = nullptr;
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

    std::mutex lock_;
    std::vector<std::string> argv_;
    pid_t pid_ = -1;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
};

}  // namespace cstest
