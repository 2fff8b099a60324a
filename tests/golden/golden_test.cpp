/*
 * golden_test.cpp - runs the show programs against a real store and compares
 * what they print with the expected texts, byte for byte.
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
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

/* Exact text where "{{any}}" matches any run of characters within one line. */
bool matches(std::string_view pattern, std::string_view text)
{
    static constexpr std::string_view any = "{{any}}";
    const std::size_t at = pattern.find(any);
    if (at == std::string_view::npos)
        return pattern == text;
    if (text.substr(0, at) != pattern.substr(0, at))
        return false;
    const std::string_view rest = pattern.substr(at + any.size());
    for (std::size_t skip = at; skip <= text.size(); ++skip) {
        if (matches(rest, text.substr(skip)))
            return true;
        if (skip < text.size() && text[skip] == '\n')
            break;
    }
    return false;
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

/* Runs argv with env, standard output and error into files of dir. */
RunResult run(const std::vector<std::string> &argv, const std::vector<std::string> &env, const fs::path &dir)
{
    const fs::path out = dir / "stdout", err = dir / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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

/* Makes the client library file present or absent; a file that was there
 * before the tests started is never removed. */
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

    if (!LibraryFile::instance().set(spec.value("library", true)))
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
        EXPECT_TRUE(matches(spec["stdout"].get<std::string>(), result.out))
            << "stdout expected:\n"
            << spec["stdout"].get<std::string>() << "\nstdout got:\n"
            << result.out;
    }
    if (spec.contains("stderr")) {
        EXPECT_TRUE(matches(spec["stderr"].get<std::string>(), result.err))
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
        EXPECT_EQ(matches(row.pattern, row.text), row.match) << row.pattern;
}

} // namespace
