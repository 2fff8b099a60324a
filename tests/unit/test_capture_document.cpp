/*
 * test_capture_document.cpp - the parts of te_capture that need no store:
 * the --commands choice, the document's output file, its JSON strings
 * against a real parser and the command lines against a real shell, and
 * the two forms of the document.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "capture.h"
#include "mpls_te_show.h"
#include "show.h"
#include "test_child.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_files::read_file;

// Gives each test a new directory of its own and removes it afterwards, so the tests can use fixed
// names such as "out" or "doc.json" without meeting another run's files.
class CaptureDocument : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so it needs a buffer it may change; dir_
        // copies the result before tmpl goes away.
        std::string tmpl = (fs::temp_directory_path() / "capture_document-XXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
    }
    // remove_all removes a symbolic link itself and does not follow it, so the links, the FIFO and
    // the folder that a test leaves here all go with the directory.
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST(CaptureSelection, ProgramsAndCodes)
{
    // A program named without a code stands for all its commands, so that row takes its expected
    // mask from everything() and not from a number of its own.
    const capture::selection all = capture::everything();
    struct Case {
        const char *text;
        bool ok;
        // Bit n stands for command n: "ocni_te_show:6" gives 1u << 6, which is 0x40. The three
        // masks are compared with codes[0], codes[1] and codes[2] in this order, and a program not
        // named has 0.
        std::uint32_t te, rsvp, selfping; /* the codes chosen */
        const char *error;
    } cases[] = {
        {"ocni_te_show", true, all.codes[0], 0, 0, ""},
        {"ocni_te_show:6,ocni_rsvp_show:3,te_selfping_show", true, 1u << 6, 1u << 3, 1u << 1, ""},
        {"ocni_te_show:9,ocni_te_show:1,ocni_te_show:9", true, 1u << 9 | 1u << 1, 0, 0, ""},
        {"ocni_rsvp_show:04", true, 0, 1u << 4, 0, ""},
        {"ocni_te_show:a", false, 0, 0, 0, "--commands: ocni_te_show has no command \"a\""},
        {"ocni_te_show:0", false, 0, 0, 0, "--commands: ocni_te_show has no command \"0\""},
        {"ocni_rsvp_show:5", false, 0, 0, 0, "--commands: ocni_rsvp_show has no command \"5\""},
        {"ocni_te_show:", false, 0, 0, 0, "--commands: ocni_te_show has no command \"\""},
        {"ocni_te_show:+6", false, 0, 0, 0, "--commands: ocni_te_show has no command \"+6\""},
        {"ocni_te_show:106", false, 0, 0, 0, "--commands: ocni_te_show has no command \"106\""},
        {"ocni_te_show:ff", false, 0, 0, 0, "--commands: ocni_te_show has no command \"ff\""},
        {"ocni_te_show,", false, 0, 0, 0, "--commands: no program \"\""},
        {"", false, 0, 0, 0, "--commands: no program \"\""},
        {"te:6", false, 0, 0, 0, "--commands: no program \"te\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        capture::selection chosen;
        std::string error;
        EXPECT_EQ(capture::parse_selection(c.text, chosen, error), c.ok);
        if (c.ok) {
            EXPECT_EQ(chosen.codes[0], c.te);
            EXPECT_EQ(chosen.codes[1], c.rsvp);
            EXPECT_EQ(chosen.codes[2], c.selfping);
        } else {
            // rfind from position 0 finds the text only at the very start, so this is a prefix
            // check: the message may go on after the part given in the table.
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        }
    }
    // 0x3fe is bits 1 to 9, 0x1e bits 1 to 4 and 0x2 bit 1 alone. Bit 0 is clear in each, which
    // agrees with the refusal of "ocni_te_show:0" above, as bit 5 missing from 0x1e does with that
    // of "ocni_rsvp_show:5".
    EXPECT_EQ(all.codes[0], 0x3feu);
    EXPECT_EQ(all.codes[1], 0x1eu);
    EXPECT_EQ(all.codes[2], 0x2u);
}

/* What the JSON form writes of any bytes is what orvoctl's JSON library
 * writes with its replacement of ill-formed UTF-8, and parses back. */
TEST(CaptureJson, StringsAreWhatTheParserReadsBack)
{
    // The text with controls is given its length, 37, because a plain literal would end at the nul
    // inside it; the count also takes in the literal's own closing nul.
    std::vector<std::string> texts = {
        "",
        "plain",
        "quote \" backslash \\ slash /",
        std::string("controls \x01\x1f\x7f\b\f\n\r\t and a nul \0 inside", 37),
        "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
        /* ill-formed from here on */
        "cut \xe2\x82",
        "lone \x80\xbf continuation",
        "overlong \xc0\xaf \xe0\x80\xaf",
        "surrogate \xed\xa0\x80",
        "past the range \xf4\x90\x80\x80 \xf5",
        "\xff\xfe",
    };
    // Counts the entries above the "ill-formed" mark. The check at the end of the loop goes by
    // position, so a well-formed text added there must raise this number.
    constexpr long kWellFormed = 5;
    // The fixed seed makes the same 2000 strings on every run, so a failure can be repeated.
    std::mt19937 random(19);
    for (int i = 0; i < 2000; ++i) {
        std::string bytes(random() % 12, '\0');
        // About one byte in four is ASCII and the others are 0x80 or above, so most strings hold
        // stray, cut or overlong sequences between valid characters. Lengths run from 0 to 11.
        for (char &c : bytes)
            c = static_cast<char>(random() % 4 == 0 ? random() % 0x80 : 0x80 + random() % 0x80);
        texts.push_back(bytes);
    }
    for (const std::string &text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        std::string mine = "\"";
        show::append_json_string(mine, text);
        mine += '"';
        EXPECT_EQ(mine, json(text).dump(-1, ' ', false, json::error_handler_t::replace));
        // Written as it comes, a byte at a time, the text is the same.
        show::json_text pieces;
        std::string streamed = "\"";
        // One byte at a time cuts every multi-byte character at each place where it can be cut.
        for (const char c : text)
            pieces.add(streamed, std::string_view(&c, 1));
        // A text may stop inside a character, as "cut \xe2\x82" does, and only the end of the
        // input settles that. The call comes before the closing quote, so what it adds still lies
        // within the string.
        pieces.finish(streamed);
        streamed += '"';
        EXPECT_EQ(streamed, mine);
        // Well-formed text comes back whole; other text only by replacement.
        const std::string back = json::parse(mine).get<std::string>();
        // text is a reference into the vector, so the difference of the addresses is its index; a
        // copy in the loop would break this.
        if (&text - texts.data() < kWellFormed) {
            EXPECT_EQ(back, text);
        } else if (back != text) {
            // These three bytes are U+FFFD, the replacement character. A random string can happen
            // to be well-formed; it then comes back equal and needs no check here.
            EXPECT_NE(back.find("\xef\xbf\xbd"), std::string::npos);
        }
    }
}

/* A shell reads each command line back into the words it was made of. */
TEST_F(CaptureDocument, CommandLinesReadBackByTheShell)
{
    // No word holds a nul: an argument cannot contain one, and the test uses it to mark the end of
    // each word.
    const std::vector<std::string> words = {
        "ocni_te_show",
        "6",
        "-n",
        "PE1-PE2-GOLD",
        "",
        "two words",
        "it's",
        "$HOME",
        "`id`",
        "a;b|c&d",
        "*",
        "~",
        "new\nline",
        "esc\x1b[31m",
        "back\\slash",
        "\xff\xfe",
        "quote'and\ttab",
        "-",
        "a=b",
        "{x,y}",
        "#hash",
        "!bang",
    };
    const fs::path script = dir_ / "script.sh";
    // printf repeats its format for each argument, so every word is followed by a nul, and empty
    // words and newlines survive. set +H keeps "!" from history expansion. The unnamed stream
    // closes at the end of the statement, so the script is complete before the shell starts.
    std::ofstream(script) << "set +H\nprintf '%s\\0' " << capture::command_line(words) << "\n";
    test_child::Child shell({"/bin/bash", script.string()}, dir_ / "out", dir_ / "err");
    ASSERT_EQ(shell.wait(), 0) << read_file(dir_ / "err");
    std::vector<std::string> back;
    const std::string out = read_file(dir_ / "out");
    // Two nuls in a row give an empty word, as the list requires.
    for (std::size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos; start = end + 1)
        back.push_back(out.substr(start, end - start));
    EXPECT_EQ(back, words);
    // Words with nothing special to the shell stay without quotes.
    EXPECT_EQ(capture::command_line({"ocni_te_show", "9", "-i", "eth1", "-p", "7"}), "ocni_te_show 9 -i eth1 -p 7");
}

TEST_F(CaptureDocument, OutputIsARegularFileReachedWithoutLinks)
{
    const fs::path target = dir_ / "target";
    std::ofstream(target) << "kept";
    fs::create_symlink(target, dir_ / "link");
    // A plain open of a FIFO for writing waits for a reader, and there is none here, so the
    // refusal must also come without blocking.
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder");
    struct Case {
        fs::path path;
        const char *error;
    } refused[] = {
        {dir_ / "link", "a symbolic link, not followed"},
        {dir_ / "fifo", "not a regular file"},
        {dir_ / "folder", "not a regular file"},
        {"/dev/null", "not a regular file"},
        {dir_ / "absent" / "file", "No such file or directory"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(capture::open_output(c.path, error), -1);
        EXPECT_EQ(error, c.error);
    }
    // The refusal of the link must come before anything is emptied: following it with truncation
    // would have lost this text.
    EXPECT_EQ(read_file(target), "kept");

    // An existing file is emptied, a new one created as the umask allows.
    std::ofstream(dir_ / "old") << "a longer text than the new one";
    // The umask belongs to the whole process, so it is set to a known value for the mode check
    // below and put back after the loop. With 022, a request for 0666 gives 0644.
    const mode_t mask = umask(022);
    // "old" starts out longer than what is written: without truncation it would read "doconger
    // text than the new one".
    for (const char *name : {"old", "new"}) {
        std::string error;
        const int fd = capture::open_output(dir_ / name, error);
        ASSERT_GE(fd, 0) << error;
        capture::output out(fd);
        out.write("doc");
        EXPECT_TRUE(out.flush());
        close(fd);
        EXPECT_EQ(read_file(dir_ / name), "doc");
    }
    umask(mask);
    EXPECT_EQ(fs::status(dir_ / "new").permissions(), fs::perms(0644));
}

TEST(CaptureOutput, AFailedWriteIsKept)
{
    // Every write to /dev/full fails with ENOSPC, which gives a full disk without filling one.
    const int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    capture::output out(fd);
    out.write("x");
    EXPECT_FALSE(out.flush());
    EXPECT_EQ(out.error(), ENOSPC);
    out.write("y");
    EXPECT_FALSE(out.flush());
    close(fd);
}

const capture::heading kHeading = {"1.0.0", "/tmp/a b.db", "2026-12-16T20:00:00Z"};
const capture::command kTunnel = {&ocni_te_show_program, {"ocni_te_show", "6", "-n", "A B"}};
// The last byte is not UTF-8: the text form must pass it on unchanged, the JSON form must replace
// it.
const capture::command kInterface = {&ocni_te_show_program, {"ocni_te_show", "5", "-i", "eth\xff"}};

/* The document that fill writes in the form asked for, read back from
 * file. */
template <class Fill>
std::string written(bool json_form, const fs::path &file, Fill fill)
{
    std::string error;
    const int fd = capture::open_output(file, error);
    EXPECT_GE(fd, 0) << error;
    {
        // The document writes through out, so it is declared after it and destroyed before it, and
        // both are gone before the descriptor is closed.
        capture::output out(fd);
        const std::unique_ptr<capture::document> doc =
            json_form ? capture::json_document(out) : capture::text_document(out);
        EXPECT_EQ(doc->takes_data(), json_form);
        fill(*doc);
        EXPECT_TRUE(out.flush());
    }
    close(fd);
    return read_file(file);
}

/* A document of the two commands, the second failing, written to file;
 * each program's output comes in pieces, one cutting a character. */
std::string write_document(bool json_form, const fs::path &file)
{
    // Shows the order of calls: begin, then for each command its output, ended, and data and
    // failures where the form takes them, and end once at the close.
    return written(json_form, file, [](capture::document &doc) {
        doc.begin(kHeading);
        doc.command(kTunnel);
        // The first byte of a three-byte character ends this piece and the next piece brings the
        // other two; both forms must show the character whole.
        doc.out("\nBytes: 18446744073709551615\n\xe2");
        doc.out("\x82\xac\n");
        doc.ended(0, "");
        if (doc.takes_data()) {
            doc.data(R"({"bytes": )");
            doc.data("18446744073709551615}");
            doc.failures({{"/interface/0", 0x40818600, "Item Not found"}});
        }
        doc.command(kInterface);
        doc.out("partial");
        doc.ended(1, "Interface ID not provided");
        doc.end();
    });
}

TEST_F(CaptureDocument, TextFormShowsEachStreamAsItIs)
{
    const std::string rule(70, '=');
    // A command with status 0 and no error output gets no trailing sections. The second shows all
    // of them, and each stream that lacks a final newline is marked, so that the added line break
    // is not taken for output.
    EXPECT_EQ(write_document(false, dir_ / "doc.txt"), "te_capture 1.0.0\n"
                                                       "store: '/tmp/a b.db'\n"
                                                       "captured at: 2026-12-16T20:00:00Z\n"
                                                       "\n" +
                                                           rule + "\n$ ocni_te_show 6 -n 'A B'\n" + rule +
                                                           "\n"
                                                           "\nBytes: 18446744073709551615\n\xe2\x82\xac\n"
                                                           "\n" +
                                                           rule + "\n$ ocni_te_show 5 -i 'eth\xff'\n" + rule +
                                                           "\n"
                                                           "partial\n"
                                                           "\\ no newline at end\n"
                                                           "--- standard error\n"
                                                           "Interface ID not provided\n"
                                                           "\\ no newline at end\n"
                                                           "--- exit status 1\n");
}

TEST_F(CaptureDocument, JsonFormIsOneDocument)
{
    // parse throws on anything after the first value, so getting past this line already shows that
    // the output is a single document.
    const json doc = json::parse(write_document(true, dir_ / "doc.json"));
    EXPECT_EQ(doc["version"], "1.0.0");
    EXPECT_EQ(doc["store"], "/tmp/a b.db");
    EXPECT_EQ(doc["captured_at"], "2026-12-16T20:00:00Z");
    ASSERT_EQ(doc["commands"].size(), 2u);
    const json &tunnel = doc["commands"][0];
    EXPECT_EQ(tunnel["argv"], json(kTunnel.argv));
    EXPECT_EQ(tunnel["status"], 0);
    EXPECT_EQ(tunnel["stdout"], "\nBytes: 18446744073709551615\n\xe2\x82\xac\n");
    EXPECT_EQ(tunnel["stderr"], "");
    // 2^64 - 1 has no exact double, so the number must reach the document with its digits
    // untouched, although it came in two pieces.
    EXPECT_EQ(tunnel["data"]["bytes"].get<std::uint64_t>(), 18446744073709551615u);
    EXPECT_EQ(tunnel["failures"],
              json::parse(R"([{"path": "/interface/0", "status": "0x40818600", "text": "Item Not found"}])"));
    const json &interface = doc["commands"][1];
    EXPECT_EQ(interface["argv"][3], "eth\xef\xbf\xbd");
    EXPECT_EQ(interface["status"], 1);
    EXPECT_EQ(interface["stdout"], "partial");
    EXPECT_EQ(interface["stderr"], "Interface ID not provided");
    // The second command was given no data and no failures, which reads back as null and an empty
    // array, not as missing members.
    EXPECT_TRUE(interface["data"].is_null());
    EXPECT_EQ(interface["failures"], json::array());
    // Stays 1 although the second command ended with status 1: an exit status alone is not
    // counted.
    EXPECT_EQ(doc["entries_with_failures"], 1);
}

/* A command that tells a failure per entry of a large list: its failures
 * go out in blocks, and read back whole and in order. */
TEST_F(CaptureDocument, JsonFormKeepsEveryFailureOfALongList)
{
    std::vector<show::failure_entry> told;
    // Path, status and text all change with i, so a lost, repeated or swapped entry shows up at
    // its index.
    for (unsigned i = 0; i < 3000; ++i)
        told.push_back({"/sessions/session/" + std::to_string(i), 0x40818600 + i,
                        "Error initializing datalist sessions/" + std::to_string(i) + "/explicit-route-objects/"});
    const std::string text = written(true, dir_ / "doc.json", [&told](capture::document &doc) {
        doc.begin(kHeading);
        doc.command(kTunnel);
        doc.ended(0, "");
        doc.data("{}");
        doc.failures(told);
        doc.end();
    });
    const json failures = json::parse(text)["commands"][0]["failures"];
    // Stops here on a wrong count, since the loop below indexes failures by the size of told.
    ASSERT_EQ(failures.size(), told.size());
    for (std::size_t i = 0; i < told.size(); ++i) {
        // "0x", at most eight digits and the nul need 11 bytes. The last entry, i = 2999, has
        // status 0x408191b7.
        char status[16];
        std::snprintf(status, sizeof status, "0x%x", told[i].status);
        ASSERT_EQ(failures[i], json({{"path", told[i].path}, {"status", status}, {"text", told[i].text}})) << i;
    }
}

} // namespace
