/*
 * test_orvoctl.cpp - orvoctl as an engineer runs it, against a store of its
 * own: load refusing bad and hostile documents without writing anything,
 * and leaving all or nothing when killed, load then get for every bag, dump
 * loading back to the same items, secrets, ls, rm, keys that hold "/",
 * upgrade (also killed at any moment), strerror and bags.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "bag_catalogue.h"
#include "bagjson.h"
#include "orvo.h"
#include "test_bag_values.h"
#include "test_child.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using bagjson::Json;

/* The items of the documents that a load or an upgrade is killed in the
 * middle of: enough for either to take a while, killed at tenths of that
 * while. Under the sanitizers orvoctl runs about ten times slower, and a
 * quarter of them takes it longer than all of them take without. */
#ifdef ORVO_TEST_UNDER_SANITIZERS
constexpr int kKilledItems = 10000;
#else
// LoadKilledAtAnyMomentLeavesAllOrNothing and UpgradeKilledAtAnyMomentLeavesTheOldStoreOrTheNew
// both take their item count from here and both want at least 5 real kills out of 13 steps. Too
// small a count lets orvoctl finish before the kills land, and those tests then fail on that
// bound.
constexpr int kKilledItems = 40000;
#endif

// What one orvoctl run left behind. The status stays -1 unless the process exited by itself, so a
// crash matches none of the exit statuses (0, 1, 2) that the tests expect.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

using test_files::read_file;

// Replaces the whole file. The stream is a temporary, flushed and closed at the end of the
// statement, so an orvoctl started on the next line reads the complete text.
void write_file(const fs::path &file, const std::string &text)
{
    std::ofstream(file, std::ios::binary) << text;
}

std::string hex_of(const std::string &bytes)
{
    // Two lower-case digits for each byte, high half first: the byte 0xe9 gives "e9". The loop
    // variable is unsigned, since a negative char shifted right would index before the table.
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0xf];
    }
    return out;
}

/* A te_global item as docs/bag-format.md lays it out, with the given text bytes. */
std::string global_item(const std::string &text)
{
    // The name is 27 bytes long and its length goes into one byte. With the text "x" the item is 5
    // + 1 + 27 + 1 + 4 + 1 = 39 bytes. The tests that keep only the first 30 bytes therefore cut
    // inside the name, after 24 of its characters.
    const std::string name = "overlay_ocni_mpls_te_global";
    std::string item = "OBAG\x01";
    item += static_cast<char>(name.size());
    item += name;
    item += '\x01';
    // The text length in four bytes, lowest first: a text of 4 bytes gives 04 00 00 00. The cast
    // keeps just the low byte of each shifted value.
    for (int i = 0; i < 4; ++i)
        item += static_cast<char>(text.size() >> (8 * i));
    return item + text;
}

// Gives each test a folder of its own with a store path inside it, and runs the real orvoctl
// binary against that store. SetUp makes no store file: the first load does, so a test may also
// look at what happens while there is none.
class Orvoctl : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/test_orvoctl.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        // The store has a folder to itself, apart from the documents and the captured output in
        // dir_. Tests can then list or empty the store's folder without meeting or losing those
        // files.
        fs::create_directory(dir_ / "store");
        store_ = dir_ / "store" / "orvo.db";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes a document into the test's folder and gives its path. A name used again replaces the
    // earlier document, which the loops over cases rely on for "bad.json" and the like.
    fs::path file(const std::string &name, const std::string &text)
    {
        write_file(dir_ / name, text);
        return dir_ / name;
    }

    /* Runs orvoctl with the store, no failpoints, and input on standard input. */
    Result run(const std::vector<std::string> &args, const fs::path &store, const std::string &input = "")
    {
        // Files stand in for pipes, so orvoctl cannot block on output that no one reads yet,
        // however large a dump is. Each run reuses the same three names: a Result holds copies,
        // and two runs of one fixture must not overlap.
        const fs::path in = dir_ / "stdin", out = dir_ / "stdout", err = dir_ / "stderr";
        write_file(in, input);
        const pid_t pid = fork();
        if (pid == 0) {
            // The order of the array is the order of descriptors 0, 1 and 2, which the dup2 loop
            // depends on. O_TRUNC drops the output of the run before; without it a shorter output
            // would keep the tail of a longer one.
            const int fds[] = {open(in.c_str(), O_RDONLY), open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                               open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
            for (int i = 0; i < 3; ++i)
                dup2(fds[i], i);
            // Set after the fork, so the environment of the test process stays as it is and a run
            // against another store does not affect the next one.
            setenv("ORVO_STORE", store.c_str(), 1);
            unsetenv("ORVO_FAILPOINTS");
            if (file_size_limit_ != RLIM_INFINITY) {
                const rlimit limit{file_size_limit_, file_size_limit_};
                // An ignored signal stays ignored across execv. Without this the kernel would end
                // orvoctl with SIGXFSZ at the limit; with it the write fails with an error that
                // orvoctl has to report.
                signal(SIGXFSZ, SIG_IGN);
                // Applied in the child alone, so the test process can still write large documents.
                // It holds for whatever file orvoctl writes, its captured output included.
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            // execv wants pointers to non-const char but does not change the strings. The pointers
            // lead into args, which lives until the exec, and the list must end with a null
            // pointer.
            std::vector<char *> argv{const_cast<char *>(ORVOCTL)};
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(ORVOCTL, argv.data());
            // Reached when execv fails, and 127 is no status that a test expects. _exit leaves out
            // the exit handlers and buffered output that the child copied from the test process.
            _exit(127);
        }
        Result r;
        int wait_status = 0;
        waitpid(pid, &wait_status, 0);
        // A run ended by a signal has no exit status and gives -1, so a crash cannot pass for a
        // refusal with status 1.
        r.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
        r.out = read_file(out);
        r.err = read_file(err);
        return r;
    }
    Result run(const std::vector<std::string> &args) { return run(args, store_); }

    /* The time of a whole orvoctl run, for spreading kills over it: the
     * shorter of two runs, so that a first run slowed by a cold cache or a
     * busy machine does not place most kills after the run has ended.
     * prepare (untimed) makes each run start from the same state and gives
     * its store. */
    void run_time(const std::vector<std::string> &args, const std::function<fs::path()> &prepare,
                  std::chrono::steady_clock::duration *shortest)
    {
        *shortest = std::chrono::steady_clock::duration::max();
        // The result goes out through a pointer because ASSERT_EQ needs a function returning void.
        // Callers wrap the call in ASSERT_NO_FATAL_FAILURE, or a failed run would leave them with
        // a time that means nothing.
        for (int round = 0; round < 2; ++round) {
            const fs::path store = prepare();
            const auto started = std::chrono::steady_clock::now();
            const Result r = run(args, store);
            *shortest = std::min(*shortest, std::chrono::steady_clock::now() - started);
            ASSERT_EQ(r.status, 0) << r.err;
        }
    }

    /* orvoctl with args on the store, its standard output on /dev/null,
     * killed with SIGKILL after delay: its exit status, 128 + SIGKILL when
     * the kill ended it. */
    int killed_after(std::chrono::steady_clock::duration delay, const std::vector<std::string> &args)
    {
        // Unlike run(), this sets the variable in the test process, where it stays afterwards.
        // Later runs are not affected, as run() sets its own value in its child.
        setenv("ORVO_STORE", store_.c_str(), 1);
        std::vector<std::string> argv{ORVOCTL};
        argv.insert(argv.end(), args.begin(), args.end());
        test_child::Child child(argv, "/dev/null", dir_ / "killed.err");
        // The clock starts once the child object exists. A delay of zero kills the process at
        // once; a delay longer than the run finds it ended, and the status is then its own.
        std::this_thread::sleep_for(delay);
        return child.stop(SIGKILL);
    }

    fs::path dir_;
    fs::path store_;
    /* The largest file that run() lets orvoctl write. */
    rlim_t file_size_limit_ = RLIM_INFINITY;
};

// Loads a good file and then a bad one in one command. The refusal must name the bad file, the
// index and the path, and the dump must not change, which shows that a load commits its files
// together or not at all.
TEST_F(Orvoctl, LoadRefusesABadItemAnywhereAndWritesNothing)
{
    // The store starts with one item so that comparing dumps shows a lost item as well as an added
    // one.
    ASSERT_EQ(run({"load", file("base.json", R"({"items": [{"path": "/t/a", "type": 3, "hex": "01"}]})")}).status, 0);
    const std::string before = run({"dump"}).out;
    /* A good document before the bad one: its items are not written either. */
    const fs::path good = file("good.json", R"({"items": [{"path": "/t/new", "type": 3, "hex": "02"}]})");

    // Each item text is valid JSON by itself and goes in as items[1], behind a good /t/fine. That
    // good item must not be written either.
    struct Case {
        const char *what;
        const char *item;
        const char *error;
    };
    const Case cases[] = {
        {"unknown bag", R"({"path": "/t/x__bag_nosuch", "value": {}})", "unknown bag \"nosuch\""},
        {"unknown member", R"({"path": "/t/x__bag_overlay_ocni_mpls_te_global", "value": {"State": {"Foo": 1}}})",
         "unknown member State.Foo"},
        {"wrong type",
         R"({"path": "/t/x__bag_overlay_ocni_mpls_te_te_lsp_timers", "value": {"State": {"InstallDelay": "5"}}})",
         "State.InstallDelay: expected an integer from 0 to 65535, got a text"},
        {"out-of-range number",
         R"({"path": "/t/x__bag_overlay_ocni_mpls_te_te_lsp_timers", "value": {"State": {"InstallDelay": 65536}}})",
         "State.InstallDelay: 65536 is out of range (0 to 65535)"},
        {"bad hex", R"({"path": "/t/x", "type": 3, "hex": "0g"})", "hex:"},
        {"no bag", R"({"path": "/t/x", "value": {}})", "no bag"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path bad =
            file("bad.json", std::string(R"({"items": [{"path": "/t/fine", "type": 1, "hex": ""}, )") + c.item + "]}");
        const Result r = run({"load", good.string(), bad.string()});
        EXPECT_EQ(r.status, 1);
        // The expected path is read from the case's own item, so the prefix below needs no second
        // copy of it.
        const std::string path = Json::parse(c.item)["path"];
        // rfind with position 0 looks at the start of the text alone, which makes this a prefix
        // test. The cause after the prefix is looked for separately, since some cases give just a
        // part of it.
        EXPECT_EQ(r.err.rfind("orvoctl: " + bad.string() + ": items[1] (" + path + "): ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(run({"dump"}).out, before);
    }

    // A document cut off in the middle fails in the parser and not at an item. The good file
    // before it must stay unwritten all the same.
    const Result r = run({"load", good.string(), file("broken.json", R"({"items": [)").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find((dir_ / "broken.json").string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("JSON"), std::string::npos) << r.err;
    EXPECT_EQ(run({"dump"}).out, before);
}

/* Documents made to hurt: each is refused with a clear message, no crash, and nothing written. */
TEST_F(Orvoctl, LoadRefusesHostileDocumentsAndWritesNothing)
{
    ASSERT_EQ(run({"load", file("base.json", R"({"items": [{"path": "/t/a", "type": 3, "hex": "01"}]})")}).status, 0);
    const std::string before = run({"dump"}).out;
    // 200000 levels, far past the limit of 256. The first case meets them before the item's path
    // is known and is refused for its depth; the second has them as the value of "hex" and is
    // refused because that is no text.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    struct Case {
        const char *what;
        std::string document;
        const char *error;
    };
    const Case cases[] = {
        {"deep value before its path", R"({"items": [{"value": )" + deep + "}]}",
         "bad.json: items[0]: nested deeper than 256 levels (line 1, column 12)"},
        {"deep value", R"({"items": [{"path": "/t/x", "type": 1, "hex": )" + deep + "}]}",
         "hex: expected a text of hexadecimal digits"},
        {"NUL in a path", R"({"items": [{"path": "/t/x\u0000y", "type": 1, "hex": ""}]})",
         "items[0]: path: holds the control character U+0000 at byte 4 (line 1, column 12)"},
        {"newline in a path", R"({"items": [{"path": "/t/x\ny", "type": 1, "hex": ""}]})", "U+000a at byte 4"},
        {"DEL in a path", R"({"items": [{"path": "/t/x\u007f", "type": 1, "hex": ""}]})", "U+007f"},
        {"C1 control in a path", R"({"items": [{"path": "/t/\u0085", "type": 1, "hex": ""}]})", "U+0085"},
        {"control in a list", R"({"items": [], "lists": ["/t/\u0001/"]})", "lists[0]: path: holds the control"},
        {"control in the root", R"({"root": "/t/\u0002", "items": []})", "root: holds the control"},
        {"masked secret",
         R"({"items": [{"path": "/t/i__bag_overlay_ocni_mpls_rsvp_interface",
                        "value": {"Authentication": {"State": {"AuthenticationKey": "********"}}}}]})",
         "Authentication.State.AuthenticationKey: \"********\" is the mask"},
        {"masked bytes", R"({"items": [{"path": "/t/cut", "type": 7, "hex": "********"}]})",
         "dump with --show-secrets"},
        {"an item too long",
         R"({"items": [{"path": "/t/x", "type": 1, "hex": ")" + std::string(17 << 20, '0') + "\"}]}",
         "items[0] (/t/x): longer than 16 MiB of text (line 1, column 12)"},
        {"blank text between items",
         "{\"items\": [{\"path\": \"/t/x\", \"type\": 1, \"hex\": \"\"},\n" + std::string(17 << 20, ' ') + "]}",
         "bad.json: more than 16 MiB of text after items[0] (line 2, column 16777215)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = run({"load", file("bad.json", c.document).string()});
        EXPECT_EQ(r.status, 1);
        // The message is cut to 300 characters when a check fails, as the documents here run to
        // many megabytes and a message could quote them.
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err.substr(0, 300);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(run({"dump"}).out, before);
    }
}

TEST_F(Orvoctl, LoadMessagesGiveTheLineAndColumn)
{
    const Result item = run({"load", file("item.json", "{\"items\": [\n"
                                                       "  {\"path\": \"/t/a\", \"type\": 1, \"hex\": \"\"},\n"
                                                       "  {\"path\": \"/t/b\", \"type\": 1, \"hex\": \"x\"}\n"
                                                       "]}\n")
                                         .string()});
    EXPECT_EQ(item.err, "orvoctl: " + (dir_ / "item.json").string() +
                            ": items[1] (/t/b): hex: an odd number of digits (line 3, column 3)\n");

    /* The parser's own words, without its prefix, after the item it stopped in. */
    const Result syntax = run({"load", file("syntax.json", "{\"items\": [\n  {\"path\": }\n]}").string()});
    EXPECT_EQ(syntax.err,
              "orvoctl: " + (dir_ / "syntax.json").string() +
                  ": items[0]: not a JSON document: syntax error while parsing value - unexpected '}'; expected "
                  "'[', '{', or a literal (line 2, column 12)\n");
}

/*
 * Documents that leave open what they mean: one item path given twice (in a
 * file, across the files of a load, as a text and as its elements), a
 * document member given twice, an unknown one. Each is refused with the
 * files, item indexes and lines, and nothing is written.
 */
TEST_F(Orvoctl, LoadRefusesDocumentsThatSayTwoThings)
{
    ASSERT_EQ(run({"load", file("base.json", R"({"items": [{"path": "/t/a", "type": 3, "hex": "01"}]})")}).status, 0);
    const std::string before = run({"dump"}).out;
    // a.json is written once and serves as the earlier file; b.json is replaced by each case that
    // brings a document. The error texts are built from these paths, so both must be set before
    // the cases.
    const std::string a = (dir_ / "a.json").string(), b = (dir_ / "b.json").string();
    write_file(a, "{\"items\": [{\"path\": \"/t/x\", \"type\": 1, \"hex\": \"\"},\n"
                  "           {\"path\": \"/t/y\", \"type\": 1, \"hex\": \"\"}]}");
    struct Case {
        const char *what;
        std::string document;
        std::vector<std::string> files;
        std::string error;
    };
    // The whole message is compared, so the columns matter. In the second case the first item is
    // 38 characters long and fills columns 12 to 49; a comma and a blank follow, and the repeated
    // path's item opens in column 52. In the third, root "/t/" with "k/l" and the elements "",
    // "t", "k", "l" come to the same path, /t/k/l.
    const Case cases[] = {
        {"a path twice in one file",
         "{\"items\": [{\"path\": \"/t/p\", \"type\": 1, \"hex\": \"\"},\n"
         "  {\"path\": \"/t/q\", \"type\": 1, \"hex\": \"\"},\n  {\"path\": \"/t/p\", \"type\": 1, \"hex\": \"01\"}]}",
         {b},
         b + ": items[2] (/t/p): path: already given by items[0] at line 1 (line 3, column 3)"},
        {"a path of an earlier file",
         R"({"items": [{"path": "/t/z", "type": 1, "hex": ""}, {"path": "/t/y", "type": 1, "hex": ""}]})",
         {a, b},
         b + ": items[1] (/t/y): path: already given by items[1] of " + a + " at line 2 (line 1, column 52)"},
        {"a text path and the same as elements, under the root",
         R"({"root": "/t/", "items": [{"path": "k/l", "type": 1, "hex": ""}, {"path": ["", "t", "k", "l"], "type": 1, "hex": ""}]})",
         {b},
         b + ": items[1] (/t/k/l): path: already given by items[0] at line 1 (line 1, column 66)"},
        {"the same file twice",
         "",
         {a, a},
         a + ": items[0] (/t/x): path: already given by items[0] of " + a + " at line 1 (line 1, column 12)"},
        {"a second root",
         "{\"root\": \"/t/\", \"items\": [],\n \"root\": \"/u/\"}",
         {b},
         b + ": root: given twice, first at line 1, column 7 (line 2, column 7)"},
        {"a second items",
         R"({"items": [{"path": "/t/p", "type": 1, "hex": ""}], "items": []})",
         {b},
         b + ": items: given twice, first at line 1, column 8 (line 1, column 59)"},
        {"a second lists",
         R"({"lists": [], "items": [], "lists": ["/t/l/"]})",
         {b},
         b + ": lists: given twice, first at line 1, column 8 (line 1, column 34)"},
        {"a misspelt lists",
         R"({"items": [], "list": ["/t/l/"]})",
         {b},
         b + ": unknown member \"list\": a document has \"root\", \"items\" and \"lists\" (line 1, column 20)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The case that loads a.json twice has no document of its own. b.json keeps the text of
        // the case before, which does no harm because that case does not name it.
        if (!c.document.empty())
            write_file(b, c.document);
        std::vector<std::string> args{"load"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const Result r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "orvoctl: " + c.error + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(run({"dump"}).out, before);
    }
}

/* A write that the store refuses (here: past the file size limit, as on a
 * full disk) names the file, the item, its path and its line. */
TEST_F(Orvoctl, LoadNamesTheItemThatTheStoreRefuses)
{
    ASSERT_EQ(run({"load", file("base.json", R"({"items": [{"path": "/t/a", "type": 3, "hex": "01"}]})")}).status, 0);
    const std::string before = run({"dump"}).out;
    // 12 << 20 digits make an item of 6 MiB. That is under the 16 MiB that the loader takes for
    // one item, so the document is accepted, and over the 1 MiB file limit, so the store is what
    // fails.
    const fs::path doc = file("big.json", "{\"items\": [{\"path\": \"/t/b\", \"type\": 1, \"hex\": \"\"},\n"
                                          "  {\"path\": \"/t/big\", \"type\": 3, \"hex\": \"" +
                                              std::string(12 << 20, '0') + "\"}]}");
    // Set after the base load and taken back right after the one run, so that neither the first
    // load nor the closing dump works under the limit.
    file_size_limit_ = 1 << 20;
    const Result r = run({"load", doc.string()});
    file_size_limit_ = RLIM_INFINITY;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "orvoctl: " + doc.string() + ": items[1] (/t/big): the store " + store_.string() +
                  " refuses to write the item: datastore read or write failed (0x40819100) (line 2, column 3)\n");
    EXPECT_EQ(run({"dump"}).out, before);
}

TEST_F(Orvoctl, LoadEndsWithItsCountAndTime)
{
    // The counts cover all files of the command together. The second file has no items and no
    // "lists" member, which is allowed and adds nothing.
    const Result r = run({"load",
                          file("doc.json", R"({"items": [{"path": "/c/a", "type": 1, "hex": ""},
        {"path": "/c/b", "type": 1, "hex": ""}], "lists": ["/c/l/"]})")
                              .string(),
                          file("empty.json", R"({"items": []})").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The time differs from run to run, so just the text before it and the unit after it are
    // checked.
    EXPECT_EQ(r.out.rfind("loaded 2 items and 1 lists (", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" s\n"), std::string::npos) << r.out;
    /* Standard error is no terminal here: no progress line. */
    EXPECT_EQ(r.err, "");
}

/* The dump is written as it walks, in the same text a whole document prints as. */
TEST_F(Orvoctl, DumpIsTheIndentedTextOfItsDocument)
{
    // Nothing has been loaded yet, so there is no store file: a dump of a missing store is an
    // empty document, not an error message.
    const Result empty = run({"dump"});
    EXPECT_EQ(empty.out, "{\n  \"items\": [],\n  \"lists\": []\n}\n");
    ASSERT_EQ(run({"load", file("doc.json", R"({"items": [{"path": "/d/a", "type": 1, "hex": "00"},
        {"path": "/d/b__bag_overlay_ocni_mpls_te_global", "value": {"State": {"NullLabel": "x"}}}],
        "lists": ["/d/l/", "/d/m/"]})")
                               .string()})
                  .status,
              0);
    const std::string out = run({"dump"}).out;
    // The output is parsed and printed again with an indent of 2, and must come back byte for
    // byte. This catches a misplaced comma, indent or final newline that a comparison of parsed
    // values would let through.
    EXPECT_EQ(out, Json::parse(out).dump(2) + "\n");
    EXPECT_EQ(Json::parse(out)["items"].size(), 2u);
    EXPECT_EQ(Json::parse(out)["lists"].size(), 2u);
}

/* A load killed at any moment leaves the store as it was before, or holding all of it. */
TEST_F(Orvoctl, LoadKilledAtAnyMomentLeavesAllOrNothing)
{
    const fs::path base = file("base.json", R"({"items": [{"path": "/k/base", "type": 3, "hex": "01"}]})");
    ASSERT_EQ(run({"load", base.string()}).status, 0);
    const std::string before = run({"dump"}).out;
    constexpr int kItems = kKilledItems;
    std::string doc = R"({"items": [)";
    for (int i = 0; i < kItems; ++i)
        doc += std::string(i ? "," : "") + R"({"path": "/k/n__list_u/)" + std::to_string(i) +
               R"(", "type": 3, "hex": "000102030405060708090a0b0c0d0e0f"})";
    const fs::path big = file("big.json", doc + "]}");

    // The timed loads go to stores of their own, each in a new folder with the base item in it.
    // store_ stays as it was, and both rounds begin from the state in which the killed loads
    // begin.
    int timing_round = 0;
    fs::path timing_store;
    std::chrono::steady_clock::duration full{};
    ASSERT_NO_FATAL_FAILURE(run_time(
        {"load", big.string()},
        [&] {
            const fs::path dir = dir_ / ("timing-" + std::to_string(++timing_round));
            fs::create_directories(dir);
            timing_store = dir / "orvo.db";
            EXPECT_EQ(run({"load", base.string()}, timing_store).status, 0);
            return timing_store;
        },
        &full));
    /* What a load that committed leaves: the base item and every item of big. */
    const std::string loaded = run({"dump"}, timing_store).out;
    // The items of big.json and the base item. Without this check an incomplete reference would
    // make every later comparison worthless.
    ASSERT_EQ(Json::parse(loaded)["items"].size(), kItems + 1u);

    int killed = 0;
    // The delays go from 0 to 12 tenths of the measured time. With a full run of 2 s, step 5 kills
    // after 1 s and step 12 after 2.4 s, when the load has normally ended. The last steps thus
    // reach the moment of the commit even if a run is a little slower than the measured one.
    for (int step = 0; step <= 12; ++step) {
        const int status = killed_after(full * step / 10, {"load", big.string()});
        const std::string after = run({"dump"}).out;
        // Three results are right: killed with the store unchanged, killed after the commit with
        // everything in it, or ended normally with everything in it. The kill gives 128 + 9 = 137,
        // which says nothing about whether the commit came first, so the dump decides.
        if (status == 128 + SIGKILL) {
            ++killed;
            if (after == before)
                continue;
        } else {
            ASSERT_EQ(status, 0);
        }
        ASSERT_TRUE(after == loaded) << "step " << step << ": the store holds neither none nor all of the load";
        // Takes the loaded items out again, so that the next step starts from the base item alone.
        // The dump after it confirms that, since leftovers would blur the next comparison.
        ASSERT_EQ(run({"rm", "/k/n__list_u/"}).status, 0);
        ASSERT_EQ(run({"dump"}).out, before);
    }
    // If most loads had ended before their kill, the loop would have shown little. At least 5 of
    // the 13 steps must really have ended by SIGKILL.
    EXPECT_GE(killed, 5);
}

TEST_F(Orvoctl, LoadReadsStandardInputAndRelativePathsUnderTheRoot)
{
    // A document on standard input is named "-". The item has no "bag" member: the bag comes from
    // the last part of its path. The list is given without a final "/", and ls shows it with one.
    const Result r = run({"load", "-"}, store_,
                         R"({"root": "/oper/x/", "items": [{"path": "a/b__bag_overlay_ocni_mpls_te_global",
                              "value": {"State": {"NullLabel": "IMPLICIT_NULL"}}}], "lists": ["a/empty__list_S"]})");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Json::parse(run({"get", "/oper/x/a/b__bag_overlay_ocni_mpls_te_global"}).out),
              Json::parse(R"({"State": {"NullLabel": "IMPLICIT_NULL"}})"));
    EXPECT_EQ(run({"ls", "/oper/x/a/"}).out, "b__bag_overlay_ocni_mpls_te_global\nempty__list_S/\n");
}

/* A writer that orders its keys puts the root after the items: a file is read ahead for it, a pipe cannot be. */
TEST_F(Orvoctl, LoadTakesARootGivenAfterTheItemsFromAFile)
{
    // The paths are relative and the root comes last, so no item can be placed before the document
    // has been read to its end once.
    const std::string doc = R"({"items": [{"path": "a/b", "type": 1, "hex": "01"}], "lists": ["a/l"], "root": "/r/"})";
    const Result r = run({"load", file("late_root.json", doc).string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run({"ls", "/r/a/"}).out, "b\nl/\n");

    // The same text through standard input is refused at its first item. The folder of this store
    // does not exist, and the expected message is about the root, so the refusal comes before any
    // trouble with the store.
    const Result piped = run({"load", "-"}, dir_ / "other" / "orvo.db", doc);
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "orvoctl: -: items[0]: path: relative, and the document has no root (read from a pipe, it "
                         "must give it before its items) (line 1, column 12)\n");
}

/* Every bag, every member at the edge of its range, loaded and read back. */
TEST_F(Orvoctl, LoadThenGetGivesBackEveryMemberOfEveryBag)
{
    // The document is built from the catalogue, so a bag added there is tested here without a
    // change to this test.
    Json doc = {{"items", Json::array()}};
    for (const bag_descriptor *bag : bag_catalogue::all()) {
        /* The self-ping item's path names no bag: get finds it in the item. */
        const std::string name = bag->bag_name;
        Json item = {{"path", "/all/" + name + (name == "mpls_te_selfping_statistics" ? "" : "__bag_" + name)}};
        if (name == "mpls_te_selfping_statistics")
            item["bag"] = name;
        item["value"] = test_bag_values::full_value(*bag);
        doc["items"].push_back(item);
    }
    const Result loaded = run({"load", file("all.json", doc.dump()).string()});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    for (const Json &item : doc["items"]) {
        SCOPED_TRACE(item["path"].get<std::string>());
        // Without --show-secrets a secret member would come back as the mask and differ from the
        // value that was loaded.
        const Result r = run({"get", "--show-secrets", item["path"].get<std::string>()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Json::parse(r.out), item["value"]);
    }
}

TEST_F(Orvoctl, DumpLoadsBackToTheSameItems)
{
    Json doc = Json::parse(R"({"items": [
        {"path": "/d/iface__bag_overlay_ocni_mpls_rsvp_interface",
         "value": {"Authentication": {"State": {"Enable": 9, "AuthenticationKey": "hunter2"}}}},
        {"path": "/d/if__bag_overlay_ocni_mpls_te_interface",
         "value": {"State": {"InterfaceId": {"text": null}, "SrlgMembership": {"count": 2}, "AdminGroup": []}}},
        {"path": "/d/self_ping_stats", "bag": "mpls_te_selfping_statistics", "value": {"ClearedSince": -5}},
        {"path": "/d/foreign", "type": 3, "hex": "00ff"},
        {"path": "/e/outside", "type": 4, "hex": ""}
      ], "lists": ["/d/empty__list_S__bag_overlay_ocni_mpls_rsvp_neighbor"]})");
    /* Items that a value cannot show: cut short, and text that is not UTF-8. */
    const std::string damaged = hex_of(global_item("x").substr(0, 30));
    // The byte 0xe9 alone is not valid UTF-8, so a JSON text cannot carry it. The item is whole
    // and can be decoded, yet its dump has to fall back to hex.
    const std::string latin1 = hex_of(global_item("caf\xe9"));
    doc["items"].push_back({{"path", "/d/cut__bag_overlay_ocni_mpls_te_global"}, {"type", 7}, {"hex", damaged}});
    doc["items"].push_back({{"path", "/d/latin1__bag_overlay_ocni_mpls_te_global"}, {"type", 7}, {"hex", latin1}});
    ASSERT_EQ(run({"load", file("doc.json", doc.dump()).string()}).status, 0);

    const Result first = run({"dump", "--show-secrets", "/d/"});
    ASSERT_EQ(first.status, 0) << first.err;
    const Json dumped = Json::parse(first.out);
    // Four of the five items in the text above lie below /d/, and the two damaged ones make six.
    // /e/outside must stay out of a dump limited to /d/.
    EXPECT_EQ(dumped["items"].size(), 6u);
    EXPECT_EQ(dumped["lists"], Json::parse(R"(["/d/empty__list_S__bag_overlay_ocni_mpls_rsvp_neighbor/"])"));
    for (const Json &item : dumped["items"]) {
        const std::string path = item["path"];
        const bool as_hex = path.find("/cut") != std::string::npos || path.find("/latin1") != std::string::npos ||
                            path.find("/foreign") != std::string::npos;
        // Tested in both directions: the three named items must be hex, and the other three must
        // not be, so a dump that fell back to hex for everything would fail.
        EXPECT_EQ(item.contains("hex"), as_hex) << path;
    }

    fs::create_directory(dir_ / "other");
    const fs::path other = dir_ / "other" / "orvo.db";
    ASSERT_EQ(run({"load", file("dump.json", first.out).string()}, other).status, 0);
    // The second store was filled from the limited dump alone, so its full dump must equal that
    // text. The self-ping item is checked by itself because its path names no bag, and the dump
    // has to carry the name for it.
    EXPECT_EQ(run({"dump", "--show-secrets"}, other).out, first.out);
    EXPECT_EQ(run({"get", "--show-secrets", "/d/self_ping_stats"}, other).out,
              run({"get", "--show-secrets", "/d/self_ping_stats"}).out);
}

TEST_F(Orvoctl, SecretsAreMaskedUnlessShown)
{
    ASSERT_EQ(run({"load", file("doc.json", R"({"items": [
        {"path": "/s/i__bag_overlay_ocni_mpls_rsvp_interface",
         "value": {"Authentication": {"State": {"AuthenticationKey": "hunter2"}}}},
        {"path": "/s/cut__bag_overlay_ocni_mpls_rsvp_interface", "type": 7, "hex": "4f42414701"}]})")
                               .string()})
                  .status,
              0);
    // get and dump mask a secret in the same way, and --show-secrets lifts that for dump. The
    // damaged item of the same bag cannot be decoded, so its bytes as a whole are hidden instead
    // of one member.
    const Result get = run({"get", "/s/i__bag_overlay_ocni_mpls_rsvp_interface"});
    EXPECT_EQ(Json::parse(get.out)["Authentication"]["State"]["AuthenticationKey"], bagjson::kMasked);
    const Result dump = run({"dump"});
    EXPECT_EQ(dump.out.find("hunter2"), std::string::npos);
    /* The raw bytes of a damaged item of a bag with secrets may hold one too. */
    EXPECT_EQ(dump.out.find("4f42414701"), std::string::npos);
    EXPECT_NE(run({"dump", "--show-secrets"}).out.find("hunter2"), std::string::npos);
    EXPECT_NE(run({"dump", "--help"}).out.find("a masked dump does not load back"), std::string::npos);
}

TEST_F(Orvoctl, GetShowsForeignItemsAndReportsWhatItCannotDecode)
{
    Json doc = Json::parse(R"({"items": [{"path": "/g/raw", "type": 3, "hex": "00ff"},
                                         {"path": "/g/junk", "type": 7, "hex": "00ff"}]})");
    doc["items"].push_back({{"path", "/g/cut__bag_overlay_ocni_mpls_te_global"},
                            {"type", 7},
                            {"hex", hex_of(global_item("x").substr(0, 30))}});
    // A whole and valid item, stored under a path that names another bag. The failure comes from
    // the name inside the item not matching the path, which is a different status from that of
    // damaged data.
    doc["items"].push_back(
        {{"path", "/g/other__bag_overlay_ocni_mpls_te_state"}, {"type", 7}, {"hex", hex_of(global_item("x"))}});
    ASSERT_EQ(run({"load", file("doc.json", doc.dump()).string()}).status, 0);

    const Result raw = run({"get", "/g/raw"});
    EXPECT_EQ(raw.status, 0);
    EXPECT_EQ(Json::parse(raw.out), Json::parse(R"({"type": 3, "hex": "00ff"})"));

    struct Case {
        const char *path;
        const char *error;
    };
    // Each case has a status of its own: cut data, another bag, no bag at all, nothing stored. In
    // the third the words appear twice because orvoctl's own reason is followed by the text of the
    // status.
    const Case cases[] = {
        {"/g/cut__bag_overlay_ocni_mpls_te_global",
         "orvoctl: /g/cut__bag_overlay_ocni_mpls_te_global: cannot decode bag overlay_ocni_mpls_te_global: bag data "
         "truncated (0x40820100)\n"},
        {"/g/other__bag_overlay_ocni_mpls_te_state",
         "orvoctl: /g/other__bag_overlay_ocni_mpls_te_state: cannot decode bag overlay_ocni_mpls_te_state: item holds "
         "another bag (0x40820200)\n"},
        {"/g/junk", "orvoctl: /g/junk: not a bag item: not a bag item (0x40820300)\n"},
        {"/g/missing", "orvoctl: /g/missing: no such item or path (0x40818600)\n"},
    };
    for (const Case &c : cases) {
        const Result r = run({"get", c.path});
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Orvoctl, LsListsKeysInKeyListOrder)
{
    ASSERT_EQ(run({"load", file("doc.json", R"({"items": [
        {"path": "/l/n__list_u/10", "type": 1, "hex": ""},
        {"path": "/l/n__list_u/9", "type": 1, "hex": ""},
        {"path": "/l/n__list_u/x/deeper", "type": 1, "hex": ""}], "lists": ["/l/none__list_S"]})")
                               .string()})
                  .status,
              0);
    // The keys of this list sort as numbers: 9 before 10, where text order would put "10" first.
    // "x" has no item of its own and shows up through the item below it, so it is listed as a
    // folder.
    EXPECT_EQ(run({"ls", "/l/n__list_u/"}).out, "9\n10\nx/\n");
    // A declared list without entries exists and gives status 0 with no output. A path that is
    // neither declared nor has anything below it is an error, so callers can tell the two apart.
    const Result empty = run({"ls", "/l/none__list_S/"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
    const Result missing = run({"ls", "/l/nothing/"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "orvoctl: /l/nothing/: no such item or path (0x40818600)\n");
}

TEST_F(Orvoctl, RmRemovesAnItemOrASubtree)
{
    ASSERT_EQ(run({"load", file("doc.json", R"({"items": [
        {"path": "/r/a", "type": 1, "hex": ""}, {"path": "/r/b/c", "type": 1, "hex": ""},
        {"path": "/r/b/d", "type": 1, "hex": ""}]})")
                               .string()})
                  .status,
              0);
    // Without a final "/" rm takes the one item; with it, everything below that path.
    EXPECT_EQ(run({"rm", "/r/a"}).status, 0);
    EXPECT_EQ(run({"ls", "/r/"}).out, "b/\n");
    EXPECT_EQ(run({"rm", "/r/b/"}).status, 0);
    // No list was declared here, so once the last item is gone /r/ is no longer there and ls
    // fails.
    EXPECT_EQ(run({"ls", "/r/"}).status, 1);
    // The writers' transaction reports success with a count of 0 when there is nothing to remove.
    // orvoctl turns that into an error with a message.
    const Result again = run({"rm", "/r/a"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "orvoctl: /r/a: no such item\n");
}

/* Items written as elements, through the writer in this process. */
void put_elements(const fs::path &store, const std::vector<std::vector<std::string>> &items,
                  const std::vector<std::vector<std::string>> &lists = {})
{
    // The writer in this process takes its store from the environment, so this has to come before
    // orvo_txn_begin. The value stays set afterwards.
    setenv("ORVO_STORE", store.c_str(), 1);
    orvo_txn *txn = nullptr;
    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    // The result holds pointers into the strings that it was given, not copies. Those strings and
    // the returned vector must both live until the call that uses them has returned, which is why
    // each vector is kept in a local variable.
    const auto texts = [](const std::vector<std::string> &elements) {
        std::vector<const char *> pointers;
        for (const std::string &element : elements)
            pointers.push_back(element.c_str());
        return pointers;
    };
    for (const auto &item : items) {
        const auto elements = texts(item);
        ASSERT_EQ(orvo_txn_put_elements(txn, elements.data(), static_cast<uint32_t>(elements.size()), 3, "\x01", 1),
                  0u);
    }
    for (const auto &list : lists) {
        const auto elements = texts(list);
        ASSERT_EQ(orvo_txn_declare_list_elements(txn, elements.data(), static_cast<uint32_t>(elements.size())), 0u);
    }
    ASSERT_EQ(orvo_txn_commit(txn), 0u);
}

TEST_F(Orvoctl, KeysThatHoldSlashesAreWholeInLsAndArraysInDump)
{
    // An element is one key whatever it contains, so "Ethernet0/0/0/1" is one level below the list
    // and not four. A path written as one text could not say that.
    ASSERT_NO_FATAL_FAILURE(put_elements(store_,
                                         {{"d", "if__list_S", "Ethernet0/0/0/1", "state"},
                                          {"d", "if__list_S", "Ethernet0/0/0/1.100", "state"},
                                          {"d", "if__list_S", "eth2", "state"}},
                                         {{"d", "e/mpty"}}));
    // The names compare as if each ended in "/": after the common "Ethernet0/0/0/1" a "." (0x2e)
    // comes before "/" (0x2f), so the name with ".100" is first. Without the final "/" the shorter
    // name would lead.
    EXPECT_EQ(run({"ls", "/d/if__list_S/"}).out, "Ethernet0/0/0/1.100/\nEthernet0/0/0/1/\neth2/\n");
    EXPECT_EQ(run({"ls", "/d/"}).out, "e/mpty/\nif__list_S/\n");
    // A path given as text still finds the key, because the stored elements decide where one key
    // ends and the next begins. The same text cut off inside the key finds nothing, as the next
    // check shows.
    EXPECT_EQ(run({"ls", "/d/if__list_S/Ethernet0/0/0/1/"}).out, "state\n");
    EXPECT_EQ(run({"ls", "/d/if__list_S/Ethernet0/"}).status, 1) << "its final / lies inside a key";
    EXPECT_EQ(Json::parse(run({"get", "/d/if__list_S/Ethernet0/0/0/1/state"}).out),
              Json::parse(R"({"type": 3, "hex": "01"})"));

    // The array form exactly where a key holds "/", absolute by its leading empty element; load reads it back.
    const std::string text = run({"dump", "/d/"}).out;
    const Json dumped = Json::parse(text);
    EXPECT_EQ(dumped["items"][0]["path"], Json::parse(R"(["", "d", "if__list_S", "Ethernet0/0/0/1.100", "state"])"));
    EXPECT_EQ(dumped["items"][1]["path"], Json::parse(R"(["", "d", "if__list_S", "Ethernet0/0/0/1", "state"])"));
    EXPECT_EQ(dumped["items"][2]["path"], "/d/if__list_S/eth2/state");
    EXPECT_EQ(dumped["lists"], Json::parse(R"([["", "d", "e/mpty"]])"));
    const fs::path again = dir_ / "again" / "orvo.db";
    fs::create_directories(again.parent_path());
    ASSERT_EQ(run({"load", file("dumped.json", text).string()}, again).status, 0);
    EXPECT_EQ(run({"dump", "/d/"}, again).out, text);

    // Removing one interface must leave the one whose name merely continues it: ".100" belongs to
    // another key, not to something below the first.
    EXPECT_EQ(run({"rm", "/d/if__list_S/Ethernet0/0/0/1/"}).status, 0);
    EXPECT_EQ(run({"ls", "/d/if__list_S/"}).out, "Ethernet0/0/0/1.100/\neth2/\n");
}

TEST_F(Orvoctl, RmOfAPathWhoseFinalSlashLiesInsideAKeyRemovesNothingAndSaysSo)
{
    // Both keys begin with the characters "Eth0/", so a removal that compared plain text prefixes
    // would take both.
    ASSERT_NO_FATAL_FAILURE(put_elements(store_, {{"r", "if", "Eth0/0"}, {"r", "if", "Eth0/1"}}));
    EXPECT_EQ(run({"ls", "/r/if/Eth0/"}).status, 1);
    const Result inside = run({"rm", "/r/if/Eth0/"});
    EXPECT_EQ(inside.status, 1);
    EXPECT_EQ(inside.err, "orvoctl: /r/if/Eth0/: no such subtree (nothing lies below its final \"/\" as an element)\n");
    EXPECT_EQ(run({"ls", "/r/if/"}).out, "Eth0/0\nEth0/1\n");
    // dump takes such a prefix without listing anything: the document is still well formed, with
    // an empty array of items.
    const std::string dumped = run({"dump", "/r/if/Eth0/"}).out;
    EXPECT_EQ(Json::parse(dumped)["items"], Json::array()) << dumped;
}

/* A relative array path takes the root's elements as whole elements too:
 * what would dump as a path that load refuses is refused at once. */
TEST_F(Orvoctl, EveryRootLoadsOnlyWhatDumpsBackToTheSameDump)
{
    const std::string long_tail(100 * 1024, 't');
    // The root is split into elements and put before those of the item. "/r//" gives "", "r" and
    // "", so the empty one is path[2]; in the second root the tail of 102400 bytes stands in the
    // same place.
    const std::pair<std::string, std::string> refused[] = {
        {"/r//", "path[2]: an empty element"},
        {"/r/" + long_tail, "path[2]: longer than 4096 bytes"},
    };
    for (const auto &[root, cause] : refused) {
        const Json doc = {{"root", root},
                          {"items", Json::array({{{"path", {"k/1", "x"}}, {"type", 3}, {"hex", "01"}}})}};
        const Result load = run({"load", file("root.json", doc.dump()).string()});
        EXPECT_EQ(load.status, 1) << root.substr(0, 8);
        EXPECT_NE(load.err.find(cause), std::string::npos) << load.err.substr(0, 300);
        // No load came before in this test, so the missing file shows that the refusal precedes
        // even the making of the store.
        EXPECT_FALSE(fs::exists(store_)) << "nothing written";
    }
    const std::string good_roots[] = {"/r/", "/r/pre", "/"};
    for (const std::string &root : good_roots) {
        // Each root starts with an empty folder. The dump below covers the whole store, and items
        // left by the root before would appear in it.
        fs::remove_all(store_.parent_path());
        fs::create_directories(store_.parent_path());
        const Json doc = {{"root", root},
                          {"items", Json::array({{{"path", {"k/1", "x"}}, {"type", 3}, {"hex", "01"}}})}};
        ASSERT_EQ(run({"load", file("root.json", doc.dump()).string()}).status, 0) << root;
        const std::string dumped = run({"dump"}).out;
        const fs::path again = dir_ / "again" / "orvo.db";
        fs::remove_all(again.parent_path());
        fs::create_directories(again.parent_path());
        ASSERT_EQ(run({"load", file("dumped.json", dumped).string()}, again).status, 0) << dumped;
        EXPECT_EQ(run({"dump"}, again).out, dumped) << root;
    }
}

/* Keys of many "/" cost the store a few bytes per "/", and every reader
 * keeps working however many paths hold them. */
TEST_F(Orvoctl, KeysOfManySlashesStayLinearAndReadable)
{
    // Four keys of 4096 "/" each, 16384 in all, at the length limit for one element. The bound of
    // 512 KiB allows 32 bytes per "/"; a cost that grew with the square of the number would go far
    // beyond it.
    Json path = Json::array({"", "q"});
    for (int i = 0; i < 4; ++i)
        path.push_back(std::string(4096, '/'));
    path.push_back("z");
    const Json one = {{"items", Json::array({{{"path", path}, {"type", 3}, {"hex", "01"}}})}};
    ASSERT_EQ(run({"load", file("slashes.json", one.dump()).string()}).status, 0);
    EXPECT_LT(fs::file_size(store_), 512u * 1024) << "a 16 KB document";
    // The first key is itself a folder, since further elements follow it, so ls adds one "/" of
    // its own to the 4096.
    EXPECT_EQ(run({"ls", "/q/"}).out, std::string(4096, '/') + "/\n");

    std::string many = R"({"items": [)";
    // 21000 paths with 50 "/" inside the last key of each make over a million. Listing the top
    // level then has to step over all of them and still show just two names.
    for (int i = 0; i < 21000; ++i) {
        std::string key;
        for (int j = 0; j < 50; ++j)
            key += "a/";
        many += std::string(i ? "," : "") + R"({"path": ["", "j", "l__list_S", "p)" + std::to_string(i) + R"(", ")" +
                key + R"(z"], "type": 3, "hex": "01"})";
    }
    ASSERT_EQ(run({"load", file("many.json", many + "]}").string()}).status, 0);
    const Result root = run({"ls", "/"});
    EXPECT_EQ(root.status, 0) << root.err;
    EXPECT_EQ(root.out, "j/\nq/\n");
    const Result keys = run({"ls", "/j/l__list_S/p20999/"});
    EXPECT_EQ(keys.status, 0) << keys.err;
    // The key is 50 times "a/" and a "z", 101 characters, and the newline makes 102. It is an item
    // and not a folder, so no "/" is added.
    EXPECT_EQ(keys.out.size(), 101u + 1);
    EXPECT_EQ(run({"dump", "/q/"}).status, 0);
    EXPECT_EQ(run({"rm", "/j/"}).status, 0);
    EXPECT_EQ(run({"ls", "/"}).out, "q/\n");
}

/* A key holding "__bag_" (or "__list_") names no bag: the list element before it does. */
TEST_F(Orvoctl, KeysThatHoldTheBagMarkerAreKeysInLoadGetAndDump)
{
    // Both last elements hold a marker inside a key, one as part of a text path and one in an
    // array that also holds "/". Their bag has to come from the list element before them; read
    // from the key, it would be the unknown bag "x" or none.
    const std::string text = R"({"items": [
        {"path": "/d/if__list_S__bag_overlay_ocni_mpls_rsvp_interface/ge__bag_x",
         "value": {"State": {"MaxLinkBandwidth": 5}}},
        {"path": ["", "d", "if__list_S__bag_overlay_ocni_mpls_rsvp_interface", "a/b__list_c"],
         "value": {"State": {"MaxLinkBandwidth": 6}}}]})";
    const Result loaded = run({"load", file("doc.json", text).string()});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(Json::parse(run({"get", "/d/if__list_S__bag_overlay_ocni_mpls_rsvp_interface/ge__bag_x"})
                              .out)["State"]["MaxLinkBandwidth"],
              5);

    // Dumped as values with no "bag": the loader reads the path as the dump does.
    const std::string dumped = run({"dump", "/d/"}).out;
    // An item without "bag" loads back only if the loader finds the same bag in the path as the
    // dump did, so the second load below tests both sides.
    const Json document = Json::parse(dumped);
    ASSERT_EQ(document["items"].size(), 2u);
    for (const Json &item : document["items"]) {
        EXPECT_TRUE(item.contains("value") && !item.contains("bag")) << item.dump();
    }
    const fs::path again = dir_ / "again" / "orvo.db";
    fs::create_directories(again.parent_path());
    ASSERT_EQ(run({"load", file("dumped.json", dumped).string()}, again).status, 0);
    EXPECT_EQ(run({"dump", "/d/"}, again).out, dumped);
}

/* A store of format 1 as it was, with the same rows: its tables without
 * the joins, stamped 1. */
void make_format_1(const fs::path &store)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
    // The statements run in this order and stop at the first error. The rows must be copied before
    // the tables are dropped, and the old names must be free before the renames. The stamp comes
    // last, once the tables have their old shape.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE then_items(path TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, data BLOB "
                           "NOT NULL) WITHOUT ROWID;"
                           "CREATE TABLE then_lists(path TEXT PRIMARY KEY NOT NULL) WITHOUT ROWID;"
                           "INSERT INTO then_items SELECT path, type, data FROM items;"
                           "INSERT INTO then_lists SELECT path FROM lists;"
                           "DROP TABLE items; DROP TABLE lists;"
                           "ALTER TABLE then_items RENAME TO items; ALTER TABLE then_lists RENAME TO lists;"
                           "PRAGMA user_version=1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // With the last connection gone, SQLite moves what is still in the WAL into the main file.
    // Callers depend on that: they copy the main file alone, and format_of() reads just that file.
    sqlite3_close(db);
}

/* The format stamp of a store file. */
int format_of(const fs::path &store)
{
    // SQLite keeps user_version as four bytes, highest first, at offset 60 of the file. Format 3
    // is 00 00 00 03, so the last byte is enough for small numbers. Reading the file directly
    // opens no connection that could itself disturb the store or its locks, but a change that is
    // still in the WAL is not seen.
    const std::string header = read_file(store).substr(60, 4);
    return header.size() == 4 ? static_cast<unsigned char>(header[3]) : -1;
}

/* What SQLite's integrity check says of a store: "ok" when whole. */
std::string integrity_of(const fs::path &store)
{
    sqlite3 *db = nullptr;
    // The text follows how far the check came: not opened, not prepared, or the rows of the check
    // joined with "; ". A sound store gives the single row "ok", so comparing with "ok" covers
    // every failure.
    std::string verdict = "cannot open";
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        verdict = "cannot check: " + std::string(sqlite3_errmsg(db));
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK) {
            verdict.clear();
            while (sqlite3_step(stmt) == SQLITE_ROW)
                verdict += (verdict.empty() ? "" : "; ") +
                           std::string(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        }
        sqlite3_finalize(stmt);
    }
    // Also needed when the open failed, as SQLite normally hands out a connection to close even
    // then. Finalizing a null statement just above does nothing, so a failed prepare needs no
    // branch of its own.
    sqlite3_close(db);
    return verdict;
}

/* The files beside a store whose names an upgrade's temporary files have. */
std::vector<std::string> temporaries_beside(const fs::path &store)
{
    std::vector<std::string> found;
    // For a store orvo.db the prefix is ".orvo.db.new-". Only the prefix is compared, so names
    // that orvoctl does not take for its own are found too, which
    // LeftoversOfAKilledUpgradeAreReportedAndRemoved needs.
    for (const auto &entry : fs::directory_iterator(store.parent_path()))
        if (entry.path().filename().string().starts_with("." + store.filename().string() + ".new-"))
            found.push_back(entry.path().filename().string());
    // A folder is listed in no fixed order; the tests compare whole vectors and need one.
    std::sort(found.begin(), found.end());
    return found;
}

TEST_F(Orvoctl, UpgradeConvertsAFormat1StoreInPlaceAndEveryCommandNamesIt)
{
    ASSERT_EQ(run({"load", file("doc.json", R"({"items": [{"path": "/u/a", "type": 3, "hex": "01"}],
                                                "lists": ["/u/l"]})")
                               .string()})
                  .status,
              0);
    const std::string before = run({"dump"}).out;
    ASSERT_NO_FATAL_FAILURE(make_format_1(store_));
    // An unusual mode, so that it cannot come about by default: if the upgraded file has 0604, it
    // was carried over from the old one.
    ASSERT_EQ(chmod(store_.c_str(), 0604), 0);
    // Run as root, the upgrade gives the new file the old one's owner too.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(store_.c_str(), 65534, 65534), 0);
    }
    const Result refused = run({"ls", "/u/"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("orvoctl upgrade FILE"), std::string::npos) << refused.err;
    // Even a load with nothing to write must refuse the old format; it neither converts the store
    // nor reports success.
    EXPECT_EQ(run({"load", file("more.json", R"({"items": []})").string()}).status, 1);

    const Result upgraded = run({"upgrade", store_.string()});
    EXPECT_EQ(upgraded.status, 0) << upgraded.err;
    EXPECT_EQ(upgraded.out, store_.string() + ": upgraded to the current format\n");
    EXPECT_EQ(run({"dump"}).out, before);
    struct stat info;
    ASSERT_EQ(stat(store_.c_str(), &info), 0);
    // st_mode also holds the file type. The mask keeps the permission bits and the three special
    // ones.
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
    }
    // A second upgrade has nothing to do and says so, which makes the command harmless to repeat.
    EXPECT_EQ(run({"upgrade", store_.string()}).out, store_.string() + ": already of the current format\n");
    const Result missing = run({"upgrade", (dir_ / "none.db").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no such datastore file"), std::string::npos) << missing.err;
}

/* An upgrade killed at any moment leaves the old store or the new one, whole. */
TEST_F(Orvoctl, UpgradeKilledAtAnyMomentLeavesTheOldStoreOrTheNew)
{
    constexpr int kItems = kKilledItems;
    std::string doc = R"({"items": [)";
    for (int i = 0; i < kItems; ++i)
        doc += std::string(i ? "," : "") + R"({"path": "/k/n__list_u/)" + std::to_string(i) +
               R"(", "type": 3, "hex": "000102030405060708090a0b0c0d0e0f"})";
    ASSERT_EQ(run({"load", file("big.json", doc + "]}").string()}).status, 0);
    const std::string before = run({"dump"}).out;
    ASSERT_NO_FATAL_FAILURE(make_format_1(store_));
    const fs::path old = dir_ / "format1.db";
    fs::copy_file(store_, old);

    // Puts the format 1 store back. The -wal and -shm files go too, since they belong to the file
    // that an earlier step left and would not fit the copy.
    const auto fresh = [&] {
        for (const char *suffix : {"", "-wal", "-shm"})
            fs::remove(store_.string() + suffix);
        fs::copy_file(old, store_);
    };
    std::chrono::steady_clock::duration full{};
    ASSERT_NO_FATAL_FAILURE(run_time(
        {"upgrade", store_.string()},
        [&] {
            fresh();
            return store_;
        },
        &full));

    int killed = 0;
    // As in the load test, delays from 0 to 12 tenths of a full run. Here the steps work on the
    // same path as the timing, because fresh() restores it completely each time.
    for (int step = 0; step <= 12; ++step) {
        fresh();
        const int status = killed_after(full * step / 10, {"upgrade", store_.string()});
        if (status == 128 + SIGKILL)
            ++killed;
        else
            ASSERT_EQ(status, 0) << "step " << step;
        // Read before anything opens the store, so it shows what the killed process left on disk.
        // 1 is the old store and 3 the upgraded one; another number would mean a store caught half
        // way.
        const int format = format_of(store_);
        ASSERT_TRUE(format == 1 || format == 3) << "step " << step << ": format " << format;
        ASSERT_EQ(integrity_of(store_), "ok") << "step " << step;
        if (format == 1) {
            // An upgrade that ended with status 0 must have converted the store. Finding the old
            // format is right only if the kill ended it.
            ASSERT_EQ(status, 128 + SIGKILL) << "step " << step;
            // The old store, whole: an upgrade now gives the same items,
            // and takes away what the killed one left.
            ASSERT_EQ(run({"upgrade", store_.string()}).status, 0) << "step " << step;
            EXPECT_EQ(temporaries_beside(store_), std::vector<std::string>{}) << "step " << step;
        } else {
            // A load removes what the killed upgrade left.
            ASSERT_EQ(run({"load", file("none.json", R"({"items": []})").string()}).status, 0) << "step " << step;
            EXPECT_EQ(temporaries_beside(store_), std::vector<std::string>{}) << "step " << step;
        }
        // Whichever store was found, the same items must be in it now, and the integrity check
        // after this covers the recovery as well.
        ASSERT_EQ(run({"dump"}).out, before) << "step " << step;
        ASSERT_EQ(integrity_of(store_), "ok") << "step " << step;
    }
    EXPECT_GE(killed, 5);
}

/* A connection that read the store once and stays open, idle, as a Python
 * session's does: the upgrade refuses as busy and changes nothing, and what
 * that connection commits afterwards lands in a whole store. */
TEST_F(Orvoctl, UpgradeRefusesWhileAnIdleConnectionHasTheStoreOpen)
{
    ASSERT_EQ(
        run({"load", file("doc.json", R"({"items": [{"path": "/u/a", "type": 3, "hex": "01"}]})").string()}).status, 0);
    ASSERT_NO_FATAL_FAILURE(make_format_1(store_));
    sqlite3 *idle = nullptr;
    ASSERT_EQ(sqlite3_open(store_.c_str(), &idle), SQLITE_OK);
    // The query has run to its end, so no transaction is open. What must hold the upgrade back is
    // the open connection alone.
    ASSERT_EQ(sqlite3_exec(idle, "SELECT count(*) FROM items", nullptr, nullptr, nullptr), SQLITE_OK);
    struct stat before;
    ASSERT_EQ(stat(store_.c_str(), &before), 0);

    const Result refused = run({"upgrade", store_.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("busy"), std::string::npos) << refused.err;
    struct stat after;
    ASSERT_EQ(stat(store_.c_str(), &after), 0);
    // The same inode means that the file was not replaced by a new one. With the format still 1
    // and no temporary file left, the refused upgrade had no effect.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(format_of(store_), 1);
    EXPECT_EQ(temporaries_beside(store_), std::vector<std::string>{});

    // Three values fit the table of format 1, which has no column for the joins. Had the file been
    // replaced under this connection, the row would go to a file that no longer has the store's
    // name.
    EXPECT_EQ(sqlite3_exec(idle, "INSERT INTO items VALUES('/u/b', 3, x'02')", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(idle);
    // Has to come before the next upgrade, which would otherwise refuse as busy again.
    sqlite3_close(idle);
    EXPECT_EQ(integrity_of(store_), "ok");
    const Result upgraded = run({"upgrade", store_.string()});
    ASSERT_EQ(upgraded.status, 0) << upgraded.err;
    EXPECT_EQ(integrity_of(store_), "ok");
    const Result committed = run({"get", "/u/b"});
    EXPECT_EQ(committed.status, 0) << committed.err;
    // The row that the idle connection wrote after the refusal has come through the conversion
    // with its data.
    EXPECT_NE(committed.out.find("\"02\""), std::string::npos) << committed.out;
}

/* Two upgrades at once, and a load as soon as the first of them ends: one
 * upgrade converts, the other refuses or finds it done, and the load, when
 * acknowledged, is in the store that stays. */
TEST_F(Orvoctl, TwoUpgradesAtOnceConvertOnceAndLoseNoLoad)
{
    std::string doc = R"({"items": [)";
    for (int i = 0; i < 3000; ++i)
        doc += std::string(i ? "," : "") + R"({"path": "/k/n__list_u/)" + std::to_string(i) +
               R"(", "type": 3, "hex": "01"})";
    ASSERT_EQ(run({"load", file("big.json", doc + "]}").string()}).status, 0);
    ASSERT_NO_FATAL_FAILURE(make_format_1(store_));
    const fs::path old = dir_ / "format1.db";
    fs::copy_file(store_, old);
    const fs::path added = file("added.json", R"({"items": [{"path": "/added", "type": 3, "hex": "07"}]})");
    setenv("ORVO_STORE", store_.c_str(), 1);
    int converted_once = 0;
    for (int round = 0; round < 12; ++round) {
        for (const char *suffix : {"", "-wal", "-shm"})
            fs::remove(store_.string() + suffix);
        fs::copy_file(old, store_);
        test_child::Child first({ORVOCTL, "upgrade", store_.string()}, dir_ / "1.out", dir_ / "1.err");
        test_child::Child second({ORVOCTL, "upgrade", store_.string()}, dir_ / "2.out", dir_ / "2.err");
        int status[2] = {0, 0};
        bool ended[2] = {false, false};
        // Waits for whichever ends first and asks both in each pass. The short sleep lets the load
        // start almost at once, while the other upgrade may still be at work, which is the moment
        // under test.
        while (!ended[0] && !ended[1]) {
            ended[0] = first.exited(&status[0]);
            ended[1] = second.exited(&status[1]);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const Result load = run({"load", added.string()});
        status[0] = first.wait();
        status[1] = second.wait();
        int upgraded = 0;
        for (int i = 0; i < 2; ++i) {
            const std::string out = read_file(dir_ / (std::to_string(i + 1) + ".out"));
            const std::string err = read_file(dir_ / (std::to_string(i + 1) + ".err"));
            // Each upgrade ends in one of three ways: it converted the store, it found that done
            // and ended with 0, or it failed and must say that the store was busy.
            if (out.find("upgraded to") != std::string::npos)
                ++upgraded;
            else if (status[i] == 0)
                EXPECT_NE(out.find("already of the current format"), std::string::npos) << "round " << round;
            else
                EXPECT_NE(err.find("busy"), std::string::npos) << "round " << round << ": " << err;
        }
        ASSERT_EQ(upgraded, 1) << "round " << round;
        // The statuses differ when one upgrade was refused. When both are 0, the second came late
        // enough to find the store converted, and the round does not count as a race.
        converted_once += status[0] != status[1];
        ASSERT_EQ(format_of(store_), 3) << "round " << round;
        ASSERT_EQ(integrity_of(store_), "ok") << "round " << round;
        // The upgrade that ended first may be the refused one, with the store still in the old
        // format; the load is then turned away for that reason. A load that reported success must
        // have its item in the final store.
        if (load.status == 0)
            ASSERT_EQ(run({"get", "/added"}).status, 0) << "round " << round;
        else
            EXPECT_NE(load.err.find("of an older format"), std::string::npos) << "round " << round << ": " << load.err;
        EXPECT_EQ(temporaries_beside(store_), std::vector<std::string>{}) << "round " << round;
    }
    // Most rounds race: one is refused while the other converts.
    EXPECT_GE(converted_once, 1);
}

/* The temporary files of a killed upgrade: check names those that nothing
 * holds, and a load removes them; a file that a live process holds, one of
 * another name or a link stays. */
TEST_F(Orvoctl, LeftoversOfAKilledUpgradeAreReportedAndRemoved)
{
    ASSERT_EQ(run({"load", file("doc.json", R"({"items": []})").string()}).status, 0);
    const fs::path folder = store_.parent_path();
    // The names differ in the part after "new-". Six characters, alone or with "-wal", count as a
    // leftover; "toolong1" has eight and is left alone. The link has a fitting name and is passed
    // over because it is no regular file.
    const fs::path left = folder / ".orvo.db.new-a1B2c3";
    const fs::path left_wal = folder / ".orvo.db.new-a1B2c3-wal";
    const fs::path held = folder / ".orvo.db.new-Zz9Yy8";
    const fs::path other = folder / ".orvo.db.new-toolong1";
    const fs::path link = folder / ".orvo.db.new-LINK00";
    for (const fs::path &f : {left, left_wal, held, other})
        write_file(f, "x");
    fs::create_symlink(dir_ / "doc.json", link);
    const int fd = open(held.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Zeroed as a whole because F_OFD_SETLK requires l_pid to be 0. The write lock covers the
    // first byte of the file.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    // This kind of lock belongs to the open file and not to the process, so anyone who opens the
    // file separately meets it. It lasts until close(fd) below.
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);

    const Result checked = run({"check"});
    for (const fs::path &f : {left, left_wal})
        EXPECT_NE(checked.out.find("WARNING leftover file: " + f.string() + ": "), std::string::npos) << checked.out;
    for (const fs::path &f : {held, other, link})
        EXPECT_EQ(checked.out.find(f.string()), std::string::npos) << checked.out;
    // check reports a leftover and leaves it in place; removing it is for the commands that write.
    EXPECT_TRUE(fs::exists(left));

    ASSERT_EQ(run({"load", (dir_ / "doc.json").string()}).status, 0);
    EXPECT_EQ(temporaries_beside(store_),
              (std::vector<std::string>{".orvo.db.new-LINK00", ".orvo.db.new-Zz9Yy8", ".orvo.db.new-toolong1"}));
    // Gives up the lock. The same file, unchanged, is now reported by check and removed by the
    // next load, so the lock was all that protected it.
    close(fd);
    EXPECT_NE(run({"check"}).out.find("WARNING leftover file: " + held.string() + ": "), std::string::npos);
    ASSERT_EQ(run({"load", (dir_ / "doc.json").string()}).status, 0);
    EXPECT_EQ(temporaries_beside(store_), (std::vector<std::string>{".orvo.db.new-LINK00", ".orvo.db.new-toolong1"}));
}

TEST_F(Orvoctl, StrerrorAndBags)
{
    // The code is read as hexadecimal with or without "0x". 0 is a valid code and has a text too.
    EXPECT_EQ(run({"strerror", "40820200"}).out, "item holds another bag\n");
    EXPECT_EQ(run({"strerror", "0x0"}).out, "success\n");
    const Result bad = run({"strerror", "zz"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "orvoctl: not a status code: \"zz\" (a hexadecimal number, 0x optional)\n");

    const std::string bags = run({"bags"}).out;
    // Counts lines of output and not bags: the first bag alone takes two, its name with the
    // library and its descriptor. A change to the catalogue that adds or removes lines needs a new
    // number here.
    EXPECT_EQ(std::count(bags.begin(), bags.end(), '\n'), 50);
    EXPECT_EQ(bags.rfind("overlay_ocni_mpls_te_global (liboverlay_ocni_mpls_te_oper_bag_descr.dll)\n"
                         "  $11={State}$9;$1=s;$9={NullLabel}p($1);\n",
                         0),
              0u);
    // Without a command orvoctl ends with 2, apart from the 1 of a command that failed.
    EXPECT_EQ(run({}).status, 2);
}

} // namespace
