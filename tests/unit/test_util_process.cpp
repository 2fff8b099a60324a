/*
 * test_util_process.cpp - the process registry: a pid file names a live
 * process of that name, or the answer is no.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mpls_util.h"

namespace {

// Asks mpls_lib_is_process_running() about real processes: a test forks a child with a chosen
// kernel name, writes a pid file into a temporary folder that MPLS_RUN_DIR names, and compares the
// answer. start_child() keeps the pid in child_, and TearDown() kills and reaps it. Only one child
// is remembered, so a test that starts several has to reap each before the next.
class ProcessRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An array and not a pointer to a literal, as mkdtemp() writes the final name into it.
        char pattern[] = "/tmp/mpls-run-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("MPLS_RUN_DIR", dir_.c_str(), 1);
    }

    void TearDown() override
    {
        // The test for a positive pid matters: kill() with -1, the value for no child, would
        // signal every process that the user may signal.
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        std::filesystem::remove_all(dir_);
    }

    /* Starts a child named `name` that lives until it is killed, or, with
     * exit_at_once, becomes a zombie; returns once its name is set. */
    pid_t start_child(const char *name, bool exit_at_once = false)
    {
        // The pipe tells the parent when the name is set. Without it, a lookup could still see the
        // name inherited from the test program.
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        child_ = fork();
        if (child_ == 0) {
            prctl(PR_SET_NAME, name);
            // _exit() leaves without the exit handlers and stream buffers copied from the test
            // program, which would otherwise run or be written twice.
            if (write(ready[1], "r", 1) != 1 || exit_at_once)
                _exit(0);
            for (;;)
                pause();
        }
        // With the parent's write end closed, read() returns 0 if the child dies early, instead of
        // blocking for good.
        close(ready[1]);
        char byte = 0;
        EXPECT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        if (exit_at_once) {
            siginfo_t info{};
            // Wait for the exit but leave the child unreaped.
            EXPECT_EQ(waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOWAIT), 0);
        }
        return child_;
    }

    // The content is written as given, with no newline added, since the rows differ in just such
    // bytes.
    void write_pid_file(const std::string &name, const std::string &content)
    {
        std::ofstream(dir_ + "/" + name + ".pid", std::ios::binary) << content;
    }

    std::string dir_;
    pid_t child_ = -1;
};

TEST_F(ProcessRegistryTest, ALiveProcessOfThatNameRuns)
{
    const std::string pid = std::to_string(start_child("te_control"));
    for (const std::string &content : {pid, pid + "\n"}) {
        write_pid_file("te_control", content);
        EXPECT_NE(mpls_lib_is_process_running("te_control"), 0) << content;
    }
}

TEST_F(ProcessRegistryTest, AnythingElseDoesNotRun)
{
    // This process stays alive throughout, so the row "another name" can be refused only for the
    // name.
    const std::string pid = std::to_string(start_child("other_name"));
    // The overflow row has 20 digits and exceeds even an unsigned 64-bit number, so a conversion
    // that wraps could yield some other pid.
    const struct {
        const char *what;
        std::string content;
    } cases[] = {
        {"another name", pid + "\n"},
        {"empty", ""},
        {"junk after the pid", pid + "x"},
        {"two newlines", pid + "\n\n"},
        {"space before", " " + pid},
        {"sign", "+" + pid},
        {"negative", "-" + pid},
        {"zero", "0"},
        {"overflow", "99999999999999999999"},
        {"no pid", "\n"},
        {"long junk", std::string(4096, '1')},
    };
    for (const auto &c : cases) {
        write_pid_file("te_control", c.content);
        EXPECT_EQ(mpls_lib_is_process_running("te_control"), 0) << c.what;
    }
    std::filesystem::remove(dir_ + "/te_control.pid");
    EXPECT_EQ(mpls_lib_is_process_running("te_control"), 0) << "no pid file";
    // The counterpart: the same pid under its right name is accepted, so the refusals above were
    // not due to a dead child.
    write_pid_file("other_name", pid);
    EXPECT_NE(mpls_lib_is_process_running("other_name"), 0);
    for (const char *name : {"", "../other_name", "."})
        EXPECT_EQ(mpls_lib_is_process_running(name), 0) << name;
    EXPECT_EQ(mpls_lib_is_process_running(nullptr), 0);
}

TEST_F(ProcessRegistryTest, ANameIsMatchedWholeWhateverItHolds)
{
    // The kernel shows a name in parentheses before the state; a name may
    // hold parentheses and blanks itself, and only the whole name matches.
    const struct {
        const char *child;
        const char *asked;
        bool runs;
    } cases[] = {
        {"a) Z (b", "a) Z (b", true},
        {"a) Z (b", "a", false},
        {"te_control2", "te_control", false},
        {"te_contro", "te_control", false},
    };
    for (const auto &c : cases) {
        // The file is named after the asked name but holds the child's pid, so the lookup reaches
        // a live process and the name decides.
        write_pid_file(c.asked, std::to_string(start_child(c.child)));
        EXPECT_EQ(mpls_lib_is_process_running(c.asked) != 0, c.runs) << c.child << " asked as " << c.asked;
        // start_child() overwrites child_ in the next round, so this child is reaped now. The
        // reset to -1 keeps TearDown() from signalling a pid that may have been reused.
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
        child_ = -1;
    }
}

TEST_F(ProcessRegistryTest, AZombieDoesNotRun)
{
    // A zombie still has its pid and accepts signal 0, so a test with kill() alone would count it
    // as running.
    write_pid_file("te_control", std::to_string(start_child("te_control", true)));
    EXPECT_EQ(mpls_lib_is_process_running("te_control"), 0);
}

} // namespace
