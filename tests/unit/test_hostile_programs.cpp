/*
 * test_hostile_programs.cpp - every program as an operator meets it on a
 * store or run folder that a mistake or an attacker prepared: each gives a
 * clear error naming the cause within a second, creates nothing, and leaves
 * every file as it was. The programs run as built, with a store of their own.
 */
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orvo.h"
#include "test_files.h"
#include "velk.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_files::folder_state;
using test_files::read_file;

struct Result {
    int status = -1;
    std::string output; // standard output and standard error
    std::chrono::steady_clock::duration took{};
};

struct Program {
    const char *name;
    std::vector<std::string> args;
    bool writes = false; // load and te_control: may create a store
};

constexpr const char *kDocument = R"({"items": [{"path": "/new/item", "type": 3, "hex": "01"}]})";

class HostileProgramsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/hostile-programs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::permissions(dir_, fs::perms(0755));
        store_dir_ = dir_ / "orvo";
        run_dir_ = dir_ / "run";
        te_run_dir_ = dir_ / "te-run";
        store_ = store_dir_ / "orvo.db";
        document_ = dir_ / "doc.json";
        std::ofstream(document_) << kDocument;
        fs::permissions(document_, fs::perms(0644));
        // The show programs look for the client library file before they
        // read the store.
        if (!fs::exists(ORVO_CLIENT_LIBRARY)) {
            fs::create_directories(fs::path(ORVO_CLIENT_LIBRARY).parent_path());
            std::ofstream(ORVO_CLIENT_LIBRARY).close();
            placed_library_ = true;
        }
    }

    void TearDown() override
    {
        if (te_control_ > 0) {
            kill(te_control_, SIGKILL);
            waitpid(te_control_, nullptr, 0);
        }
        if (placed_library_)
            fs::remove(ORVO_CLIENT_LIBRARY);
        fs::remove_all(dir_);
    }

    /* A fresh store folder and run folder, the run folder registering a
     * process named te_control so that ocni_te_show goes on to the store. */
    void fresh_folders()
    {
        fs::remove_all(store_dir_);
        fs::remove_all(run_dir_);
        fs::create_directories(store_dir_);
        fs::create_directories(run_dir_);
        fs::permissions(store_dir_, fs::perms(0755));
        fs::permissions(run_dir_, fs::perms(0755));
        if (te_control_ <= 0) {
            const fs::path exe = dir_ / "te_control";
            fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
            te_control_ = fork();
            if (te_control_ == 0) {
                execl(exe.c_str(), "te_control", "600", static_cast<char *>(nullptr));
                _exit(127);
            }
        }
        std::ofstream(run_dir_ / "te_control.pid") << te_control_ << "\n";
        // te_control itself registers in a run folder of its own, where its
        // lock file is left from an earlier run.
        fs::remove_all(te_run_dir_);
        fs::create_directories(te_run_dir_);
        std::ofstream(te_run_dir_ / "te_control.lock").close();
    }

    /* A store holding one item. */
    void make_store(const fs::path &at)
    {
        const Result loaded = run({"orvoctl", {"load", document_.string()}}, at);
        ASSERT_EQ(loaded.status, 0) << loaded.output;
    }

    Result run(const Program &program, const fs::path &store, uid_t uid = 0, gid_t gid = 0)
    {
        const fs::path out = dir_ / "out";
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            setenv("ORVO_STORE", store.c_str(), 1);
            const bool registers = std::strcmp(program.name, "te_control") == 0;
            setenv("MPLS_RUN_DIR", (registers ? te_run_dir_ : run_dir_).c_str(), 1);
            unsetenv("ORVO_FAILPOINTS");
            if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
                _exit(126);
            const std::string exe = std::string(PROGRAM_DIR) + "/" + program.name;
            std::vector<char *> argv{const_cast<char *>(exe.c_str())};
            for (const std::string &arg : program.args)
                argv.push_back(const_cast<char *>(arg.c_str()));
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        Result result;
        int wait_status = 0;
        // A program that hangs is stopped after five seconds.
        while (waitpid(pid, &wait_status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() - started > 5s) {
                kill(pid, SIGKILL);
                waitpid(pid, &wait_status, 0);
                break;
            }
            std::this_thread::sleep_for(2ms);
        }
        result.took = std::chrono::steady_clock::now() - started;
        result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
        result.output = read_file(out);
        return result;
    }

    /* Runs each program and checks that it fails at once with the text of
     * cause, leaving both folders as they were. */
    void expect_each_refused(uint32_t cause, const fs::path &store, bool writers_too = true, uid_t uid = 0,
                             gid_t gid = 0)
    {
        const std::vector<Program> programs = {
            {"orvoctl", {"get", "/new/item"}},
            {"orvoctl", {"ls", "/new/"}},
            {"orvoctl", {"dump"}},
            {"orvoctl", {"rm", "/new/item"}},
            {"ocni_te_show", {"1"}},
            {"ocni_rsvp_show", {"1"}},
            {"te_selfping_show", {"1"}},
            {"orvoctl", {"load", document_.string()}, true},
            {"te_control", {document_.string()}, true},
        };
        const auto store_files = folder_state(store_dir_);
        const auto run_files = folder_state(run_dir_);
        const auto te_run_files = folder_state(te_run_dir_);
        for (const Program &program : programs) {
            if (program.writes && !writers_too)
                continue;
            SCOPED_TRACE(std::string(program.name) + " " + (program.args.empty() ? "" : program.args[0]));
            const Result result = run(program, store, uid, gid);
            EXPECT_NE(result.status, 0) << result.output;
            EXPECT_LT(result.took, 1s);
            EXPECT_NE(result.output.find(velk_strerror(cause)), std::string::npos)
                << "expected \"" << velk_strerror(cause) << "\" in:\n"
                << result.output;
            EXPECT_EQ(folder_state(store_dir_), store_files);
            EXPECT_EQ(folder_state(run_dir_), run_files);
            EXPECT_EQ(folder_state(te_run_dir_), te_run_files);
        }
    }

    fs::path dir_, store_dir_, run_dir_, te_run_dir_, store_, document_;
    pid_t te_control_ = -1;
    bool placed_library_ = false;
};

TEST_F(HostileProgramsTest, EachProgramNamesTheCauseAtOnceAndChangesNothing)
{
    const fs::path elsewhere = dir_ / "elsewhere";
    const auto make_store_of_format = [&](unsigned char format) {
        make_store(store_);
        const int fd = open(store_.c_str(), O_WRONLY);
        const unsigned char version[4] = {0, 0, 0, format};
        ASSERT_EQ(pwrite(fd, version, 4, 60), 4);
        close(fd);
    };
    struct Case {
        const char *name;
        std::function<void()> setup;
        uint32_t cause;
        fs::path store; // empty: the usual store
        bool writers_too = true;
    } cases[] = {
        {"a link to a store",
         [&] {
             make_store(elsewhere / "orvo.db");
             fs::create_symlink(elsewhere / "orvo.db", store_);
         },
         ORVO_E_STORE_TYPE,
         {},
         true},
        {"a dangling link", [&] { fs::create_symlink(elsewhere / "precious", store_); }, ORVO_E_STORE_TYPE, {}, true},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(store_.c_str(), 0600), 0); }, ORVO_E_STORE_TYPE, {}, true},
        {"a folder", [&] { fs::create_directory(store_); }, ORVO_E_STORE_TYPE, {}, true},
        {"a device", [] {}, ORVO_E_STORE_TYPE, "/dev/null", true},
        {"random bytes", [&] { std::ofstream(store_) << std::string(3000, '\x9c'); }, ORVO_E_NOT_A_STORE, {}, true},
        {"another program's database",
         [&] {
             make_store(elsewhere / "orvo.db");
             // The same file, but with another application id.
             fs::copy_file(elsewhere / "orvo.db", store_);
             const int fd = open(store_.c_str(), O_WRONLY);
             ASSERT_EQ(pwrite(fd, "MAIL", 4, 68), 4);
             close(fd);
         },
         ORVO_E_NOT_A_STORE,
         {},
         true},
        {"a newer format", [&] { make_store_of_format(4); }, ORVO_E_STORE_NEWER, {}, true},
        // Stores of formats 1 and 2 differ from this one in their tables too; the stamp is what refuses them.
        {"an older format", [&] { make_store_of_format(1); }, ORVO_E_STORE_OLDER, {}, true},
        {"format 2", [&] { make_store_of_format(2); }, ORVO_E_STORE_OLDER, {}, true},
        {"no folder", [] {}, ORVO_E_STORE_MISSING, "/nonexistent-folder/orvo.db", true},
        {"no store", [] {}, ORVO_E_STORE_MISSING, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh_folders();
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        c.setup();
        const auto there = folder_state(elsewhere);
        expect_each_refused(c.cause, c.store.empty() ? store_ : c.store, c.writers_too);
        EXPECT_EQ(folder_state(elsewhere), there);
        EXPECT_FALSE(fs::exists("/nonexistent-folder"));
    }
}

TEST_F(HostileProgramsTest, AnotherAccountIsToldPermissionIsDenied)
{
    const passwd *nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and the account nobody";
    fresh_folders();
    make_store(store_);
    // The store's own mode: owner and one group.
    expect_each_refused(ORVO_E_STORE_ACCESS, store_, false, nobody->pw_uid, nobody->pw_gid);
}

TEST_F(HostileProgramsTest, AFifoInPlaceOfThePidFileHangsNothing)
{
    fresh_folders();
    make_store(store_);
    fs::remove(run_dir_ / "te_control.pid");
    ASSERT_EQ(mkfifo((run_dir_ / "te_control.pid").c_str(), 0644), 0);
    const Result shown = run({"ocni_te_show", {"1"}}, store_);
    EXPECT_LT(shown.took, 1s);
    EXPECT_NE(shown.status, 0);
    EXPECT_NE(shown.output.find("enable the MPLS-TE application"), std::string::npos) << shown.output;
}

TEST_F(HostileProgramsTest, ALoadLargerThanTheDiskSaysNoSpaceAndKeepsTheStore)
{
    fs::create_directories(store_dir_);
    if (mount("orvo-test", store_dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{store_dir_};
    fs::create_directories(run_dir_);
    fs::create_directories(te_run_dir_);
    make_store(store_);

    std::string big = R"({"items": [)";
    for (int i = 0; i < 40; ++i)
        big += (i ? "," : "") + std::string(R"({"path": "/big/)") + std::to_string(i) + R"(", "type": 3, "hex": ")" +
               std::string(2 * 32 * 1024, 'a') + R"("})";
    big += "]}";
    const fs::path big_doc = dir_ / "big.json";
    std::ofstream(big_doc) << big;
    const Result loaded = run({"orvoctl", {"load", big_doc.string()}}, store_);
    EXPECT_EQ(loaded.status, 1);
    EXPECT_NE(loaded.output.find(velk_strerror(ORVO_E_NO_SPACE)), std::string::npos) << loaded.output;
    const Result kept = run({"orvoctl", {"get", "/new/item"}}, store_);
    EXPECT_EQ(kept.status, 0) << kept.output;
    EXPECT_EQ(run({"orvoctl", {"get", "/big/0"}}, store_).status, 1);
    // The WAL is given back: a small write goes through on the same disk.
    EXPECT_EQ(run({"orvoctl", {"rm", "/new/item"}}, store_).status, 0);
}

} // namespace
