/*
 * golden_test.cpp - runs the show programs against a real store and compares
 * what they print with the expected texts, byte for byte; and the example
 * router renamed to real names against the same router with plain keys.
 *
 * A case file under tests/golden/<program>/ holds one case or a list:
 *   name, program, args, store (one orvoctl document or a list, loaded in
 *   order), library (client library file readable, default true),
 *   te_control (the TE control process runs, default true), failpoints,
 *   stdout, stderr ("{{any}}" stands for any text within one line),
 *   stdout_not_contains, stderr_not_contains, status.
 * Each case gets a fresh store and run folder; the environment of a run is
 * ORVO_STORE, MPLS_RUN_DIR, TZ=UTC, LC_ALL=C, PATH and ORVO_FAILPOINTS when
 * the case has failpoints (sanitizer settings pass through).
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "golden_match.h"

extern char **environ;

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct GoldenCase {
    std::string id; /* file stem and index, a valid test name */
    std::string file;
    json spec;
};

/* Test listings show the case's file and name, not its bytes. */
void PrintTo(const GoldenCase &c, std::ostream *os)
{
    *os << c.file.substr(c.file.rfind("golden/")) << ": " << c.spec.value("name", "");
}

std::vector<GoldenCase> load_cases()
{
    std::vector<GoldenCase> cases;
    std::vector<fs::path> files;
    for (const auto &entry : fs::recursive_directory_iterator(GOLDEN_DIR))
        if (entry.is_regular_file() && entry.path().extension() == ".json")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto &file : files) {
        std::ifstream in(file);
        json data = json::parse(in);
        if (!data.is_array())
            data = json::array({data});
        const std::string stem = file.parent_path().filename().string() + "_" + file.stem().string();
        for (std::size_t i = 0; i < data.size(); ++i) {
            std::string id = stem + "_" + std::to_string(i);
            for (char &c : id)
                if (!std::isalnum(static_cast<unsigned char>(c)))
                    c = '_';
            cases.push_back({id, file.string(), data[i]});
        }
    }
    return cases;
}

std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct RunResult {
    int status = -1;
    std::string out, err;
};

/* Runs argv with env in dir, standard output and error into files of dir. */
RunResult run(const std::vector<std::string> &argv, const std::vector<std::string> &env, const fs::path &dir)
{
    const fs::path out = dir / "stdout", err = dir / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char *> args, envp;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const auto &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    RunResult result;
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.err = "cannot start " + argv[0];
        return result;
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

/* A stand-in for the TE control process: a sleeping process named te_control
 * whose pid is registered in the run folder. */
class TeControl {
public:
    TeControl(const fs::path &dir, const fs::path &run_dir)
    {
        const fs::path exe = dir / "te_control";
        fs::copy_file("/bin/sleep", exe);
        const char *argv[] = {exe.c_str(), "600", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn(&pid_, exe.c_str(), &actions, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        std::ofstream(run_dir / "te_control.pid") << pid_ << "\n";
        const std::string comm = "/proc/" + std::to_string(pid_) + "/comm";
        for (int i = 0; i < 400; ++i) {
            if (read_file(comm) == "te_control\n")
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~TeControl()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    TeControl(const TeControl &) = delete;
    TeControl &operator=(const TeControl &) = delete;

private:
    pid_t pid_ = -1;
};

/* Makes the client library file present or absent when its path is
 * absolute, and so shared by every case; a file that was there before the
 * tests started is never removed. */
class LibraryFile {
public:
    static LibraryFile &instance()
    {
        static LibraryFile file;
        return file;
    }
    bool set(bool present)
    {
        if (foreign_)
            return present;
        if (present) {
            fs::create_directories(path_.parent_path());
            std::ofstream(path_).close();
            made_ = true;
        } else {
            fs::remove(path_);
        }
        return true;
    }
    ~LibraryFile()
    {
        if (made_)
            fs::remove(path_);
    }

private:
    LibraryFile() : path_(ORVO_CLIENT_LIBRARY), foreign_(fs::exists(path_)) {}
    fs::path path_;
    bool foreign_;
    bool made_ = false;
};

/* Makes the client library file present or absent for programs that run
 * in DIR. A relative path (a test build's) names a file in DIR, the case's
 * own; an absolute one is shared (LibraryFile). False when the shared file
 * is not the tests' own, and so cannot be made absent. */
bool place_library(const fs::path &dir, bool present)
{
    if (fs::path(ORVO_CLIENT_LIBRARY).is_relative()) {
        if (present)
            std::ofstream(dir / ORVO_CLIENT_LIBRARY).close();
        return true;
    }
    return LibraryFile::instance().set(present);
}

class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (fs::temp_directory_path() / "golden-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

std::vector<std::string> base_env(const fs::path &dir)
{
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin",
        "TZ=UTC",
        "LC_ALL=C",
        "ORVO_STORE=" + (dir / "orvo.db").string(),
        "MPLS_RUN_DIR=" + (dir / "run").string(),
    };
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char *value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    return env;
}

class Golden : public testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, Output)
{
    const GoldenCase &c = GetParam();
    const json &spec = c.spec;
    SCOPED_TRACE(c.file + ": " + spec.value("name", c.id));

    TempDir tmp;
    fs::create_directory(tmp.path() / "run");
    std::vector<std::string> env = base_env(tmp.path());

    json docs = spec.value("store", json::array());
    if (!docs.is_array())
        docs = json::array({docs});
    if (docs.empty())
        docs.push_back(json{{"items", json::array()}});
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const fs::path doc = tmp.path() / ("doc" + std::to_string(i) + ".json");
        std::ofstream(doc) << docs[i].dump();
        const RunResult load = run({std::string(PROGRAM_DIR) + "/orvoctl", "load", doc.string()}, env, tmp.path());
        ASSERT_EQ(load.status, 0) << "orvoctl load failed: " << load.err;
    }

    if (!place_library(tmp.path(), spec.value("library", true)))
        GTEST_SKIP() << "the client library file exists and is not the tests' own";
    if (spec.contains("failpoints"))
        env.push_back("ORVO_FAILPOINTS=" + spec["failpoints"].get<std::string>());

    std::vector<std::string> argv = {std::string(PROGRAM_DIR) + "/" + spec.at("program").get<std::string>()};
    for (const auto &arg : spec.value("args", json::array()))
        argv.push_back(arg.get<std::string>());

    RunResult result;
    {
        std::unique_ptr<TeControl> te;
        if (spec.value("te_control", true))
            te = std::make_unique<TeControl>(tmp.path(), tmp.path() / "run");
        result = run(argv, env, tmp.path());
    }

    if (spec.contains("stdout")) {
        EXPECT_TRUE(golden::matches(spec["stdout"].get<std::string>(), result.out))
            << "stdout expected:\n"
            << spec["stdout"].get<std::string>() << "\nstdout got:\n"
            << result.out;
    }
    if (spec.contains("stderr")) {
        EXPECT_TRUE(golden::matches(spec["stderr"].get<std::string>(), result.err))
            << "stderr expected:\n"
            << spec["stderr"].get<std::string>() << "\nstderr got:\n"
            << result.err;
    }
    for (const char *stream : {"stdout", "stderr"}) {
        const std::string &got = std::string(stream) == "stdout" ? result.out : result.err;
        for (const auto &bad : spec.value(std::string(stream) + "_not_contains", json::array())) {
            EXPECT_EQ(got.find(bad.get<std::string>()), std::string::npos) << stream << " must not contain " << bad;
        }
    }
    if (spec.contains("status")) {
        EXPECT_EQ(result.status, spec["status"].get<int>());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, testing::ValuesIn(load_cases()),
                         [](const testing::TestParamInfo<GoldenCase> &param_info) { return param_info.param.id; });

/*
 * The example router with its keys renamed. A key is an element that
 * follows a list element ("__list", not a numeric "__list_u"); it is
 * renamed where the table names it, and so is every text of a value equal
 * to it, so that the router stays the same router. A path with a key that
 * holds "/" is written as an array of its elements.
 */
using Names = std::vector<std::pair<std::string, std::string>>;

json renamed_path(const json &path, const Names &names)
{
    std::vector<std::string> elements;
    if (path.is_array()) {
        for (const auto &element : path)
            elements.push_back(element.get<std::string>());
    } else {
        std::stringstream text(path.get<std::string>());
        for (std::string element; std::getline(text, element, '/');)
            elements.push_back(element);
    }
    bool array = false;
    for (std::size_t i = 1; i < elements.size(); ++i) {
        const std::string &list = elements[i - 1];
        if (list.find("__list") == std::string::npos || list.find("__list_u") != std::string::npos)
            continue;
        for (const auto &[from, to] : names)
            if (elements[i] == from)
                elements[i] = to;
        array = array || elements[i].find('/') != std::string::npos;
    }
    if (array)
        return elements;
    std::string text;
    for (std::size_t i = 0; i < elements.size(); ++i)
        text += (i ? "/" : "") + elements[i];
    return path.is_string() && path.get<std::string>().ends_with('/') ? text + "/" : text;
}

void rename_texts(json &value, const Names &names)
{
    if (value.is_string()) {
        for (const auto &[from, to] : names)
            if (value == from) {
                value = to;
                break;
            }
    }
    if (value.is_structured())
        for (auto &inner : value)
            rename_texts(inner, names);
}

/* Writes the example documents renamed into dir; returns their files. */
std::vector<std::string> renamed_router(const Names &names, const fs::path &dir)
{
    std::vector<std::string> files;
    for (const auto &entry : fs::directory_iterator(EXAMPLES_DIR)) {
        if (entry.path().extension() != ".json")
            continue;
        std::ifstream in(entry.path());
        json doc = json::parse(in);
        for (auto &item : doc["items"]) {
            item["path"] = renamed_path(item["path"], names);
            if (item.contains("value"))
                rename_texts(item["value"], names);
        }
        for (auto &list : doc.value("lists", json::array()))
            list = renamed_path(list, names);
        files.push_back((dir / entry.path().filename()).string());
        std::ofstream(files.back()) << doc.dump();
    }
    std::sort(files.begin(), files.end());
    return files;
}

/* The example router's keys and the real names they take, in byte order
 * of those names: interfaces with "/" and ".", IPv6 neighbours and links
 * (one named with its zone), UTF-8, "%" and blanks in tunnel, SRLG, group,
 * path and session names. The order of the names is that of the keys, so
 * every list keeps its order. */
const Names kRealNames = {
    {"Ethernet0/0/0/1", "1/1/1"},
    {"10.1.11.0", "10.1.11.0"},
    {"10.1.11.1", "10.1.11.1"},
    {"10.1.12.0", "2001:db8:1:12::"},
    {"10.1.12.1", "2001:db8:1:12::1"},
    {"10.1.13.0", "2001:db8:1:13::"},
    {"10.1.13.1", "2001:db8:1:13::1"},
    {"2001:db8:1:14::", "2001:db8:1:14::%Ethernet0/1/0/4"},
    {"2001:db8:1:14::1", "2001:db8:1:14::1%Ethernet0/1/0/4"},
    {"4097", "4097 PE1→PE2 GOLD"},
    {"4098", "4098 PE1→PE3 100%"},
    {"4099", "4099/PE1→PE4"},
    {"8193", "8193 PE3→PE2"},
    {"AVOID-SUBSEA", "AVOID SUBSEA"},
    {"BRONZE", "BRONZE 3%"},
    {"CONDUIT-METRO-EAST", "CONDUIT MÉTRO EST"},
    {"DUCT-RIVER-CROSSING", "DUCT 50% RIVER"},
    {"Ethernet0/0/0/2.100", "Ethernet0/0/0/2.100"},
    {"Ethernet0/1/0/3", "Ethernet1/1"},
    {"Ethernet0/1/0/4", "Ethernet1/2.200"},
    {"GOLD", "GOLD/1"},
    {"PE1-P1-PE2-STRICT", "PE1 P1 PE2 STRICT"},
    {"PE1-P2-PE4-LOW-LATENCY", "PE1-P2-PE4 LOW%LATENCY"},
    {"PE1-PE2-BULK", "PE1-PE2 BULK"},
    {"PE1-PE2-GOLD", "PE1-PE2-GOLD %"},
    {"PE1-PE3-SILVER", "PE1-PE3/SILVER"},
    {"PE1→PE4-VOICE", "PE1→PE4 VOIX Ü"},
    {"SILVER", "SILVER Ä"},
    {"SUBSEA-CABLE-7", "SUBSEA/CABLE 7"},
    {"VIA-P1-LOOSE", "VIA/P1 LOOSE"},
    {"dynamic", "dynamic path"},
    {"low-latency", "low/latency"},
    {"via-P1", "via P1"},
    {"via-P1-loose", "via P1_loose"},
};

/* The same keys as plain tokens in the same order: "zq00", "zq01"... */
Names plain_names()
{
    Names plain;
    for (std::size_t i = 0; i < kRealNames.size(); ++i) {
        const std::string number = std::to_string(i);
        plain.emplace_back(kRealNames[i].first, "zq" + std::string(2 - number.size(), '0') + number);
    }
    return plain;
}

/* A show's text without what the clock alone changes between two runs: the
 * time elapsed "(... ago)" that the self-ping statistics print. */
std::string without_elapsed(std::string text)
{
    static constexpr std::string_view kAgo = " ago)";
    for (std::size_t end = text.find(kAgo); end != std::string::npos; end = text.find(kAgo, end)) {
        const std::size_t open = text.rfind('(', end);
        if (open == std::string::npos || text.find('\n', open) < end) {
            end += kAgo.size();
            continue;
        }
        text.replace(open + 1, end - open - 1, "ELAPSED");
        end = open + 1 + std::string_view("ELAPSED").size() + kAgo.size();
    }
    return text;
}

/* A text of the plain router with each token replaced by its real name. */
std::string to_real(std::string text)
{
    const Names plain = plain_names();
    for (std::size_t at = text.find("zq"); at != std::string::npos; at = text.find("zq", at)) {
        const auto token = std::find_if(plain.begin(), plain.end(),
                                        [&](const auto &name) { return text.compare(at, 4, name.second) == 0; });
        if (token == plain.end()) {
            at += 2;
            continue;
        }
        const std::string &real = kRealNames[token - plain.begin()].second;
        text.replace(at, 4, real);
        at += real.size();
    }
    return text;
}

/* A router loaded into a store of its own, and every show command run on it. */
class Router {
public:
    Router(const Names &names) : env_(base_env(dir_.path()))
    {
        fs::create_directory(dir_.path() / "run");
        fs::create_directory(dir_.path() / "docs");
        std::vector<std::string> argv = {std::string(PROGRAM_DIR) + "/orvoctl", "load"};
        for (const std::string &file : renamed_router(names, dir_.path() / "docs"))
            argv.push_back(file);
        const RunResult load = run(argv, env_, dir_.path());
        EXPECT_EQ(load.status, 0) << load.err;
    }

    RunResult show(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv = {std::string(PROGRAM_DIR) + "/" + args.front()};
        argv.insert(argv.end(), args.begin() + 1, args.end());
        const TeControl te(dir_.path(), dir_.path() / "run");
        RunResult result = run(argv, env_, dir_.path());
        fs::remove(dir_.path() / "te_control");
        return result;
    }

    RunResult orvoctl(const std::vector<std::string> &args, const fs::path &store)
    {
        std::vector<std::string> argv = {std::string(PROGRAM_DIR) + "/orvoctl", "--store", store.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, env_, dir_.path());
    }

    const fs::path &dir() const { return dir_.path(); }

private:
    TempDir dir_;
    std::vector<std::string> env_;
};

TEST(RealNames, TheTableKeepsTheOrderOfTheKeys)
{
    for (std::size_t i = 1; i < kRealNames.size(); ++i) {
        EXPECT_LT(kRealNames[i - 1].second, kRealNames[i].second);
        /* As subtree keys, with their final "/". */
        EXPECT_LT(kRealNames[i - 1].second + "/", kRealNames[i].second + "/");
    }
}

/* Every show command on the example router with plain keys, and on the same
 * router with real names: standard output, standard error and exit status
 * differ by exactly the renaming. */
TEST(RealNames, EveryShowChangesByExactlyTheRenaming)
{
    Router plain(plain_names()), real(kRealNames);
    ASSERT_TRUE(place_library(plain.dir(), true));
    ASSERT_TRUE(place_library(real.dir(), true));
    std::vector<std::vector<std::string>> commands = {
        {"ocni_te_show", "1"},
        {"ocni_te_show", "2"},
        {"ocni_te_show", "3"},
        {"ocni_te_show", "4"},
        {"ocni_rsvp_show", "1"},
        {"ocni_rsvp_show", "2"},
        {"ocni_rsvp_show", "3"},
        {"ocni_rsvp_show", "4"},
        {"te_selfping_show", "1"},
        {"ocni_te_show", "5", "-i", "Ethernet9/9"},
        {"ocni_te_show", "6", "-n", "NONE"},
    };
    const Names tokens = plain_names();
    const auto plain_of = [&tokens](const char *key) {
        return std::find_if(tokens.begin(), tokens.end(), [key](const auto &name) { return name.first == key; })
            ->second;
    };
    for (const char *interface : {"Ethernet0/0/0/1", "Ethernet0/0/0/2.100", "Ethernet0/1/0/3", "Ethernet0/1/0/4"}) {
        commands.push_back({"ocni_te_show", "5", "-i", plain_of(interface)});
        commands.push_back({"ocni_te_show", "9", "-i", plain_of(interface)});
        commands.push_back({"ocni_te_show", "9", "-i", plain_of(interface), "-p", "7"});
    }
    for (const char *tunnel : {"PE1-PE2-BULK", "PE1-PE2-GOLD", "PE1-PE3-SILVER", "PE1→PE4-VOICE"})
        commands.push_back({"ocni_te_show", "6", "-n", plain_of(tunnel)});
    for (const char *srlg : {"CONDUIT-METRO-EAST", "DUCT-RIVER-CROSSING", "SUBSEA-CABLE-7"})
        commands.push_back({"ocni_te_show", "7", plain_of(srlg)});
    for (const char *group : {"AVOID-SUBSEA", "BRONZE", "GOLD", "SILVER"})
        commands.push_back({"ocni_te_show", "8", plain_of(group)});
    for (const auto &command : commands) {
        std::vector<std::string> real_command;
        for (const std::string &arg : command)
            real_command.push_back(to_real(arg));
        SCOPED_TRACE(real_command.front() + " " + real_command[1] + " " + real_command.back());
        const RunResult before = plain.show(command), after = real.show(real_command);
        EXPECT_EQ(after.status, before.status);
        // The two runs may straddle a second: the elapsed time is the clock's, not the router's.
        EXPECT_EQ(without_elapsed(after.out), without_elapsed(to_real(before.out)));
        EXPECT_EQ(after.err, to_real(before.err));
        /* Each command shows something of the router, and the renamed one has no plain key left. */
        EXPECT_FALSE(before.out.empty());
        EXPECT_EQ(after.out.find("zq"), std::string::npos);
    }
}

/* The dump of the router with real names loads back to a store whose dump is the same bytes. */
TEST(RealNames, DumpLoadDumpGivesTheSameBytes)
{
    Router real(kRealNames);
    const fs::path store = real.dir() / "orvo.db", again = real.dir() / "again.db";
    const RunResult first = real.orvoctl({"--show-secrets", "dump"}, store);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find(R"("Ethernet1/2.200")"), std::string::npos);
    const fs::path dumped = real.dir() / "dumped.json";
    std::ofstream(dumped) << first.out;
    ASSERT_EQ(real.orvoctl({"load", dumped.string()}, again).status, 0);
    const RunResult second = real.orvoctl({"--show-secrets", "dump"}, again);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(second.out == first.out) << "the second dump differs from the first";
}

TEST(GoldenMatcher, AnyStaysWithinOneLine)
{
    struct Row {
        const char *pattern, *text;
        bool match;
    } rows[] = {
        {"a{{any}}c\n", "abbbc\n", true},  {"a{{any}}c\n", "ac\n", true},
        {"a{{any}}c\n", "ab\nc\n", false}, {"x: {{any}} (0x1)\n", "x: no such item (0x1)\n", true},
        {"exact\n", "exact", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(golden::matches(row.pattern, row.text), row.match) << row.pattern;
}

} // namespace
