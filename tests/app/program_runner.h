// Runs the built program as a child process with its own data directory, for start-up tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velkin::testing_program {

struct Outcome {
    int exit_code = -1;  // -1 when killed by a signal
    int signal = 0;
    std::string out, err;
};

class Program {
  public:
    Program(std::vector<std::string> args, std::map<std::string, std::string> env) {
        int out_pipe[2], err_pipe[2];
        ::pipe2(out_pipe, O_CLOEXEC);
        ::pipe2(err_pipe, O_CLOEXEC);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out_pipe[1], 1);
            ::dup2(err_pipe[1], 2);
            for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
            std::vector<char*> argv;
            static std::string binary = VELKIN_BINARY;
            argv.push_back(binary.data());
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(binary.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out_pipe[1]);
        ::close(err_pipe[1]);
        out_fd_ = out_pipe[0];
        err_fd_ = err_pipe[0];
    }
    ~Program() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        ::close(out_fd_);
        ::close(err_fd_);
    }
    pid_t pid() const { return pid_; }

    // The first line of standard output, waiting up to `seconds`.
    std::string first_line(int seconds = 20) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (out_.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{out_fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[1024];
                ssize_t n = ::read(out_fd_, buf, sizeof buf);
                if (n <= 0) break;
                out_.append(buf, static_cast<std::size_t>(n));
            }
        }
        return out_.substr(0, out_.find('\n'));
    }

    // Waits up to `seconds` for standard output to contain `text`; true when it does.
    bool wait_for_output(const std::string& text, int seconds = 20) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (out_.find(text) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{out_fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[1024];
                ssize_t n = ::read(out_fd_, buf, sizeof buf);
                if (n <= 0) break;
                out_.append(buf, static_cast<std::size_t>(n));
            }
        }
        return out_.find(text) != std::string::npos;
    }

    Outcome wait() {
        Outcome o;
        drain(out_fd_, out_);
        drain(err_fd_, err_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        if (WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
        o.out = out_;
        o.err = err_;
        return o;
    }

  private:
    static void drain(int fd, std::string& into) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<std::size_t>(n));
    }
    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
    bool reaped_ = false;
    std::string out_, err_;
};

inline std::filesystem::path make_temp_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velkin-app-test.XXXXXX").string();
    return ::mkdtemp(tmpl.data());
}

inline Outcome run(std::vector<std::string> args, std::map<std::string, std::string> env) {
    Program p(std::move(args), std::move(env));
    return p.wait();
}

}  // namespace velkin::testing_program
