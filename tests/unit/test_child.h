/*
 * test_child.h - a program started by a test with its standard output and
 * error in files, killed and reaped if the test leaves it running.
 */
#ifndef TEST_CHILD_H
#define TEST_CHILD_H

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace test_child {

/* A process of ours, killed and reaped if the test leaves it running. */
class Child {
public:
    /* program: the file to run, when argv[0] is not its path. */
    Child(const std::vector<std::string> &argv, const std::filesystem::path &out, const std::filesystem::path &err,
          const std::string &program = "")
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        const std::string &file = program.empty() ? argv[0] : program;
        if (posix_spawn(&pid_, file.c_str(), &actions, nullptr, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t pid() const { return pid_; }

    /* Whether it has ended; its exit status (128 + signal when killed) in
     * *status. One that never started has ended with -1: no call here may
     * ever wait for, or signal, pid -1, which is every process there is. */
    bool exited(int *status)
    {
        if (pid_ <= 0) {
            *status = -1;
            return true;
        }
        if (!exited_) {
            int wstatus = 0;
            if (waitpid(pid_, &wstatus, WNOHANG) != pid_)
                return false;
            exited_ = true;
            status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        }
        *status = status_;
        return true;
    }
    /* Its exit status; one that does not end within 30 s is killed: -1. */
    int wait()
    {
        int status = -1;
        for (int i = 0; i < 15000; ++i) {
            if (exited(&status))
                return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        kill(pid_, SIGKILL);
        while (!exited(&status))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return -1;
    }
    int stop(int signo)
    {
        if (pid_ > 0)
            kill(pid_, signo);
        return wait();
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -1;
};

} // namespace test_child

#endif
