/*
 * test_show_json.cpp - the printer's JSON mode, and the programs' in-process
 * entries. The printer alone: scopes, keys, escaping, numbers and the depth
 * bound. The programs: every golden case that a still store can answer in
 * one process runs through its program's request on a view of one bind at
 * a common root, in text (which must be what the case expects of the
 * program) and in JSON (which must parse, with no key twice in an object,
 * and hold every number of the text).
 */
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "docload.h"
#include "golden_match.h"
#include "mpls_te_show.h"
#include "orvo.h"
#include "selfping_bag.h"
#include "show.h"
#include "show_programs.h"
#include "te_bags.h"
#include "test_patterns.h"
#include "velk.h"

namespace fs = std::filesystem;
using nlohmann::json;

/* The session guard's test of the client library file is bypassed: these
 * tests bind straight to the client. */
extern "C" uint32_t __wrap_orvo_bind(orvo_handle **handle, const char *root, uint32_t flags)
{
    // With the linker's --wrap option, calls to orvo_bind arrive here, so a session in these tests
    // binds whether or not the library file exists.
    return _orvo_bind(handle, root, flags);
}

extern "C" uint32_t __wrap_orvo_unbind(orvo_handle *handle)
{
    // Wrapped together with the bind: the guarded unbind answers ORVO_E_LIB_ABSENT as long as the
    // library file has not been found.
    return _orvo_unbind(handle);
}

namespace {

/* What fn(printer) writes in mode m. */
template <typename Fn>
std::string printed(show::printer::mode m, Fn fn)
{
    std::string out;
    // Both streams go to one string, so in text mode the failures stand among the output in the
    // order they were written.
    show::printer p(m, &out, &out);
    fn(p);
    // The return value is set up from out before p is destroyed, so whatever the printer holds
    // back has to be written here and not in its destructor.
    p.finish();
    return out;
}

/* The keys of each open object, read with the SAX interface, as a DOM
 * keeps one value per key. */
struct duplicate_finder : json::json_sax_t {
    // A stack with the innermost open object last. Arrays push nothing, since a key belongs to the
    // object around it.
    std::vector<std::set<std::string>> objects;
    std::string duplicate;
    // Returning true from a callback tells the parser to go on; the values themselves do not
    // matter here.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(json::number_integer_t) override { return true; }
    bool number_unsigned(json::number_unsigned_t) override { return true; }
    bool number_float(json::number_float_t, const std::string &) override { return true; }
    bool string(std::string &) override { return true; }
    bool binary(json::binary_t &) override { return true; }
    bool start_object(std::size_t) override
    {
        objects.emplace_back();
        return true;
    }
    bool key(std::string &k) override
    {
        // insert().second is false when the innermost object already has the key. The same key one
        // level down is no duplicate: {"a":{"a":1}} puts its two in different sets. The first
        // duplicate found is the one kept.
        if (!objects.back().insert(k).second && duplicate.empty())
            duplicate = k;
        return true;
    }
    bool end_object() override
    {
        objects.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // Returning false makes sax_parse return false, which duplicate_key reports as a failed
    // expectation together with the text.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }
};

/* The key written twice in one object of text, or "" when none is. */
std::string duplicate_key(const std::string &text)
{
    duplicate_finder finder;
    EXPECT_TRUE(json::sax_parse(text, &finder)) << text;
    return finder.duplicate;
}

/* ---- the printer alone ---- */

using mode = show::printer::mode;

TEST(ShowPrinter, ScopesIndentTextAndNestJson)
{
    // One function is run in both modes, so the text and the JSON compared below come from the
    // same calls.
    const auto show = [](show::printer &p) {
        p.line("top\n");
        // The scope closes when the variable is destroyed, so it needs a name: an unnamed
        // temporary would close at the end of this statement. The 2 is the indent that its lines
        // get in text mode.
        const show::printer::scope outer = p.object("outer-thing", 2);
        p.print_uint("Count", 3, "count ");
        {
            // The inner block ends the array before the State rows, which belong to outer-thing
            // again. Its indent adds to the outer one, so the names stand four columns in.
            const show::printer::scope list = p.array("Items", 2);
            for (const char *item : {"a", "b"}) {
                // An array element has no key, hence the empty name. Declared inside the loop, it
                // closes before the next element opens.
                const show::printer::scope element = p.object({});
                p.print_text("Name", item, "name ", "NOT_SET");
            }
        }
        // A null text shows its fallback in text mode and leaves no member in JSON.
        p.print_text("State.OperStatus", nullptr, "oper ", "NOT_SET");
        // The dots of a member name become nested objects, which stay open while the next rows
        // share them: OutPackets joins InPackets in counters, Mtu closes counters but stays in
        // state, and Other closes state too.
        p.print_uint("State.Counters.InPackets", 7, "in ");
        p.print_uint("State.Counters.OutPackets", 8, "out ");
        p.print_uint("State.Mtu", 9, "mtu [", "]\n");
        p.print_uint("Other", 1, "other ");
    };
    EXPECT_EQ(printed(mode::text, show), "top\n"
                                         "  count 3\n"
                                         "    name a\n"
                                         "    name b\n"
                                         "  oper NOT_SET\n"
                                         "  in 7\n"
                                         "  out 8\n"
                                         "  mtu [9]\n"
                                         "  other 1\n");
    const std::string text = printed(mode::json, show);
    // Checked on the raw text, because json::parse keeps a single value for a repeated key and
    // would hide an object that was closed and opened again under the same name.
    EXPECT_EQ(duplicate_key(text), "");
    EXPECT_EQ(json::parse(text), json::parse(R"({"outer-thing": {"count": 3,
        "items": [{"name": "a"}, {"name": "b"}],
        "state": {"counters": {"in-packets": 7, "out-packets": 8}, "mtu": 9},
        "other": 1}})"));
}

TEST(ShowPrinter, MemberPathsInTheModelsForm)
{
    // A capital starts a word, but a run of capitals is one word up to the capital that starts the
    // next: IPAddress splits before its second A. A digit does not split (P2pTunnel gives
    // p2p-tunnel), and a name already in the model's form passes unchanged.
    const struct {
        const char *member;
        const char *key;
    } rows[] = {
        {"InstallDelay", "install-delay"},
        {"LastSampleMeasuredRsvpUtil", "last-sample-measured-rsvp-util"},
        {"IPAddress", "ip-address"},
        {"P2pTunnel", "p2p-tunnel"},
        {"p2p-primary-path", "p2p-primary-path"},
        {"Errors", "errors"},
    };
    for (const auto &r : rows) {
        const json got = json::parse(printed(mode::json, [&](show::printer &p) { p.json_value(r.member, "x"); }));
        EXPECT_TRUE(got.contains(r.key)) << r.member << " gave " << got.dump();
    }
}

/* A 64-bit member is a string of its digits in full, whatever its value;
 * a narrower one a number, signed when its member is. */
TEST(ShowPrinter, NumbersByTheWidthOfTheirMember)
{
    using stats = mpls_te_selfping_statistics_rec;
    using tunnel = overlay_ocni_mpls_te_tunnel_state_rec;
    // The first row holds the extremes of the four widths, where a wrong sign or a cut to 32 bits
    // would show. A reader that keeps numbers as doubles is exact only up to 2^53, which the
    // quoted 64-bit digits do not depend on.
    const struct {
        std::uint64_t wide;
        std::int64_t signed_wide;
        std::uint32_t narrow;
        std::int32_t signed_narrow;
        const char *json;
    } rows[] = {
        {UINT64_MAX, INT64_MIN, UINT32_MAX, INT32_MIN,
         R"({"average-response-time-seconds":"18446744073709551615","cleared-since":"-9223372036854775808",)"
         R"("operations-count":4294967295,"metric":-2147483648})"},
        {0, 0, 0, 0, R"({"average-response-time-seconds":"0","cleared-since":"0","operations-count":0,"metric":0})"},
        {1797292779750000123, 1797292779, 7, -2,
         R"({"average-response-time-seconds":"1797292779750000123","cleared-since":"1797292779",)"
         R"("operations-count":7,"metric":-2})"},
    };
    for (const auto &r : rows) {
        stats s = {};
        s.AverageResponseTimeSeconds = r.wide;
        s.ClearedSince = r.signed_wide;
        s.OperationsCount = r.narrow;
        std::int32_t metric = r.signed_narrow;
        // The tunnel's members are pointers and null means not set, so zeroing the record unsets
        // them. Metric points at the local above, which must live until the record has been
        // printed.
        tunnel t = {};
        t.Metric = &metric;
        const std::string text = printed(mode::json, [&](show::printer &p) {
            p.json_member(SHOW_MEMBER(stats, AverageResponseTimeSeconds), &s);
            p.json_member(SHOW_MEMBER(stats, ClearedSince), &s);
            p.json_member(SHOW_MEMBER(stats, OperationsCount), &s);
            p.json_member(SHOW_MEMBER(tunnel, Metric), &t);
            p.json_member(SHOW_MEMBER(tunnel, HoldPriority), &t); /* not set: left out */
        });
        // Compared as text and not parsed, so the quotes around the 64-bit values and the order of
        // the members are tested too.
        EXPECT_EQ(text, r.json);
    }
}

/* A number the store keeps as text is a number when it reads back as the
 * same text, else the text. */
TEST(ShowPrinter, NumbersKeptAsText)
{
    // 4294967295 is the largest value written as a number; one more needs 33 bits and stays text.
    // "07" would read back as 7, which is a different text, so it keeps its quotes. A null pointer
    // leaves the member out, while an empty text is kept as one.
    const struct {
        const char *text;
        const char *json;
    } rows[] = {
        {"0", R"({"p":0})"},
        {"7", R"({"p":7})"},
        {"4294967295", R"({"p":4294967295})"},
        {"4294967296", R"({"p":"4294967296"})"},
        {"07", R"({"p":"07"})"},
        {"ALL", R"({"p":"ALL"})"},
        {"", R"({"p":""})"},
        {"-1", R"({"p":"-1"})"},
        {"99999999999", R"({"p":"99999999999"})"},
        {nullptr, R"({})"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(printed(mode::json, [&](show::printer &p) { p.json_number_text("p", r.text); }), r.json)
            << (r.text != nullptr ? r.text : "null");
}

/* An entry scope is a list of one entry: in text an indent, in JSON an
 * array holding the one object that the entry's members go into. */
TEST(ShowPrinter, AnEntryIsAListOfOne)
{
    const auto show = [](show::printer &p) {
        // The dotted name opens the object lsps and in it the array tunnel, whose one element
        // takes the members that follow.
        const show::printer::scope entry = p.entry("Lsps.Tunnel", 2);
        p.json_value("name", "T1");
        // A failure's text is written without the scope's indent, as the expected text shows.
        p.fail(show::stream::out, 3, "inside\n");
        p.print_uint("State.Metric", 5, "metric ");
        {
            // No indent is given, and json_value writes nothing in text mode, so this scope leaves
            // no trace in the text.
            const show::printer::scope inner = p.entry("Path");
            p.json_value("name", "P");
        }
        // Comes after two closed groups, state and path, and must land in the entry's own object
        // beside them.
        p.print_uint("After", 1, "after ");
    };
    EXPECT_EQ(printed(mode::text, show), "inside\n  metric 5\n  after 1\n");
    std::string data;
    std::vector<show::failure_entry> failures;
    {
        // JSON mode gets no error stream here: its failures are collected and read through
        // failures().
        show::printer p(mode::json, &data, nullptr);
        show(p);
        p.finish();
        failures = p.failures();
    }
    EXPECT_EQ(duplicate_key(data), "");
    EXPECT_EQ(json::parse(data), json::parse(R"({"lsps": {"tunnel": [{"name": "T1", "state": {"metric": 5},
        "path": [{"name": "P"}], "after": 1}]}})"));
    ASSERT_EQ(failures.size(), 1u);
    // The path ends in the entry's position in its array, so the one entry is number 0.
    EXPECT_EQ(failures[0].path, "/lsps/tunnel/0");
}

TEST(ShowPrinter, StringsEscapedAndValidUtf8)
{
    struct row {
        std::string in;
        std::string json; /* the string as written, quotes included */
    };
    // A hex escape takes in every hex digit after it, so the literals are split: "\x07del" would
    // read \x07de as one escape. DEL stays as it is, since JSON asks for escapes below 0x20. The
    // bytes ef bf bd are U+FFFD, written once for each maximal subpart: e2 82 begins a valid
    // sequence and gives one, but ed cannot be followed by a0, so ed a0 80 gives three.
    const row rows[] = {
        {"plain", R"("plain")"},
        {"quote\" back\\slash", R"("quote\" back\\slash")"},
        {"line\nend\ttab\r\b\f", R"("line\nend\ttab\r\b\f")"},
        {"bell\x07"
         "del\x7f"
         "esc\x1b",
         "\"bell\\u0007del\x7f"
         "esc\\u001b\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"lone\xff", "\"lone\xef\xbf\xbd\""},                 /* no UTF-8 byte */
        {"cut\xe2\x82", "\"cut\xef\xbf\xbd\""},               /* a sequence cut short: one maximal subpart */
        {"long\xc0\xaf", "\"long\xef\xbf\xbd\xef\xbf\xbd\""}, /* an overlong form */
        {"half\xed\xa0\x80", "\"half\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},                 /* a surrogate */
        {"past\xf4\x90\x80\x80", "\"past\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""}, /* past U+10FFFF */
    };
    for (const row &r : rows) {
        const std::string text = printed(mode::json, [&](show::printer &p) { p.json_value("v", r.in.c_str()); });
        EXPECT_EQ(text, "{\"v\":" + r.json + "}");
        EXPECT_TRUE(json::accept(text)) << text;
    }
}

/* The escaper reads plain text 8 bytes at a time: each ASCII byte, and
 * well-formed and ill-formed UTF-8, at each place of a word and across two,
 * give what the byte gives alone between plain runs. nlohmann's serializer
 * is the reference for the ASCII bytes. */
TEST(ShowPrinter, EveryByteAtEveryPlaceOfAWord)
{
    // append_json_string adds the escaped text without the quotes around it, so the results can be
    // compared with plain joined strings.
    const auto escaped = [](const std::string &text) {
        std::string to;
        show::append_json_string(to, text);
        return to;
    };
    std::vector<std::pair<std::string, std::string>> pieces; /* text, as it stands in the string */
    for (int byte = 0; byte < 0x80; ++byte) {
        // Built with a length and not from a C string, so that byte 0 is a character of its own.
        const std::string one(1, static_cast<char>(byte));
        const std::string dumped = json(one).dump();
        // Drops the quotes that dump() puts around a string: a newline dumps as four characters,
        // of which the middle two are kept.
        pieces.emplace_back(one, dumped.substr(1, dumped.size() - 2));
    }
    for (const char *kept : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"})
        pieces.emplace_back(kept, kept);
    // The ill-formed pieces have their replacements written out, because nlohmann's dump() throws
    // on them by default.
    pieces.emplace_back("\xff", "\xef\xbf\xbd");
    pieces.emplace_back("\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd");
    pieces.emplace_back("\xe2\x82", "\xef\xbf\xbd");
    for (const auto &[piece, expected] : pieces)
        for (std::size_t before = 0; before < 17; ++before) {
            // Heads of 0 to 16 bytes put the piece at each offset of an 8-byte word twice and let
            // longer pieces straddle two words. The tail leaves whole words to read after it, and
            // its z also ends a sequence that was cut short.
            const std::string head(before, 'a'), tail(19, 'z');
            // The message dumps the piece in ASCII with the replace handler, as the default one
            // would throw on ill-formed UTF-8.
            EXPECT_EQ(escaped(head + piece + tail), head + expected + tail)
                << before << " bytes before " << json(piece).dump(-1, ' ', true, json::error_handler_t::replace);
        }
    // A single quote between two long plain runs: nothing may be lost or doubled where the fast
    // reading stops and starts again.
    const std::string plain(4096, 'x');
    EXPECT_EQ(escaped(plain + "\"" + plain), plain + "\\\"" + plain);
}

TEST(ShowPrinter, FailuresAreEntriesWithTheirStatus)
{
    const auto show = [](show::printer &p) {
        const show::printer::scope item = p.object("global");
        p.fail(show::stream::out, ORVO_E_ITEM_NOT_FOUND, "Item Not found\n");
        // Status 0 marks a failure that has no error code. The text is a printf format with its
        // arguments, and the newline at its end is not part of the collected entry.
        p.fail(show::stream::err, 0, "%s not provided\n", "Tunnel name");
        const show::printer::scope list = p.array("Entries");
        p.fail_on_path("Error initializing list ", "a/b/", ORVO_E_NOT_FOUND);
    };
    std::string out, err;
    {
        // No finish() here: the block destroys the printer, and with it the scopes' owner, before
        // out and err are read.
        show::printer p(mode::text, &out, &err);
        show(p);
    }
    // fail_on_path adds to its text the path, the message of the status and the status itself in
    // hex.
    EXPECT_EQ(out, std::string("Item Not found\nError initializing list a/b/: ") + velk_strerror(ORVO_E_NOT_FOUND) +
                       " (0x40818600)\n");
    EXPECT_EQ(err, "Tunnel name not provided\n");

    std::string data;
    std::vector<show::failure_entry> failures;
    {
        show::printer p(mode::json, &data, nullptr);
        show(p);
        {
            const show::printer::scope list = p.array("List");
            {
                // An element that opens and closes at once, so that the next one is at position 1
                // and the path "/list/1" proves that elements are counted.
                const show::printer::scope first = p.object({});
            }
            const show::printer::scope second = p.object({});
            p.fail(show::stream::out, 2, "In the second\n");
        }
        p.fail(show::stream::out, 1, "At the top\n");
        p.finish();
        failures = p.failures();
    }
    // The failures leave nothing in the document; the scopes they happened in are there, empty.
    EXPECT_EQ(json::parse(data), json::parse(R"({"global": {"entries": []}, "list": [{}, {}]})"));
    ASSERT_EQ(failures.size(), 5u);
    EXPECT_EQ(failures[0].path, "/global");
    EXPECT_EQ(failures[0].status, ORVO_E_ITEM_NOT_FOUND);
    EXPECT_EQ(failures[0].text, "Item Not found");
    EXPECT_EQ(failures[1].path, "/global");
    EXPECT_EQ(failures[1].status, 0u);
    EXPECT_EQ(failures[1].text, "Tunnel name not provided");
    EXPECT_EQ(failures[2].path, "/global/entries");
    EXPECT_EQ(failures[2].status, ORVO_E_NOT_FOUND);
    EXPECT_EQ(failures[3].path, "/list/1");
    EXPECT_EQ(failures[3].text, "In the second");
    // Outside every scope the path is empty, not "/".
    EXPECT_EQ(failures[4].path, "");
}

TEST(ShowPrinter, NestingIsBounded)
{
    // Eight levels past the bound, so that scopes are opened and closed beyond it as well.
    const int deep = show::printer::kMaxDepth + 8;
    const std::string text = printed(mode::json, [&](show::printer &p) {
        // The vector keeps the scopes open together; a scope local to the loop body would close on
        // each pass and nothing would nest.
        std::vector<std::unique_ptr<show::printer::scope>> scopes;
        for (int i = 0; i < deep; ++i)
            scopes.push_back(std::make_unique<show::printer::scope>(p, "level", 0, show::printer::kind::object));
        p.json_value("leaf", "1");
        p.fail(show::stream::out, 1, "lost\n");
    });
    const json got = json::parse(text);
    int depth = 0;
    // Follows "level" down from the root. The root is the first of the kMaxDepth open objects, so
    // the last of them holds a "level" too, with null in place of the object that would go past
    // the bound.
    const json *at = &got;
    while (at->is_object() && at->contains("level")) {
        at = &(*at)["level"];
        ++depth;
    }
    EXPECT_TRUE(at->is_null());
    EXPECT_EQ(depth, show::printer::kMaxDepth);
    // A member written below the bound is dropped and does not slip into the deepest object that
    // is still open. The document stays well formed, or the parse above would have thrown.
    EXPECT_EQ(text.find("leaf"), std::string::npos);
}

TEST(ShowPrinter, RowsAsValues)
{
    using tunnel = overlay_ocni_mpls_te_tunnel_state_rec;
    uint64_t big = UINT64_MAX;
    int32_t negative = -2;
    uint8_t yes = 1;
    uint8_t all_ones = 255;
    char secret_text[] = "key";
    // Name points to a char pointer, so the text needs this variable between the two.
    char *secret = secret_text;
    tunnel set = {};
    set.Counters.Bytes = &big;
    set.Metric = &negative;
    uint32_t flag_set = 1;
    set.SoftPreemption = &flag_set;
    // The form of a row shapes the text: 255 reads ff there in the hex row, while JSON keeps the
    // plain number 255.
    set.HoldPriority = &all_ones;
    // The value 1 picks kind_texts[1], so both modes show "one".
    set.SetupPriority = &yes;
    set.Name = &secret;
    const char *const truth_texts[] = {"no", "yes"};
    const show::names truth = {truth_texts, 2, "yes", "unset"};
    const char *const kind_texts[] = {"zero", "one", "two"};
    const show::names kinds = {kind_texts, 3, "other", "unset"};
    const show::row rows[] = {
        {"Bytes: ", SHOW_MEMBER(tunnel, Counters.Bytes), show::form::number},
        {"Packets: ", SHOW_MEMBER(tunnel, Counters.Packets), show::form::number},
        {"Metric: ", SHOW_MEMBER(tunnel, Metric), show::form::signed_number},
        {"Soft: ", SHOW_MEMBER(tunnel, SoftPreemption), show::form::flag, "", &truth},
        {"Auto: ", SHOW_MEMBER(tunnel, AutoGenerated), show::form::flag, "", &truth},
        {"Hex: ", SHOW_MEMBER(tunnel, HoldPriority), show::form::hex},
        {"Kind: ", SHOW_MEMBER(tunnel, SetupPriority), show::form::enumeration, "", &kinds},
        {"Name: ", SHOW_MEMBER(tunnel, Name), show::form::masked},
    };
    const show::row_style style = {"unset", false};
    const auto show = [&](show::printer &p) { p.print_rows(set, rows, style); };
    EXPECT_EQ(printed(mode::text, show), "Bytes: 18446744073709551615\n"
                                         "Packets: unset\n"
                                         "Metric: -2\n"
                                         "Soft: yes\n"
                                         "Auto: unset\n"
                                         "Hex: ff\n"
                                         "Kind: one\n"
                                         "Name: ********\n");
    const std::string text = printed(mode::json, show);
    const json got = json::parse(text);
    EXPECT_EQ(got["counters"]["bytes"], "18446744073709551615");
    EXPECT_FALSE(got["counters"].contains("packets"));
    EXPECT_EQ(got["metric"], -2);
    // A flag is a JSON boolean, although the text takes its word from the names table.
    EXPECT_EQ(got["soft-preemption"], true);
    EXPECT_FALSE(got.contains("auto-generated"));
    EXPECT_EQ(got["hold-priority"], 255);
    EXPECT_EQ(got["setup-priority"], "one");
    // Eight asterisks for a text of three characters: the mask does not give away the length.
    EXPECT_EQ(got["name"], "********");
    EXPECT_EQ(text.find("\"key\""), std::string::npos) << "a masked text stays masked";
}

/* ---- the programs ---- */

struct program_case {
    std::string id;
    json spec;
};

// GoogleTest finds this by argument-dependent lookup and prints it for a failed parameter, in
// place of the object's bytes.
void PrintTo(const program_case &c, std::ostream *os)
{
    *os << c.id << ": " << c.spec.value("name", "");
}

/* Every golden case that one process can answer on a still store: no
 * failpoints (read once per process), the library there and te_control
 * running (the request takes its check as an argument). */
std::vector<program_case> load_cases()
{
    std::vector<fs::path> files;
    for (const auto &entry : fs::recursive_directory_iterator(GOLDEN_DIR))
        if (entry.is_regular_file() && entry.path().extension() == ".json")
            files.push_back(entry.path());
    // A directory iterator gives no fixed order; sorting keeps the order of the cases the same
    // from run to run.
    std::sort(files.begin(), files.end());
    std::vector<program_case> cases;
    for (const fs::path &file : files) {
        std::ifstream in(file);
        json data = json::parse(in);
        // A file may hold one case on its own, which is treated as a list of one.
        if (!data.is_array())
            data = json::array({data});
        for (std::size_t i = 0; i < data.size(); ++i) {
            const json &spec = data[i];
            // A case that does not mention library or te_control counts as having both.
            if (spec.contains("failpoints") || !spec.value("library", true) || !spec.value("te_control", true))
                continue;
            // The number is the case's position in its file, skipped cases included, so it leads
            // straight to the case: the third one of folder/x.json is folder_x_2.
            std::string id =
                file.parent_path().filename().string() + "_" + file.stem().string() + "_" + std::to_string(i);
            cases.push_back({id, spec});
        }
    }
    return cases;
}

/* The numbers a text shows: runs of digits standing on their own (not in a
 * name like eth0, an address like 10.0.0.1, a time of day like 22:13:20 or
 * a code like 0x40818600). Dates and durations are left out: they render a
 * time stamp that the data holds as a number. So are the "Keys (...): "
 * lines: a list's keys are in the data as the key members of the entries
 * that the command shows, and a listing of the others is not its data. */
std::vector<std::string> numbers_in_text(std::string text)
{
    // Group 1 is the newline before the line, or nothing at the start of the text, and "$1" puts
    // it back. The match stops before the line's own newline, which leaves that one for a Keys
    // line that follows directly.
    text = test_patterns::replace(text, R"((^|\n)Keys \([^)]*\): [^\n]*)", "$1");
    const std::string date =
        R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) +\d+ \d\d:\d\d:\d\d \d+)";
    // The words that stand in for dates and durations have no digits, so "2d 03:04:05" adds no
    // number and the texts around it do not run together.
    text = test_patterns::replace(test_patterns::replace(text, date, "DATE"), R"(\d+d \d\d:\d\d:\d\d)", "DURATION");
    std::vector<std::string> found;
    for (const auto &number : test_patterns::all(text, R"((^|[^A-Za-z0-9_.:/-])(\d+)(?=$|[^A-Za-z0-9_.:/-]))"))
        found.push_back(number.groups[2]);
    return found;
}

/* What the data holds as numbers: its numbers, the sizes and positions of
 * its arrays, and the digit runs of its texts (names, keys, 64-bit numbers,
 * the messages of failures). A negative number is also its unsigned 32-bit
 * reading, which the text shows of some signed members. */
void numbers_in_json(const json &value, std::set<std::string> &found)
{
    if (value.is_number_unsigned() || value.is_number_integer()) {
        found.insert(value.dump());
        // The value -2 is held as "-2" and as "4294967294", its 32-bit pattern read without a
        // sign.
        if (value.is_number_integer() && value.get<std::int64_t>() < 0)
            found.insert(std::to_string(static_cast<std::uint32_t>(value.get<std::int64_t>())));
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        for (const auto &digits : test_patterns::all(text, R"(\d+)"))
            found.insert(digits.groups[0]);
    } else if (value.is_array()) {
        // Runs up to and including the size: an array of three holds 0 to 3, which covers its
        // positions counted from 0 or from 1 and its length.
        for (std::size_t i = 0; i <= value.size(); ++i)
            found.insert(std::to_string(i));
        for (const json &element : value)
            numbers_in_json(element, found);
    } else if (value.is_object()) {
        // Only the values are searched; digits in a member's name do not count as data.
        for (const auto &[key, member] : value.items())
            numbers_in_json(member, found);
    }
}

/* A fresh store filled with the case's documents, bound once at the common
 * root of the three programs. */
class CaseStore {
public:
    explicit CaseStore(const json &spec)
    {
        std::string pattern = (fs::temp_directory_path() / "show-json-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        // Set before the documents are loaded, as the load below is given no store path. The
        // variable belongs to the whole process, so two of these objects must not live at the same
        // time.
        setenv("ORVO_STORE", (dir_ / "orvo.db").c_str(), 1);
        // The case may give no document, one, or a list of them; the next lines bring the three
        // forms to one list.
        json docs = spec.value("store", json::array());
        if (!docs.is_array())
            docs = json::array({docs});
        // A case without documents still loads one that has no items, so the load step runs for it
        // as well.
        if (docs.empty())
            docs.push_back(json{{"items", json::array()}});
        std::vector<std::string> files;
        for (std::size_t i = 0; i < docs.size(); ++i) {
            files.push_back((dir_ / ("doc" + std::to_string(i) + ".json")).string());
            // The stream is a temporary, closed at the end of the statement, so the file is
            // complete before it is loaded.
            std::ofstream(files.back()) << docs[i].dump();
        }
        // The && stops loading at the first document that fails, so error_ keeps that one's
        // message.
        for (const std::string &file : files) /* in order, each loaded as orvoctl load does */
            loaded_ = loaded_ && docload::load_documents({file}, {}, nullptr, &error_);
    }
    ~CaseStore()
    {
        // Sessions on the store have to be closed by now, since its directory goes away with the
        // object.
        unsetenv("ORVO_STORE");
        fs::remove_all(dir_);
    }
    // A copy would remove the same directory a second time, under the object still using it.
    CaseStore(const CaseStore &) = delete;
    CaseStore &operator=(const CaseStore &) = delete;
    // A constructor cannot use GoogleTest's ASSERT macros, which return from the function, so the
    // tests check the outcome through this.
    bool loaded() const { return loaded_; }
    const std::string &error() const { return error_; }

private:
    fs::path dir_;
    bool loaded_ = true;
    std::string error_;
};

struct run_result {
    std::string out, err, data;
    std::vector<show::failure_entry> failures; /* JSON mode's */
    // Stays -1 when the program is not found.
    int status = -1;
};

/* The case's request through its program's entry, on a view of a session
 * bound at "/oper/". */
run_result run_request(const json &spec, mode m)
{
    const std::string program = spec.at("program");
    // The program's name comes first, as argv[0] does for main.
    std::vector<std::string> args = {program};
    for (const json &arg : spec.value("args", json::array()))
        args.push_back(arg.get<std::string>());
    std::vector<char *> argv;
    // The pointers lead into the strings of args, which must not grow or change from here on.
    for (std::string &arg : args)
        argv.push_back(arg.data());
    // argv ends with a null pointer as main's does; argc is taken from args and does not count it.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());

    run_result result;
    std::string told;
    // The session has a printer of its own, so a message about the bind goes to told and cannot
    // mix with the output under test.
    show::printer bind_printer(mode::text, &told, &told);
    static constexpr show::session_texts texts = {false, "bind: ", "unbind: "};
    show::session bound("/oper/", texts, bind_printer);
    EXPECT_EQ(bound.bind_status(), 0u) << told;
    {
        // JSON mode writes to data and leaves out empty. The error stream is connected in both
        // modes, so the test can see that JSON mode writes nothing there.
        show::printer p(m, m == mode::json ? &result.data : &result.out, &result.err);
        const show::program *prog = find_show_program(program);
        EXPECT_NE(prog, nullptr) << program;
        if (prog != nullptr) {
            // Uses the bind of the session above, confined to the program's root. The block ends
            // the view before the bound session is closed.
            show::session view(bound, prog->root);
            // The last argument is the answer to the program's process check, so no TE control
            // process has to run.
            result.status = show::run_request(*prog, view, p, argc, argv.data(), true);
        }
        p.finish();
        result.failures = p.failures();
    }
    EXPECT_EQ(bound.close(), 0u);
    return result;
}

class ProgramJson : public testing::TestWithParam<program_case> {};

TEST_P(ProgramJson, TextAsTheProgramAndJsonWithEveryNumber)
{
    const json &spec = GetParam().spec;
    SCOPED_TRACE(GetParam().id + ": " + spec.value("name", ""));
    const CaseStore store(spec);
    ASSERT_TRUE(store.loaded()) << store.error();

    // Both modes read the same store, so a number that differs between them comes from the
    // printing and not from the data.
    const run_result text = run_request(spec, mode::text);
    // A case states just the results it cares about; a missing key leaves that result unchecked.
    if (spec.contains("stdout")) {
        EXPECT_TRUE(golden::matches(spec["stdout"].get<std::string>(), text.out)) << text.out;
    }
    if (spec.contains("stderr")) {
        EXPECT_TRUE(golden::matches(spec["stderr"].get<std::string>(), text.err)) << text.err;
    }
    if (spec.contains("status")) {
        EXPECT_EQ(text.status, spec["status"].get<int>());
    }

    const run_result data = run_request(spec, mode::json);
    EXPECT_EQ(data.err, "") << "JSON mode writes the document alone";
    EXPECT_EQ(data.status, text.status);
    json parsed;
    // Fatal on failure, because the checks below work on the parsed document.
    ASSERT_NO_THROW(parsed = json::parse(data.data)) << data.data;
    ASSERT_TRUE(parsed.is_object());
    EXPECT_EQ(duplicate_key(data.data), "") << data.data;
    std::set<std::string> held;
    numbers_in_json(parsed, held);
    // JSON mode keeps failures out of the document while the text shows them, so the numbers in
    // their messages are added here.
    for (const show::failure_entry &f : data.failures)
        numbers_in_json(f.text, held);
    // A number may be padded in the text: "007" is looked up as it stands and then as "7".
    for (const std::string &number : numbers_in_text(text.out + text.err))
        EXPECT_TRUE(held.count(number) != 0 || held.count(std::to_string(std::stoull(number))) != 0)
            << number << " of the text is not in the data:\n"
            << text.out << text.err << "\n"
            << parsed.dump(2);
}

// GoogleTest calls load_cases while it registers the tests, before the first one runs. Test names
// may hold letters, digits and underscores and must be unique in the suite, so the other
// characters of an id are replaced. isalnum is undefined for a negative char, hence the cast.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramJson, testing::ValuesIn(load_cases()),
                         [](const testing::TestParamInfo<program_case> &param) {
                             std::string name = param.param.id;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

/* ---- what the data of a command reads as ---- */

/* The JSON of one request on a store of these items under root. */
json data_of(const json &items, const char *root, std::vector<std::string> args,
             std::vector<show::failure_entry> *failures = nullptr)
{
    // Puts the request in the form of a golden case, so that CaseStore and run_request serve here
    // too. args[0] must be the program's name; the rest are its arguments.
    const json spec = {{"program", args[0]},
                       {"args", std::vector<std::string>(args.begin() + 1, args.end())},
                       {"store", {{"root", root}, {"items", items}}}};
    const CaseStore store(spec);
    EXPECT_TRUE(store.loaded()) << store.error();
    const run_result result = run_request(spec, mode::json);
    if (failures != nullptr)
        *failures = result.failures;
    return json::parse(result.data);
}

const char *const kTeRoot = ocni_te_show_program.root;
#define TE_ITEM(tail) "network-instances/network-instance__list_S/default/mpls/" tail

TEST(ProgramData, TimersByTheirModelNames)
{
    // The store's document uses the C++ member names; the expected data below has them in the
    // model's form.
    const json items = {
        {{"path", TE_ITEM("te-global-attributes/te-lsp-timers__bag_overlay_ocni_mpls_te_te_lsp_timers")},
         {"value", {{"State", {{"InstallDelay", 5}, {"CleanupDelay", 60}}}}}}};
    const json got = data_of(items, kTeRoot, {"ocni_te_show", "2"});
    EXPECT_EQ(got, json::parse(R"({"te-global-attributes": {"te-lsp-timers": {"state":
        {"install-delay": 5, "cleanup-delay": 60}}}})"));
}

TEST(ProgramData, AMissingItemIsAFailureApart)
{
    std::vector<show::failure_entry> failures;
    const json got = data_of(json::array(), kTeRoot, {"ocni_te_show", "1"}, &failures);
    // The message is looked for in the whole dump, so it may not turn up under some other member
    // either.
    EXPECT_EQ(got.dump().find("Item Not found"), std::string::npos) << got.dump();
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures[0].text, "Item Not found");
    EXPECT_TRUE(failures[0].path.starts_with("/global")) << failures[0].path;
    // Both statuses say that something is absent, and the test accepts either.
    EXPECT_TRUE(failures[0].status == ORVO_E_ITEM_NOT_FOUND || failures[0].status == ORVO_E_NOT_FOUND)
        << failures[0].status;
}

TEST(ProgramData, AMissingOptionIsAFailureWithoutStatus)
{
    std::vector<show::failure_entry> failures;
    const json got = data_of(json::array(), kTeRoot, {"ocni_te_show", "6"}, &failures);
    // The document is still an object, with nothing in it: the request fails before it opens a
    // scope, which is also why the failure's path is empty.
    EXPECT_EQ(got, json::object());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, "");
    EXPECT_EQ(failures[0].status, 0u);
    EXPECT_EQ(failures[0].text, "Tunnel name not provided");
}

TEST(ProgramData, AViewReadsBelowItsOwnRootOnly)
{
    const json spec = {{"store",
                        {{"root", "/oper/mpls_te/gl/"},
                         {"items",
                          {{{"path", "self_ping_stats"},
                            {"bag", "mpls_te_selfping_statistics"},
                            {"value", {{"OperationsCount", 3}}}}}}}}};
    const CaseStore store(spec);
    ASSERT_TRUE(store.loaded()) << store.error();
    std::string told;
    show::printer p(mode::text, &told, &told);
    static constexpr show::session_texts texts = {false, "bind: ", nullptr};
    show::session bound("/oper/", texts, p);
    ASSERT_EQ(bound.bind_status(), 0u) << told;
    {
        show::session view(bound, "/oper/mpls_te/gl/");
        EXPECT_EQ(view.bind_status(), 0u);
        // The name is relative to the view's root, not to the root of the bound session.
        const auto stats = view.fetch<mpls_te_selfping_statistics_rec>("self_ping_stats");
        ASSERT_TRUE(stats);
        EXPECT_EQ(stats->OperationsCount, 3u);
        EXPECT_EQ(view.close(), 0u) << "a view never unbinds";
    }
    {
        // This root does not lie below "/oper/", so the view gets an error status and its reads
        // give nothing.
        show::session outside(bound, "/other/");
        EXPECT_EQ(outside.bind_status(), ORVO_E_INVALID);
        EXPECT_FALSE(outside.fetch<mpls_te_selfping_statistics_rec>("self_ping_stats"));
    }
    // The same item as the view read, named from "/oper/". It can be read only if closing the view
    // left the shared bind open.
    EXPECT_TRUE(bound.fetch<mpls_te_selfping_statistics_rec>("mpls_te/gl/self_ping_stats"))
        << "the bound session still reads after its views";
    EXPECT_EQ(bound.close(), 0u);
    EXPECT_EQ(told, "");
}

} // namespace
