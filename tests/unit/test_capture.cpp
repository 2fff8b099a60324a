/*
 * test_capture.cpp - te_capture run as a program against stores of its
 * own: each command it captures is what the program run alone with that
 * argv prints and returns on the same still store, the JSON form parses
 * and agrees with the text form, and a capture taken while te_control
 * ticks is one moment.
 */
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "capture.h"
#include "show_programs.h"
#include "test_child.h"
#include "test_files.h"
#include "test_patterns.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test_child::Child;
using test_files::read_file;

constexpr const char *kTeRoot = "/oper/overlays/gl/ocni_mpls_te/openconfig-network-instance/";
constexpr const char *kRsvpRoot = "/oper/overlays/gl/ocni_mpls_rsvp/openconfig-network-instance/";
constexpr const char *kMpls = "network-instances/network-instance__list_S/default/mpls/";

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

/* Keys that a shell, a format or getopt would read as something else, and
 * items that are missing or damaged: each program tells its own failures. */
json odd_keys()
{
    const std::string te = std::string(kTeRoot) + kMpls;
    return {{"items",
             {{{"path", te + "lsps/constrained-path/tunnels/tunnel__list_S/it's a \"tunnel\" %s/"
                             "state__bag_overlay_ocni_mpls_te_tunnel_state"},
               {"value", {{"Name", "it's a \"tunnel\" %s"}, {"Counters", {{"Bytes", 18446744073709551615u}}}}}},
              {{"path", te + "te-global-attributes/srlgs/srlg__list_S/-x/state__bag_overlay_ocni_mpls_te_state"},
               {"value", {{"Name", "-x"}, {"Value", 7}}}},
              {{"path", te + "te-global-attributes/mpls-admin-groups/"
                             "admin-group__list_S__bag_overlay_ocni_mpls_te_admin_group/--telemetry_ocni_global"},
               {"type", 7},
               {"hex", "deadbeef"}},
              {{"path", te + "te-interface-attributes/interface__list_S__bag_overlay_ocni_mpls_te_interface/eth 9"},
               {"value", {{"State", {{"InterfaceId", "eth 9"}}}}}}}}};
}

/* RSVP sessions enough for ocni_rsvp_show 3 to take a while. */
json many_sessions(int sessions)
{
    json items = json::array();
    const std::string list = std::string(kRsvpRoot) + kMpls + "signaling-protocols/rsvp-te/sessions/session__list_s/";
    for (int s = 0; s < sessions; ++s) {
        const std::string key = list + "bulk-" + std::to_string(s) + "/";
        items.push_back({{"path", key + "state__bag_overlay_ocni_mpls_rsvp_state"},
                         {"value", {{"LocalIndex", s}, {"SessionName", "bulk-" + std::to_string(s)}}}});
        for (int r = 0; r < 8; ++r)
            items.push_back({{"path", key +
                                          "record-route-objects/record-route-object__list_u"
                                          "__bag_overlay_ocni_mpls_rsvp_record_route_object/" +
                                          std::to_string(r)},
                             {"value", {{"State", {{"Index", r}, {"Address", "10.0.0.1"}}}}}});
    }
    return {{"items", items}};
}

class Capture : public testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "capture-XXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        fs::create_directory(dir_ / "run");
        setenv("ORVO_STORE", (dir_ / "orvo.db").c_str(), 1);
        setenv("MPLS_RUN_DIR", (dir_ / "run").c_str(), 1);
        setenv("TZ", "UTC", 1);
        unsetenv("ORVO_FAILPOINTS");
        // The programs and the capture look for the client library file
        // before they read the store.
        if (!fs::exists(ORVO_CLIENT_LIBRARY)) {
            fs::create_directories(fs::path(ORVO_CLIENT_LIBRARY).parent_path());
            std::ofstream(ORVO_CLIENT_LIBRARY).close();
            placed_library_ = true;
        }
    }
    void TearDown() override
    {
        te_control_.reset();
        if (placed_library_)
            fs::remove(ORVO_CLIENT_LIBRARY);
        fs::remove_all(dir_);
    }

    /* argv[0] is the program's name in PROGRAM_DIR, and stays its bare name. */
    Result run(const std::vector<std::string> &argv)
    {
        Child process(argv, dir_ / "out", dir_ / "err", std::string(PROGRAM_DIR) + "/" + argv[0]);
        Result r;
        r.status = process.wait();
        r.out = read_file(dir_ / "out");
        r.err = read_file(dir_ / "err");
        return r;
    }

    /* The example router and the documents given, into the store. */
    void load(const std::vector<json> &documents)
    {
        for (const fs::directory_entry &example : fs::directory_iterator(fs::path(SOURCE_DIR) / "examples"))
            if (example.path().extension() == ".json")
                documents_.push_back(example.path().string());
        for (std::size_t i = 0; i < documents.size(); ++i) {
            const fs::path file = dir_ / ("doc" + std::to_string(i) + ".json");
            std::ofstream(file) << documents[i].dump();
            documents_.push_back(file.string());
        }
        std::vector<std::string> argv = {"orvoctl", "load"};
        argv.insert(argv.end(), documents_.begin(), documents_.end());
        const Result loaded = run(argv);
        ASSERT_EQ(loaded.status, 0) << loaded.err;
    }

    /* te_control on the store, registered; with tick, growing the counters
     * of the documents loaded. */
    void start_te_control(const char *tick)
    {
        std::vector<std::string> argv = {std::string(PROGRAM_DIR) + "/te_control"};
        if (tick != nullptr) {
            argv.insert(argv.end(), {"--tick", tick});
            argv.insert(argv.end(), documents_.begin(), documents_.end());
        }
        te_control_ = std::make_unique<Child>(argv, dir_ / "te.out", dir_ / "te.err");
        const std::string pid = std::to_string(te_control_->pid()) + "\n";
        for (int i = 0; i < 3000 && read_file(dir_ / "run" / "te_control.pid") != pid; ++i)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(read_file(dir_ / "run" / "te_control.pid"), pid) << read_file(dir_ / "te.err");
    }
    void stop_te_control()
    {
        EXPECT_EQ(te_control_->stop(SIGTERM), 0);
        te_control_.reset();
    }

    json capture_json(const std::vector<std::string> &options = {})
    {
        std::vector<std::string> argv = {"te_capture", "--format", "json", "-o", (dir_ / "capture.json").string()};
        argv.insert(argv.end(), options.begin(), options.end());
        const Result r = run(argv);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        return json::parse(read_file(dir_ / "capture.json"));
    }

    fs::path dir_;
    std::vector<std::string> documents_;
    bool placed_library_ = false;
    std::unique_ptr<Child> te_control_;
};

/* Every command the capture runs on the example router and the odd keys,
 * in its order. */
std::vector<std::vector<std::string>> expected_commands()
{
    std::vector<std::vector<std::string>> argv;
    const std::vector<std::string> interfaces = {"Ethernet0/0/0/1", "Ethernet0/0/0/2.100", "Ethernet0/1/0/3",
                                                 "Ethernet0/1/0/4", "eth 9"};
    for (const char *code : {"1", "2", "3", "4"})
        argv.push_back({"ocni_te_show", code});
    for (const std::string &interface : interfaces)
        argv.push_back({"ocni_te_show", "5", "-i", interface});
    for (const char *tunnel :
         {"PE1-PE2-BULK", "PE1-PE2-GOLD", "PE1-PE3-SILVER", "PE1→PE4-VOICE", "it's a \"tunnel\" %s"})
        argv.push_back({"ocni_te_show", "6", "-n", tunnel});
    for (const char *srlg : {"-x", "CONDUIT-METRO-EAST", "DUCT-RIVER-CROSSING", "SUBSEA-CABLE-7"})
        argv.push_back({"ocni_te_show", "7", srlg});
    for (const char *group : {"--telemetry_ocni_global", "AVOID-SUBSEA", "BRONZE", "GOLD", "SILVER"})
        argv.push_back({"ocni_te_show", "8", group});
    for (const std::string &interface : interfaces) {
        argv.push_back({"ocni_te_show", "9", "-i", interface});
        if (interface != "eth 9")
            for (const char *priority : {"0", "1", "2", "3", "4", "5", "6", "7"})
                argv.push_back({"ocni_te_show", "9", "-i", interface, "-p", priority});
    }
    for (const char *code : {"1", "2", "3", "4"})
        argv.push_back({"ocni_rsvp_show", code});
    argv.push_back({"te_selfping_show", "1"});
    return argv;
}

/* On a still store, with te_control running and without: the commands the
 * capture chose, and for each what the program run alone gives. The
 * self-ping statistics tell the time since they were cleared, so that
 * command is compared when both ran within one second. */
TEST_F(Capture, EachCommandIsWhatItsProgramGives)
{
    load({odd_keys()});
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "te_control running" : "te_control not running");
        if (running)
            start_te_control(nullptr);
        const json doc = capture_json();
        std::vector<std::vector<std::string>> argv;
        for (const json &c : doc["commands"])
            argv.push_back(c["argv"].get<std::vector<std::string>>());
        ASSERT_EQ(argv, expected_commands());

        for (const json &c : doc["commands"]) {
            const auto words = c["argv"].get<std::vector<std::string>>();
            if (words[0] == "te_selfping_show")
                continue;
            SCOPED_TRACE(capture::command_line(words));
            const Result alone = run(words);
            EXPECT_EQ(c["status"], alone.status);
            EXPECT_EQ(c["stdout"], alone.out);
            EXPECT_EQ(c["stderr"], alone.err);
            if (words[0] == "ocni_te_show" && !running) {
                EXPECT_EQ(alone.status, 22);
            } else {
                EXPECT_EQ(alone.status, 0);
            }
        }
        for (int attempt = 0;; ++attempt) {
            const std::time_t before = std::time(nullptr);
            const json selfping = capture_json({"--commands", "te_selfping_show"})["commands"][0];
            const Result alone = run({"te_selfping_show", "1"});
            if (std::time(nullptr) != before && attempt < 5)
                continue;
            EXPECT_EQ(selfping["argv"], json({"te_selfping_show", "1"}));
            EXPECT_EQ(selfping["status"], alone.status);
            EXPECT_EQ(selfping["stdout"], alone.out);
            EXPECT_EQ(selfping["stderr"], alone.err);
            break;
        }
        if (running)
            stop_te_control();
    }
}

/* --list writes the command lines that a capture runs, each as a shell
 * reads it, and --codes every code that --commands takes. */
TEST_F(Capture, TheListIsWhatACaptureRuns)
{
    load({odd_keys()});
    const Result listed = run({"te_capture", "--list"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    std::string expected;
    for (const std::vector<std::string> &words : expected_commands())
        expected += capture::command_line(words) + "\n";
    EXPECT_EQ(listed.out, expected);

    const Result codes = run({"te_capture", "--codes"});
    ASSERT_EQ(codes.status, 0) << codes.err;
    EXPECT_EQ(codes.out, "ocni_te_show:1\nocni_te_show:2\nocni_te_show:3\nocni_te_show:4\nocni_te_show:5\n"
                         "ocni_te_show:6\nocni_te_show:7\nocni_te_show:8\nocni_te_show:9\nocni_rsvp_show:1\n"
                         "ocni_rsvp_show:2\nocni_rsvp_show:3\nocni_rsvp_show:4\nte_selfping_show:1\n");
}

/* One request after "--" is the document of that one command, equal to its
 * entry in a whole capture: one request of each form that the capture runs
 * (each program and code, with no key, a key, an outer and an inner key),
 * in JSON and in text. The self-ping statistics tell the time since they
 * were cleared: that request is compared when both ran within one second. */
TEST_F(Capture, OneRequestIsItsEntryOfACapture)
{
    load({odd_keys()});
    start_te_control(nullptr);
    const json whole = capture_json();
    const Result text_whole = run({"te_capture"});
    ASSERT_EQ(text_whole.status, 0) << text_whole.err;
    std::set<std::pair<std::string, std::size_t>> forms;
    for (const json &entry : whole["commands"]) {
        const auto words = entry["argv"].get<std::vector<std::string>>();
        if (!forms.insert({words[0] + " " + words[1], words.size()}).second)
            continue;
        SCOPED_TRACE(capture::command_line(words));
        std::vector<std::string> argv = {"--"};
        argv.insert(argv.end(), words.begin(), words.end());
        for (int attempt = 0;; ++attempt) {
            const std::time_t before = std::time(nullptr);
            const json one = capture_json(argv);
            const json again = words[0] == "te_selfping_show"
                                   ? capture_json({"--commands", "te_selfping_show"})["commands"][0]
                                   : entry;
            if (std::time(nullptr) != before && attempt < 5)
                continue;
            ASSERT_EQ(one["commands"].size(), 1u);
            EXPECT_EQ(one["commands"][0], again);
            break;
        }
        if (words[0] == "te_selfping_show")
            continue;
        std::vector<std::string> text_argv = {"te_capture", "--"};
        text_argv.insert(text_argv.end(), words.begin(), words.end());
        const Result text = run(text_argv);
        ASSERT_EQ(text.status, 0) << text.err;
        const std::string entry_text = text.out.substr(text.out.find("\n\n"));
        EXPECT_NE(text_whole.out.find(entry_text + "\n="), std::string::npos) << entry_text;
    }
    EXPECT_EQ(forms.size(), 15u);
    stop_te_control();
}

/* --keys keeps the keyed commands whose key matches, every inner key under
 * an outer one that does, and every command without a key. */
TEST_F(Capture, KeysChooseTheKeyedCommands)
{
    load({odd_keys()});
    const json doc = capture_json({"--keys", "Ethernet0/0/0/*", "--commands", "ocni_te_show,te_selfping_show"});
    std::vector<std::vector<std::string>> argv;
    for (const json &c : doc["commands"])
        argv.push_back(c["argv"].get<std::vector<std::string>>());
    std::vector<std::vector<std::string>> expected;
    for (const std::vector<std::string> &words : expected_commands())
        if (words[0] != "ocni_rsvp_show" &&
            (words.size() == 2 || (words[2] == "-i" && words[3].starts_with("Ethernet0/0/0/"))))
            expected.push_back(words);
    EXPECT_EQ(argv, expected);
    EXPECT_EQ(capture_json({"--keys", "PE1-PE2-?OLD", "--commands", "ocni_te_show:6"})["commands"].size(), 1u);
}

/* A request or a choice that cannot run is a usage error that says why. */
TEST_F(Capture, AWrongRequestIsAUsageError)
{
    load({});
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"te_capture", "--"}, "-- needs a request"},
        {{"te_capture", "--", "ls", "-l"}, "no show program \"ls\" after --"},
        {{"te_capture", "--keys", "x", "--", "ocni_te_show", "1"}, "--commands and --keys choose"},
        {{"te_capture", "--commands", "ocni_te_show", "--", "ocni_te_show", "1"}, "--commands and --keys choose"},
        {{"te_capture", "--keys"}, "--keys needs a value"},
        {{"te_capture", "diff", "old.json"}, "diff takes two captures: OLD NEW"},
        {{"te_capture", "diff", "--format", "xml", "a", "b"}, "diff --format: expected text or json, got \"xml\""},
        {{"te_capture", "diff", "-q", "a", "b"}, "unknown option \"-q\""},
        {{"te_capture", "diff", "-o", "x", "a", "b"}, "diff: -o is not for diff"},
        {{"te_capture", "diff", "/nonexistent/a", "/nonexistent/b"}, "/nonexistent/a: No such file or directory"},
    };
    for (const auto &[argv, message] : cases) {
        SCOPED_TRACE(capture::command_line(argv));
        const Result r = run(argv);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("te_capture: " + message), std::string::npos) << r.err;
    }
}

/* The text form shows what the JSON form holds, command for command. */
TEST_F(Capture, TextAndJsonFormsAgree)
{
    load({odd_keys()});
    start_te_control(nullptr);
    const json doc = capture_json({"--commands", "ocni_te_show,ocni_rsvp_show"});
    const Result text = run({"te_capture", "--commands", "ocni_te_show,ocni_rsvp_show"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");

    const fs::path expected = dir_ / "expected.txt";
    std::string error;
    const int fd = capture::open_output(expected, error);
    ASSERT_GE(fd, 0) << error;
    {
        capture::output out(fd);
        const std::unique_ptr<capture::document> form = capture::text_document(out);
        form->begin({doc["version"], doc["store"], doc["captured_at"]});
        for (const json &c : doc["commands"]) {
            const auto words = c["argv"].get<std::vector<std::string>>();
            form->command({find_show_program(words[0]), words});
            form->out(c["stdout"].get<std::string>());
            form->ended(c["status"].get<int>(), c["stderr"].get<std::string>());
        }
        form->end();
        ASSERT_TRUE(out.flush());
    }
    close(fd);
    // The two captures may fall in different seconds: the headings aside,
    // every byte is the same.
    const std::string want = read_file(expected);
    const auto body = [](const std::string &form) { return form.substr(form.find("\n\n")); };
    EXPECT_EQ(body(text.out), body(want));
    EXPECT_EQ(text.out.substr(0, text.out.find("captured at: ")), want.substr(0, want.find("captured at: ")));
}

/* A time stamp as the text shows it, in ctime's form. */
constexpr const char kDateText[] = R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d+)";

/* The words of a command's JSON value: its numbers, with each array's
 * length and indexes, and the alphanumeric words of its keys and texts. */
struct data_words {
    std::set<std::uint64_t> numbers;
    std::set<std::string> words;

    void add_words(const std::string &text)
    {
        for (const auto &word : test_patterns::all(text, "[0-9A-Za-z]+"))
            words.insert(word.groups[0]);
    }
    void add(const json &value)
    {
        if (value.is_number_unsigned()) {
            numbers.insert(value.get<std::uint64_t>());
        } else if (value.is_number_integer()) {
            numbers.insert(static_cast<std::uint64_t>(value.get<std::int64_t>()));
        } else if (value.is_string()) {
            const std::string text = value.get<std::string>();
            if (test_patterns::whole(text, "0x[0-9a-f]{1,8}"))
                numbers.insert(std::stoull(text, nullptr, 16));
            else if (test_patterns::whole(text, "-?[0-9]{1,19}")) /* a 64-bit number */
                numbers.insert(static_cast<std::uint64_t>(std::stoll(text)));
            add_words(text);
        } else if (value.is_array()) {
            for (std::size_t i = 0; i <= value.size(); ++i)
                numbers.insert(i);
            for (const json &element : value)
                add(element);
        } else if (value.is_object()) {
            for (const auto &[key, member] : value.items()) {
                add_words(key);
                add(member);
            }
        }
    }
};

/* The words of the text that hold a digit and that the JSON value lacks.
 * A date or a span of days and hours is a rendering of a number that is in
 * the value (a 64-bit one as a string of its digits), and 0xN a status in
 * hexadecimal; a number the text shows in
 * hexadecimal without 0x is in the value as itself. A "Keys (...): " line
 * lists keys of a list, which the value holds as its entries' key members
 * where the command shows the entries, and not otherwise. */
std::vector<std::string> numbers_missing(std::string text, const json &data)
{
    data_words in;
    in.add(data);
    text = test_patterns::replace(text, R"((^|\n)Keys \([^)]*\): [^\n]*)", "$1");
    text = test_patterns::replace(text, R"((\(\d+\), ).*)", "$1");
    text = test_patterns::replace(text, R"(\d+d \d\d:\d\d:\d\d)", "");
    text = test_patterns::replace(text, kDateText, "");
    std::string plain;
    std::size_t done = 0;
    for (const auto &status : test_patterns::all(text, "0x([0-9a-f]+)")) {
        plain += text.substr(done, status.position - done);
        plain += std::to_string(std::stoull(status.groups[1], nullptr, 16));
        done = status.position + status.length;
    }
    plain += text.substr(done);

    /* Whether the word is a number in base that the value holds. */
    const auto in_base = [&](const std::string &found, int base) {
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(found.data(), found.data() + found.size(), value, base);
        return error == std::errc() && end == found.data() + found.size() && in.numbers.contains(value);
    };
    std::vector<std::string> missing;
    for (const auto &word : test_patterns::all(plain, "[0-9A-Za-z]+")) {
        const std::string &found = word.groups[0];
        if (found.find_first_of("0123456789") == std::string::npos || in.words.contains(found))
            continue;
        if (in_base(found, 10) || in_base(found, 16))
            continue;
        missing.push_back(found);
    }
    return missing;
}

/* Each number that a command's text shows is in its JSON value or its
 * failures. */
TEST_F(Capture, TheJsonHoldsEveryNumberOfTheText)
{
    load({odd_keys()});
    start_te_control(nullptr);
    const json doc = capture_json();
    for (const json &c : doc["commands"]) {
        SCOPED_TRACE(capture::command_line(c["argv"].get<std::vector<std::string>>()));
        EXPECT_FALSE(c["data"].is_null());
        EXPECT_EQ(numbers_missing(c["stdout"].get<std::string>() + c["stderr"].get<std::string>(),
                                  {{"data", c["data"]}, {"failures", c["failures"]}}),
                  std::vector<std::string>{});
    }
    stop_te_control();
}

/* The data's shape, the JSON encoding of YANG data, learnt from value at
 * path (its JSON Pointer, "[]" in place of the index of an array's
 * element). */
struct data_shape {
    /* Each list of the models the commands show, by its name, and its key. */
    const std::map<std::string, std::string> list_keys = {
        {"interface", "interface-id"},
        {"tunnel", "name"},
        {"srlg", "name"},
        {"members-list", "from-address"},
        {"admin-group", "admin-group-name"},
        {"named-explicit-path", "name"},
        {"explicit-route-object", "index"},
        {"record-route-object", "index"},
        {"p2p-primary-path", "name"},
        {"bandwidth-reservation", "priority"},
        {"session", "local-index"},
        {"neighbor", "address"},
    };
    /* The leaf-lists, arrays of values; no other array of values is data. */
    const std::set<std::string> leaf_lists = {"srlg-membership", "admin-group",   "up-thresholds",
                                              "down-thresholds", "exclude-group", "include-any-group"};
    std::map<std::string, std::set<std::string>> types; /* path -> the JSON types seen there */
    std::vector<std::string> faults;

    void learn(const json &value, const std::string &path, const std::string &name)
    {
        types[path].insert(value.type_name());
        if (value.is_null())
            faults.push_back(path + ": null, where a member that is not set is left out");
        if (value.is_number_integer() &&
            (value.get<std::int64_t>() < INT32_MIN || value.get<std::int64_t>() > UINT32_MAX))
            faults.push_back(path + ": " + value.dump() + " is a number past 32 bits");
        if (value.is_string() && (test_patterns::first(value.get<std::string>(), kDateText) ||
                                  test_patterns::first(value.get<std::string>(), R"(\d+d \d\d:\d\d:\d\d)")))
            faults.push_back(path + ": " + value.dump() + " is a time as text");
        if ((name.ends_with("-time") || name.ends_with("-since")) && value.is_string() &&
            !test_patterns::whole(value.get<std::string>(), "[0-9]+"))
            faults.push_back(path + ": " + value.dump() + " is a time that is not its record's number");
        if (value.is_object()) {
            for (const auto &[key, member] : value.items())
                learn(member, path + "/" + key, key);
        } else if (value.is_array()) {
            const auto list = list_keys.find(name);
            std::set<std::string> keys;
            for (const json &element : value) {
                if (element.is_object() && list == list_keys.end())
                    faults.push_back(path + ": " + element.dump().substr(0, 80) + " in no list of the models");
                if (!element.is_structured() && leaf_lists.count(name) == 0)
                    faults.push_back(path + ": " + element.dump() + " in no leaf-list of the models");
                if (element.is_object() && list != list_keys.end()) {
                    const json key = element.value(list->second, json());
                    if (!key.is_string() && !key.is_number())
                        faults.push_back(path + ": an entry without its key " + list->second);
                    else if (!keys.insert(key.dump()).second)
                        faults.push_back(path + ": the key " + key.dump() + " twice");
                }
                learn(element, path + "[]", name);
            }
        }
    }
};

/* Every command's data of the example router is in the JSON encoding of
 * YANG data: each list an array of entries, each entry holding its key;
 * each member of one JSON type in every command; no null; no number past
 * 32 bits (a 64-bit one is a string); a time as its record's number, never
 * as a text. */
TEST_F(Capture, TheDataHasOneShape)
{
    load({});
    start_te_control(nullptr);
    const json doc = capture_json();
    stop_te_control();
    data_shape shape;
    for (const json &c : doc["commands"]) {
        SCOPED_TRACE(capture::command_line(c["argv"].get<std::vector<std::string>>()));
        EXPECT_EQ(c["failures"], json::array());
        ASSERT_TRUE(c["data"].is_object());
        shape.learn(c["data"], "", "");
    }
    EXPECT_EQ(shape.faults, std::vector<std::string>{});
    for (const auto &[path, types] : shape.types)
        EXPECT_EQ(types.size(), 1u) << path << " is of " << testing::PrintToString(types);
    for (const char *list : {"/signaling-protocols/rsvp-te/interface-attributes/interface",
                             "/te-interface-attributes/interface", "/lsps/constrained-path/tunnels/tunnel",
                             "/te-global-attributes/srlgs/srlg", "/te-global-attributes/mpls-admin-groups/admin-group"})
        EXPECT_EQ(shape.types[list], std::set<std::string>{"array"}) << list << ", shown one entry at a time";
}

/* Whether value holds, at any depth, an object of a failure's members. */
bool holds_failure(const json &value)
{
    if (value.is_object() && (value.contains("message") || value.contains("text")) && value.contains("status"))
        return true;
    if (value.is_structured())
        for (const json &member : value)
            if (holds_failure(member))
                return true;
    return false;
}

/* Failures stand apart from the data: each entry's "failures", each with
 * its status in hexadecimal, and the count of entries that have any. While
 * te_control does not run, each ocni_te_show entry has the exit status and
 * the program's message as its one failure, with the run's status. */
TEST_F(Capture, FailuresStandApartFromTheData)
{
    load({odd_keys()});
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "te_control running" : "te_control not running");
        if (running)
            start_te_control(nullptr);
        const json doc = capture_json();
        int with_failures = 0;
        for (const json &c : doc["commands"]) {
            SCOPED_TRACE(capture::command_line(c["argv"].get<std::vector<std::string>>()));
            EXPECT_FALSE(holds_failure(c["data"])) << c["data"].dump();
            ASSERT_TRUE(c["failures"].is_array());
            for (const json &f : c["failures"]) {
                EXPECT_EQ(f.size(), 3u);
                EXPECT_TRUE(f["path"].is_string());
                EXPECT_TRUE(test_patterns::whole(f["status"].get<std::string>(), "0x[0-9a-f]+"));
                EXPECT_NE(c["stdout"].get<std::string>() + c["stderr"].get<std::string>(), "");
            }
            with_failures += c["failures"].empty() ? 0 : 1;
            if (c["argv"][0] == "ocni_te_show" && !running) {
                EXPECT_EQ(c["status"], 22);
                ASSERT_EQ(c["failures"].size(), 1u);
                EXPECT_EQ(c["failures"][0]["path"], "");
                EXPECT_EQ(c["failures"][0]["status"], "0x16");
                EXPECT_EQ(c["failures"][0]["text"].get<std::string>() + "\n", c["stdout"]);
            }
        }
        EXPECT_GT(with_failures, 0);
        EXPECT_EQ(doc["entries_with_failures"], with_failures);
        if (running)
            stop_te_control();
    }
}

/* The JSON Pointer of the member that a diff's path names in value: a
 * list's entry is named after the list by its key members, each
 * "[name=value]" with a backslash before a "\\" or "]" of the value. Empty
 * when the path names nothing in value. */
std::string pointer_of(const json &value, const std::string &path)
{
    std::string pointer;
    const json *at = &value;
    std::size_t i = 0;
    while (i < path.size()) {
        if (path[i] != '/')
            return "";
        std::string token;
        for (++i; i < path.size() && path[i] != '/' && path[i] != '['; ++i)
            token += path[i];
        const std::string name = test_patterns::replace(test_patterns::replace(token, "~1", "/"), "~0", "~");
        if (at->is_array() && !name.empty() && std::all_of(name.begin(), name.end(), ::isdigit) &&
            std::stoul(name) < at->size()) {
            at = &(*at)[std::stoul(name)];
        } else if (at->is_object() && at->contains(name)) {
            at = &(*at)[name];
        } else {
            return "";
        }
        pointer += "/" + token;
        std::map<std::string, std::string> keys;
        while (i < path.size() && path[i] == '[') {
            std::string member, text;
            for (++i; i < path.size() && path[i] != '='; ++i)
                member += path[i];
            for (++i; i < path.size() && path[i] != ']'; ++i)
                text += path[i] == '\\' ? path[++i] : path[i];
            ++i;
            keys[member] = text;
        }
        if (keys.empty())
            continue;
        if (!at->is_array())
            return "";
        std::size_t found = at->size();
        for (std::size_t e = 0; e < at->size(); ++e) {
            bool all = true;
            for (const auto &[member, text] : keys) {
                const json &v = (*at)[e].value(member, json());
                all = all && (v.is_string() ? v.get<std::string>() : v.dump()) == text;
            }
            if (all)
                found = e;
        }
        if (found == at->size())
            return "";
        at = &(*at)[found];
        pointer += "/" + std::to_string(found);
    }
    return pointer;
}

/* A counter: a number, or a 64-bit one as a string of its digits. */
std::optional<std::uint64_t> counter_value(const json &value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_string() && test_patterns::whole(value.get<std::string>(), "[0-9]+"))
        return std::stoull(value.get<std::string>());
    return std::nullopt;
}

/* te_capture diff on two captures of a router whose counters te_control
 * grows: every member that differs between the two (nlohmann's flattening
 * of each entry's status, data and failures) is named once, by command and
 * path, the path naming the members in a list by their key; a number that
 * grew with its delta, in its member's JSON type, and its rate over the
 * seconds between them; nothing that did not move is named. A capture
 * against itself has no change, and a file that is no capture is trouble. */
TEST_F(Capture, TheDiffNamesEveryCounterThatMoved)
{
    load({});
    start_te_control("0.05");
    const json before = capture_json({"--commands", "ocni_rsvp_show,te_selfping_show"});
    fs::copy_file(dir_ / "capture.json", dir_ / "old.json");
    std::this_thread::sleep_for(1500ms);
    const json after = capture_json({"--commands", "ocni_rsvp_show,te_selfping_show"});
    stop_te_control();

    const Result diff =
        run({"te_capture", "diff", "--format", "json", (dir_ / "old.json").string(), (dir_ / "capture.json").string()});
    ASSERT_EQ(diff.status, 1) << diff.err;
    const json changes = json::parse(diff.out)["changes"];
    const double seconds = json::parse(diff.out)["seconds"];
    EXPECT_GE(seconds, 1.0);

    std::map<std::string, json> expected; /* "command line pointer" -> {old, new} */
    std::map<std::string, json> entries;  /* command line -> the new entry */
    ASSERT_EQ(before["commands"].size(), after["commands"].size());
    for (std::size_t i = 0; i < before["commands"].size(); ++i) {
        const json &a = before["commands"][i];
        const json &b = after["commands"][i];
        ASSERT_EQ(a["argv"], b["argv"]);
        const std::string line = capture::command_line(a["argv"].get<std::vector<std::string>>());
        entries[line] = json{{"status", b["status"]}, {"data", b["data"]}, {"failures", b["failures"]}};
        const json flat_a = json{{"status", a["status"]}, {"data", a["data"]}, {"failures", a["failures"]}}.flatten();
        const json flat_b = entries[line].flatten();
        for (const auto &[path, value] : flat_a.items())
            if (flat_b.value(path, json()) != value)
                expected[line + " " + path] = {value, flat_b.value(path, json())};
        for (const auto &[path, value] : flat_b.items())
            if (!flat_a.contains(path))
                expected[line + " " + path] = {json(), value};
    }
    std::size_t counters = 0;
    std::map<std::string, json> named;
    for (const json &c : changes) {
        ASSERT_EQ(c["change"], "changed") << c.dump();
        std::vector<std::string> argv = {c["program"], c["command"]};
        for (const json &word : c["key"])
            argv.push_back(word);
        const std::string line = capture::command_line(argv);
        const std::string path = c["path"];
        const std::string pointer = pointer_of(entries[line], path);
        EXPECT_NE(pointer, "") << path << " names no member of " << line;
        const std::string name = line + " " + pointer;
        EXPECT_TRUE(named.emplace(name, json{c["old"], c["new"]}).second) << name << " named twice";
        const auto old_count = counter_value(c["old"]);
        const auto new_count = counter_value(c["new"]);
        if (old_count && new_count && *new_count > *old_count) {
            ++counters;
            EXPECT_EQ(c["delta"], c["new"].is_string() ? json(std::to_string(*new_count - *old_count))
                                                       : json(*new_count - *old_count))
                << path;
            EXPECT_NEAR(c["rate"].get<double>(), static_cast<double>(*new_count - *old_count) / seconds, 1e-9) << path;
        } else {
            EXPECT_FALSE(c.contains("delta")) << path;
        }
    }
    EXPECT_EQ(named, expected);
    EXPECT_GT(counters, 10u) << "the RSVP message counters of each interface moved";
    const std::string moved = "/data/signaling-protocols/rsvp-te/interface-attributes/"
                              "interface[interface-id=Ethernet0/0/0/1]/state/counters/in-path-messages";
    EXPECT_EQ(std::count_if(changes.begin(), changes.end(),
                            [&](const json &c) { return c["command"] == "2" && c["path"] == moved; }),
              1)
        << diff.out.substr(0, 2000);

    const Result text = run({"te_capture", "diff", (dir_ / "old.json").string(), (dir_ / "capture.json").string()});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.out.begin(), text.out.end(), '\n')), changes.size());
    EXPECT_NE(text.out.find("~ ocni_rsvp_show 2  " + moved + ": \""), std::string::npos) << text.out.substr(0, 2000);

    const Result same = run({"te_capture", "diff", (dir_ / "old.json").string(), (dir_ / "old.json").string()});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "");
    std::ofstream(dir_ / "bad.json") << "{\"commands\": [";
    const Result bad = run({"te_capture", "diff", (dir_ / "old.json").string(), (dir_ / "bad.json").string()});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("te_capture: " + (dir_ / "bad.json").string() + ": not JSON"), std::string::npos) << bad.err;
}

/* A list's entries are matched by their keys, not their places: an entry
 * added before the others is one entry added, and a counter of an entry
 * that moved down is named by its key. Entries without keys of their own
 * (a leaf-list, entries with the same key) are compared by place. */
TEST_F(Capture, TheDiffMatchesListEntriesByKey)
{
    const auto capture_of = [](const json &interfaces, const json &values) {
        return json{{"captured_at", "2026-12-01T08:00:00Z"},
                    {"commands",
                     {{{"argv", {"ocni_rsvp_show", "2"}},
                       {"status", 0},
                       {"data", {{"interface", interfaces}, {"values", values}}},
                       {"failures", json::array()}}}}};
    };
    const json eth1 = {{"interface-id", "eth1"}, {"state", {{"in", "5"}}}};
    const json odd = {{"interface-id", "a]b\\c"}, {"state", {{"in", "1"}}}};
    const json old_doc = capture_of({eth1, odd}, {1, 2});
    json grown = eth1;
    grown["state"]["in"] = "8";
    const json added = {{"interface-id", "eth0"}, {"state", {{"in", "0"}}}};
    const json new_doc = capture_of({added, grown, odd}, {2, 1});
    std::ofstream(dir_ / "a.json") << old_doc.dump();
    std::ofstream(dir_ / "b.json") << new_doc.dump();

    const Result diff = run({"te_capture", "diff", (dir_ / "a.json").string(), (dir_ / "b.json").string()});
    EXPECT_EQ(diff.status, 1) << diff.err;
    EXPECT_EQ(diff.out, "~ ocni_rsvp_show 2  /data/interface[interface-id=eth1]/state/in: \"5\" -> \"8\" (+3)\n"
                        "~ ocni_rsvp_show 2  /data/interface[interface-id=eth0]/interface-id: (none) -> \"eth0\"\n"
                        "~ ocni_rsvp_show 2  /data/interface[interface-id=eth0]/state/in: (none) -> \"0\"\n"
                        "~ ocni_rsvp_show 2  /data/values/0: 1 -> 2 (+1)\n"
                        "~ ocni_rsvp_show 2  /data/values/1: 2 -> 1\n");
    EXPECT_EQ(pointer_of(new_doc["commands"][0], "/data/interface[interface-id=a\\]b\\\\c]/state/in"),
              "/data/interface/2/state/in");
}

/* A document that cannot be written all is a failure, named with its cause. */
TEST_F(Capture, AFailedWriteIsAFailure)
{
    load({});
    Child process({std::string(PROGRAM_DIR) + "/te_capture"}, "/dev/full", dir_ / "err");
    EXPECT_EQ(process.wait(), 1);
    EXPECT_EQ(read_file(dir_ / "err"), "te_capture: cannot write standard output: No space left on device\n");
}

std::vector<std::uint64_t> numbers_after(const std::string &text, const std::string &label)
{
    std::vector<std::uint64_t> found;
    for (const auto &number : test_patterns::all(text, label + "(\\d+)"))
        found.push_back(std::stoull(number.groups[1]));
    return found;
}

/* Sessions enough that ocni_rsvp_show 3 takes many of te_control's ticks;
 * the sanitizers slow the programs down about fourfold. */
#ifdef ORVO_TEST_UNDER_SANITIZERS
constexpr int kTickedSessions = 500;
#else
constexpr int kTickedSessions = 2000;
#endif

/* te_control grows, in each tick's one transaction, the RSVP message
 * counters of every interface by 3 and the global ones by their sum, and
 * the self-ping operations by 1. In one moment the global counter is the
 * sum of the interfaces', and each grew by three times the operations,
 * although ocni_rsvp_show 3 ran for many ticks between them. Run one
 * process after another, the same commands see different moments. */
TEST_F(Capture, WhileTeControlTicksTheCaptureIsOneMoment)
{
    load({many_sessions(kTickedSessions)});
    const std::string in_path = "counters->in_path_messages: ";
    const std::uint64_t eth1_before = numbers_after(run({"ocni_rsvp_show", "2"}).out, in_path).at(0);
    const std::uint64_t started_before = numbers_after(run({"te_selfping_show", "1"}).out, "Started ").at(0);

    start_te_control("0.002");
    const auto ticks_seen = [&](const std::string &interfaces, const std::string &selfping) {
        const std::uint64_t eth1 = numbers_after(interfaces, in_path).at(0);
        const std::uint64_t started = numbers_after(selfping, "Started ").at(0);
        EXPECT_EQ((eth1 - eth1_before) % 3, 0u);
        return std::pair{(eth1 - eth1_before) / 3, started - started_before};
    };

    const Result interfaces = run({"ocni_rsvp_show", "2"});
    run({"ocni_rsvp_show", "3"});
    const Result selfping = run({"te_selfping_show", "1"});
    const auto [alone_rsvp, alone_selfping] = ticks_seen(interfaces.out, selfping.out);
    EXPECT_LT(alone_rsvp, alone_selfping) << "the processes one after another saw one moment";

    const json doc = capture_json({"--commands", "ocni_rsvp_show,te_selfping_show"});
    ASSERT_EQ(doc["commands"].size(), 5u);
    const std::string global = doc["commands"][0]["stdout"];
    const std::string each = doc["commands"][1]["stdout"];
    const auto [rsvp, operations] = ticks_seen(each, doc["commands"][4]["stdout"]);
    EXPECT_GT(rsvp, 0u);
    EXPECT_EQ(rsvp, operations);
    std::uint64_t sum = 0;
    for (const std::uint64_t count : numbers_after(each, in_path))
        sum += count;
    EXPECT_EQ(numbers_after(global, in_path), std::vector<std::uint64_t>{sum});
    stop_te_control();
}

} // namespace
