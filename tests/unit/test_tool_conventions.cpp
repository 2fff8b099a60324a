/*
 * test_tool_conventions.cpp - orvoctl, te_control and te_capture keep the conventions
 * of command-line tools: --version, --store over ORVO_STORE, exit status 2
 * for a wrong command line, every message prefixed with the program's name
 * and naming its cause, -o json for the data a command prints, and
 * orvoctl check telling whether a setup can answer show requests.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bag_catalogue.h"
#include "test_child.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

using test_files::read_file;

// Starts the real program binaries as child processes and judges them by exit status, standard
// output and standard error. The fixture gives each test a new temporary folder and points
// ORVO_STORE and MPLS_RUN_DIR into it, so no test depends on the caller's store or run folder.
// Most checks go through run(), which waits for the process and returns both streams in a Result;
// the test of a running te_control holds a Child of its own beside it. loaded_store() fills its
// store through orvoctl load, so a failure there shows in every test that builds on it.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

using test_child::Child;

// run() writes to the same two files, out and err, at each call, so a process that runs beside it
// needs output files of its own. Paths come from dir_, which is set only in SetUp().
class ToolConventions : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp() replaces the X characters in place, so the pattern has to be a writable
        // string. The pointer it returns points into tmpl, and the assignment to dir_ copies the
        // text before tmpl goes out of scope.
        std::string tmpl = (fs::temp_directory_path() / "tool_conventions-XXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        fs::create_directory(run_dir());
        // env.db is only named here, not created. Tests can therefore take its absence as proof
        // that a program given --store left the store of the environment alone.
        setenv("ORVO_STORE", (dir_ / "env.db").c_str(), 1);
        setenv("MPLS_RUN_DIR", run_dir().c_str(), 1);
        // A value set in the shell that starts the tests must not reach the programs.
        unsetenv("ORVO_FAILPOINTS");
    }
    // remove_all() removes a symbolic link itself and does not follow it, so the links that some
    // tests make need no cleanup of their own.
    void TearDown() override { fs::remove_all(dir_); }

    fs::path run_dir() const { return dir_ / "run"; }

    // The stream is a temporary that is closed at the end of its statement, so the text is
    // complete on disk before a program is given the path. An existing file is replaced. The name
    // may lead into a folder that already exists, as "run/te_control.pid" does.
    fs::path file(const std::string &name, const std::string &text)
    {
        std::ofstream(dir_ / name) << text;
        return dir_ / name;
    }

    // The program's path becomes argv[0] and args follow it. The output files are read only after
    // wait() has returned, so that the text is complete. Result holds copies, which stay valid
    // when the next call reuses the files.
    Result run(const std::string &program, const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        Child process(argv, dir_ / "out", dir_ / "err");
        Result r;
        r.status = process.wait();
        r.out = read_file(dir_ / "out");
        r.err = read_file(dir_ / "err");
        return r;
    }

    /* A store with one item under /t/ and the self-ping statistics. */
    fs::path loaded_store(const std::string &name)
    {
        const fs::path store = dir_ / name;
        // Two items lie under /t/: "/t/a" directly and "/t/b/c" one level deeper. A listing of /t/
        // thus has to show both an item, "a", and a folder, "b/". The statistics are given by
        // field name instead of hex, so a test can read a field back.
        const fs::path doc = file("doc.json", R"({"items": [{"path": "/t/a", "type": 3, "hex": "01"},
            {"path": "/t/b/c", "type": 3, "hex": "02"},
            {"path": "/oper/mpls_te/gl/self_ping_stats", "bag": "mpls_te_selfping_statistics",
             "value": {"OperationsCount": 5}}]})");
        const Result r = run(ORVOCTL, {"--store", store.string(), "load", doc.string()});
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // one, so a failed load is recorded here and the test goes on.
        EXPECT_EQ(r.status, 0) << r.err;
        return store;
    }

    fs::path dir_;
};

// Each row is one command line. The rows for --tick surround its range: 0.0009 lies just below
// 0.001, 86400.5 just above 86400, and 1e9 is far too large in exponent form. Options are tried
// both as two arguments and joined with "=", since "--tick" and "--tick=" must both be refused as
// lacking a value.
TEST_F(ToolConventions, VersionHelpAndUsageErrors)
{
    struct Case {
        const char *program;
        std::vector<std::string> args;
        int status;
        std::string out; /* the start of standard output */
        std::string err; /* a part of standard error; empty: nothing on it */
    } cases[] = {
        {ORVOCTL, {"--version"}, 0, std::string("orvoctl ") + ORVO_VERSION + "\n", ""},
        {TE_CONTROL, {"--version"}, 0, std::string("te_control ") + ORVO_VERSION + "\n", ""},
        {ORVOCTL, {"--help"}, 0, "Usage: orvoctl ", ""},
        {TE_CONTROL, {"-h"}, 0, "Usage: te_control ", ""},
        {ORVOCTL, {}, 2, "", "orvoctl: no command given"},
        {ORVOCTL, {"bogus"}, 2, "", "orvoctl: unknown command \"bogus\""},
        {ORVOCTL, {"--frob", "bags"}, 2, "", "orvoctl: unknown option \"--frob\""},
        {ORVOCTL, {"ls"}, 2, "", "orvoctl: ls: missing PATH/"},
        {ORVOCTL, {"get", "/a", "/b"}, 2, "", "orvoctl: get: unexpected argument \"/b\""},
        {ORVOCTL, {"bags", "--store"}, 2, "", "orvoctl: --store needs a value"},
        {ORVOCTL, {"-o", "xml", "bags"}, 2, "", "orvoctl: -o: expected text or json, got \"xml\""},
        {ORVOCTL, {"-o", "json", "rm", "/a"}, 2, "", "orvoctl: rm prints no data"},
        {ORVOCTL, {"-o", "text", "dump"}, 2, "", "orvoctl: dump prints JSON only"},
        {ORVOCTL, {"ls", "--show-secrets", "/a/"}, 2, "", "orvoctl: ls takes no --show-secrets"},
        {TE_CONTROL, {"--bogus"}, 2, "", "te_control: unknown option \"--bogus\""},
        {TE_CONTROL, {"--store"}, 2, "", "te_control: --store needs a value"},
        {TE_CONTROL,
         {"--tick", "0.0009"},
         2,
         "",
         "te_control: --tick: expected a number of seconds from 0.001 to 86400"},
        {TE_CONTROL, {"--tick=86400.5"}, 2, "", "te_control: --tick: expected"},
        {TE_CONTROL, {"--tick", "1e9"}, 2, "", "te_control: --tick: expected"},
        {TE_CAPTURE, {"--version"}, 0, std::string("te_capture ") + ORVO_VERSION + "\n", ""},
        {TE_CAPTURE, {"--help"}, 0, "Usage: te_capture ", ""},
        {TE_CAPTURE, {"--format", "xml"}, 2, "", "te_capture: --format: expected text or json, got \"xml\""},
        {TE_CAPTURE, {"--format="}, 2, "", "te_capture: --format needs a value"},
        {TE_CAPTURE, {"--store", "x", "-o"}, 2, "", "te_capture: -o needs a value"},
        {TE_CAPTURE,
         {"--commands", "ocni_te_show:a"},
         2,
         "",
         "te_capture: --commands: ocni_te_show has no command \"a\""},
        {TE_CAPTURE, {"--commands=rsvp"}, 2, "", "te_capture: --commands: no program \"rsvp\""},
        {TE_CAPTURE, {"state.txt"}, 2, "", "te_capture: unexpected argument \"state.txt\""},
        {TE_CAPTURE, {"--output", "x"}, 2, "", "te_capture: unknown option \"--output\""},
        // "--" ends the options in every tool; "-" is an argument.
        {TE_CAPTURE, {"--", "--list"}, 2, "", "te_capture: no show program \"--list\" after --"},
        {TE_CAPTURE, {"-"}, 2, "", "te_capture: unexpected argument \"-\""},
        {ORVOCTL, {"--", "--version"}, 2, "", "orvoctl: unknown command \"--version\""},
        {TE_CONTROL, {"--tick"}, 2, "", "te_control: --tick needs a value"},
        {TE_CONTROL, {"--tick="}, 2, "", "te_control: --tick needs a value"},
        {TE_CONTROL, {"--help=x"}, 2, "", "te_control: unknown option \"--help=x\""},
        {TE_CONTROL, {"-hx"}, 2, "", "te_control: unknown option \"-hx\""},
    };
    for (const Case &c : cases) {
        // The trace shows the program's name and its arguments, as the rows have no names to tell
        // them apart.
        const std::string line = fs::path(c.program).filename().string() + " " + testing::PrintToString(c.args);
        SCOPED_TRACE(line);
        const Result r = run(c.program, c.args);
        EXPECT_EQ(r.status, c.status);
        // For a row with an empty out, substr(0, 0) is compared with "" and holds whatever was
        // printed, so standard output is judged only in the rows that give a text.
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            // rfind() with position 0 can match only at the start, so the message has to begin
            // with the text, program name included. The newline count then requires a message of
            // exactly one line, with no usage text after it.
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

/* The three tools describe their environment in one text, and --help wins
 * over a command line that is wrong after it. */
TEST_F(ToolConventions, HelpHasTheOneEnvironmentText)
{
    // Holds the section of the first program, which the other two have to repeat character by
    // character.
    std::string environment;
    for (const char *program : {ORVOCTL, TE_CONTROL, TE_CAPTURE}) {
        SCOPED_TRACE(program);
        // "bogus" without --help is a usage error with status 2, so status 0 and an empty standard
        // error show that --help decided first.
        const Result r = run(program, {"--help", "bogus"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::size_t start = r.out.find("\nEnvironment:\n");
        const std::size_t end = r.out.find("\nExit status: ");
        // These two checks stop the test because substr() throws for a start of npos, and end -
        // start would wrap around if the sections stood in the other order.
        ASSERT_NE(start, std::string::npos) << r.out;
        ASSERT_LT(start, end) << r.out;
        const std::string text = r.out.substr(start, end - start);
        EXPECT_NE(text.find("  ORVO_STORE "), std::string::npos) << text;
        EXPECT_NE(text.find("  MPLS_RUN_DIR "), std::string::npos) << text;
        // In the first round the text is compared with itself, which always holds; the comparison
        // says something from the second program on.
        if (environment.empty())
            environment = text;
        EXPECT_EQ(text, environment);
        EXPECT_NE(r.out.find("\n  --store FILE       the store file; takes precedence over ORVO_STORE\n"),
                  std::string::npos)
            << r.out;
    }
}

// Tries the option against a variable that names a usable path, so that a program that fell back
// to the environment would show itself by creating env.db or by succeeding.
TEST_F(ToolConventions, StoreOptionTakesPrecedenceOverTheEnvironment)
{
    const fs::path store = loaded_store("given.db");
    EXPECT_FALSE(fs::exists(dir_ / "env.db"));
    // Here --store follows the command and its path, while loaded_store() puts it before the
    // command; both places have to work. "/t/b/c" appears only as "b/", since ls shows one level.
    const Result listed = run(ORVOCTL, {"ls", "/t/", "--store", store.string()});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "a\nb/\n");

    // te_control: a store whose folder is a file fails by the name given, not
    // by the good one in ORVO_STORE.
    file("blocker", "x");
    // A path below a regular file cannot be opened by any user, root included, so the failure does
    // not depend on permissions.
    const fs::path bad = dir_ / "blocker" / "orvo.db";
    // The document is valid and holds no items, which leaves the store as the cause of the
    // failure. The status is 1 and not 2, as the command line itself is right.
    const Result te = run(TE_CONTROL, {"--store", bad.string(), file("one.json", R"({"items": []})").string()});
    EXPECT_EQ(te.status, 1);
    EXPECT_EQ(te.err.rfind("te_control: cannot open the store " + bad.string() + ": ", 0), 0u) << te.err;
    EXPECT_FALSE(fs::exists(dir_ / "env.db"));
}

// These command lines are well formed and fail while running, so each row expects status 1, where
// a usage error gives 2.
TEST_F(ToolConventions, FailuresNameTheProgramTheFileAndTheCause)
{
    // The folder is missing as well as the file, so the store could not be created on opening
    // either.
    const fs::path absent = dir_ / "no-such-folder" / "orvo.db";
    const fs::path store = loaded_store("orvo.db");
    struct Case {
        const char *program;
        std::vector<std::string> args;
        std::string err; /* the start of standard error */
    } cases[] = {
        {ORVOCTL,
         {"--store", absent.string(), "get", "/t/a"},
         "orvoctl: cannot read the store " + absent.string() + ": "},
        {ORVOCTL, {"--store", store.string(), "get", "/t/x"}, "orvoctl: /t/x: no such item or path (0x40818600)"},
        {ORVOCTL, {"--store", store.string(), "rm", "/t/x"}, "orvoctl: /t/x: no such item"},
        {ORVOCTL,
         {"--store", store.string(), "load", (dir_ / "absent.json").string()},
         "orvoctl: " + (dir_ / "absent.json").string()},
        {TE_CONTROL, {(dir_ / "absent.json").string()}, "te_control: " + (dir_ / "absent.json").string()},
        {TE_CAPTURE, {"--store", absent.string()}, "te_capture: cannot read the store " + absent.string() + ": "},
        {TE_CAPTURE,
         {"--store", store.string(), "-o", (dir_ / "link").string()},
         "te_capture: cannot write " + (dir_ / "link").string() + ": a symbolic link, not followed"},
    };
    // The link may be made after the table, which holds only its path. It leads to the loaded
    // store, so a te_capture that followed it would write its output over the store that it reads.
    fs::create_symlink(store, dir_ / "link");
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Result r = run(c.program, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    }
}

// Output is compared as parsed values, so spacing and the order of keys do not matter. The calls
// also vary the spelling, "-o json", "--output=json" and "-ojson", and place the option before or
// after the command.
TEST_F(ToolConventions, DataCommandsPrintJson)
{
    const std::string store = loaded_store("orvo.db").string();
    const Result ls = run(ORVOCTL, {"--store", store, "-o", "json", "ls", "/t/"});
    // The status is asserted before parsing, since json::parse() throws on text that is not JSON
    // and the program's own message would be lost.
    ASSERT_EQ(ls.status, 0) << ls.err;
    EXPECT_EQ(json::parse(ls.out), json::parse(R"(["a", "b/"])"));

    // The code is given as hex digits without a prefix and comes back with 0x in front.
    const Result code = run(ORVOCTL, {"strerror", "--output=json", "40818600"});
    ASSERT_EQ(code.status, 0) << code.err;
    EXPECT_EQ(json::parse(code.out), json::parse(R"({"code": "0x40818600", "text": "no such item or path"})"));

    // No --store is given and env.db does not exist, so the list has to come without a store.
    const Result bags = run(ORVOCTL, {"bags", "-ojson"});
    ASSERT_EQ(bags.status, 0) << bags.err;
    const json listed = json::parse(bags.out);
    // Asserting the size first guards the access to element 0 below. The fixed first entry also
    // holds the order of the list.
    ASSERT_EQ(listed.size(), bag_catalogue::all().size());
    EXPECT_EQ(listed[0]["bag"], "overlay_ocni_mpls_te_global");
    EXPECT_EQ(listed[0]["schema"], "$11={State}$9;$1=s;$9={NullLabel}p($1);");

    // The field was loaded with the value 5, so this follows one value from the document through
    // the store to the JSON output.
    const Result get = run(ORVOCTL, {"--store", store, "-o", "json", "get", "/oper/mpls_te/gl/self_ping_stats"});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(json::parse(get.out)["OperationsCount"], 5);
}

/* Whether the setup can answer show requests; the client library file is
 * shared with the golden tests, so this test holds their resource lock. */
TEST_F(ToolConventions, CheckReportsEachPartOfTheSetup)
{
    // This path is fixed at build time and lies outside the handling of dir_, hence the separate
    // cleanup below.
    const fs::path library = ORVO_CLIENT_LIBRARY;
    // A library that is already there belongs to someone else: it is neither replaced nor removed.
    const bool foreign = fs::exists(library);
    if (!foreign) {
        fs::create_directories(library.parent_path());
        // An empty file is enough, as the check reports only that the library is readable.
        std::ofstream(library) << "";
    }
    // The destructor also runs when an ASSERT leaves the test early, so a placeholder is not left
    // behind for other tests. It stays in place until the test ends, which the second check below
    // relies on.
    struct RemoveLibrary {
        fs::path file;
        bool keep;
        ~RemoveLibrary()
        {
            if (!keep)
                fs::remove(file);
        }
    } remove_library{library, foreign};

    const std::string store = loaded_store("orvo.db").string();
    // te_control runs while run() is used for check, so it gets te.out and te.err instead of the
    // shared files.
    Child te({TE_CONTROL, "--store", store}, dir_ / "te.out", dir_ / "te.err");
    const std::string pid = std::to_string(te.pid()) + "\n";
    // Waits for the pid file to hold exactly this child's pid, for up to 3000 rounds of 5 ms,
    // about 15 seconds. Without the wait, check could run before te_control has registered and
    // report it as not running.
    for (int i = 0; i < 3000 && read_file(run_dir() / "te_control.pid") != pid; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(read_file(run_dir() / "te_control.pid"), pid) << read_file(dir_ / "te.err");

    const Result ready = run(ORVOCTL, {"--store", store, "check"});
    EXPECT_EQ(ready.status, 0) << ready.err;
    // The whole output is compared, which fixes the four parts, their order and their wording.
    EXPECT_EQ(ready.out, "ok      client library: " + library.string() + ": readable\n" + "ok      store: " + store +
                             ": opens for reading\n" + "ok      registry folder: " + run_dir().string() +
                             ": a folder\n" + "ok      te_control: " + (run_dir() / "te_control.pid").string() +
                             ": running\n");
    EXPECT_EQ(ready.err, "");

    // te_control has to end with status 0 on SIGTERM. Waiting for it also makes sure that it no
    // longer uses dir_ when the folder is removed.
    kill(te.pid(), SIGTERM);
    EXPECT_EQ(te.wait(), 0);

    // Each part that is wrong is named with its cause, in text and in JSON.
    const std::string absent = (dir_ / "absent.db").string();
    // The folder no-run is never created. The changed variable does not reach other tests, because
    // SetUp() sets it anew.
    setenv("MPLS_RUN_DIR", (dir_ / "no-run").c_str(), 1);
    // Store, run folder and pid file are now absent while the library is still there, so only the
    // first check may be good. The report goes to standard output even though the status is 1;
    // standard error holds just the verdict.
    const Result broken = run(ORVOCTL, {"--store", absent, "check", "-o", "json"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err, "orvoctl: this setup cannot answer show requests\n");
    const json report = json::parse(broken.out);
    EXPECT_EQ(report["ready"], false);
    ASSERT_EQ(report["checks"].size(), 4u);
    EXPECT_EQ(report["checks"][0]["ok"], true);
    EXPECT_EQ(report["checks"][1]["file"], absent);
    EXPECT_EQ(report["checks"][1]["ok"], false);
    // Only the start of a status code in parentheses is looked for, so the code itself may change.
    EXPECT_NE(report["checks"][1]["detail"].get<std::string>().find("(0x"), std::string::npos);
    EXPECT_EQ(report["checks"][2]["detail"], "No such file or directory");
    EXPECT_EQ(report["checks"][3]["ok"], false);
    EXPECT_NE(report["checks"][3]["detail"].get<std::string>().find("No such file or directory"), std::string::npos);
}

/* check reads the pid file as the show programs do: one that is no regular
 * file, or holds more than a pid, names no running te_control. */
TEST_F(ToolConventions, CheckReadsThePidFileAsTheProgramsDo)
{
    const fs::path pid_file = run_dir() / "te_control.pid";
    // The member what selects how the pid file is made in the loop, and detail is the full text
    // expected for the fourth check.
    struct Case {
        const char *what;
        std::string detail;
    } cases[] = {
        {"fifo", "not running: the pid file is not a regular file that can be read"},
        {"link", "not running: the pid file is not a regular file that can be read"},
        {"trailing text", "not running: the pid file names no live te_control"},
        {"absent", "not running: No such file or directory; ocni_te_show answers that MPLS-TE is not enabled"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // mkfifo() and create_symlink() fail on a path that exists, so the file of the previous
        // row goes first. The row "absent" relies on this removal alone.
        fs::remove(pid_file);
        const std::string what = c.what;
        // A plain open of a fifo for reading blocks until a writer comes, so a check that did not
        // look at the file type could hang here. The other two files hold the pid of this test, a
        // live process, so they are not refused for a dead pid.
        if (what == "fifo")
            ASSERT_EQ(mkfifo(pid_file.c_str(), 0644), 0);
        else if (what == "link")
            fs::create_symlink(file("pid", std::to_string(getpid()) + "\n"), pid_file);
        else if (what == "trailing text")
            file("run/te_control.pid", std::to_string(getpid()) + "\nx");
        // env.db does not exist in this test, so the status is 1 whatever the pid file holds; what
        // tells the rows apart is the fourth check's detail.
        const Result r = run(ORVOCTL, {"check", "-o", "json"});
        EXPECT_EQ(r.status, 1);
        const json report = json::parse(r.out);
        ASSERT_EQ(report["checks"].size(), 4u);
        EXPECT_EQ(report["checks"][3]["file"], pid_file.string());
        EXPECT_EQ(report["checks"][3]["detail"], c.detail);
    }
}

} // namespace
