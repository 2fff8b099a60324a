/*
 * test_docload.cpp - the document loader's own JSON reader: what it makes of
 * escapes, numbers, literals and broken text, the same through a buffer of
 * any size (so that every token is split across refills), documents whose
 * tokens and items straddle the 64 KiB buffer of a load, values encoded
 * as they are read (or kept until their bag is known) making the bytes that
 * bagjson makes of the whole value, and paths given as arrays of elements.
 */
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bag_catalogue.h"
#include "bagjson.h"
#include "docload.h"
#include "json_reader.h"

namespace {

namespace fs = std::filesystem;

class TempFile {
public:
    explicit TempFile(const std::string &text)
    {
        char name[] = "/tmp/test_docload.XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        close(fd);
        path_ = name;
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~TempFile() { fs::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

/* The events of a read, one word each, and the fault with its place. */
class Recorder : public docload::JsonEvents {
public:
    std::string out;

    bool null() override { return add("null"); }
    bool boolean(bool value) override { return add(value ? "true" : "false"); }
    bool integer(std::int64_t value) override { return add("i" + std::to_string(value)); }
    bool unsigned_integer(std::uint64_t value) override { return add("u" + std::to_string(value)); }
    bool fraction(double value) override
    {
        char text[32];
        std::snprintf(text, sizeof text, "f%g", value);
        return add(text);
    }
    bool string(std::string &value) override { return add("s:" + value); }
    bool key(std::string &name) override { return add("k:" + name); }
    bool start_object() override { return add("{"); }
    bool start_array() override { return add("["); }
    bool end_object() override { return add("}"); }
    bool end_array() override { return add("]"); }

private:
    bool add(const std::string &word)
    {
        out += (out.empty() ? "" : " ") + word;
        return true;
    }
};

std::string read_with(const std::string &file, std::size_t buffer_size)
{
    docload::JsonReader reader(buffer_size);
    std::string error;
    if (!reader.open(file, &error))
        return error;
    Recorder recorder;
    if (!reader.parse(recorder)) {
        const docload::Place place = reader.here();
        recorder.out += (recorder.out.empty() ? "| " : " | ") + reader.syntax_error() + " @" +
                        std::to_string(place.line) + ":" + std::to_string(place.column);
    }
    return recorder.out;
}

TEST(JsonReader, ReadsEachTextAsDocumentsAreReadAndSaysTheSameOfABrokenOne)
{
    struct Case {
        const char *what;
        std::string text;
        std::string read;
    };
    const Case cases[] = {
        {"short escapes", R"(["\"\\\/\b\f\n\r\t"])", "[ s:\"\\/\b\f\n\r\t ]"},
        {"\\u escapes to UTF-8", R"(["\u0041\u00e9\u20AC"])", "[ s:A\xc3\xa9\xe2\x82\xac ]"},
        {"a surrogate pair", R"(["\ud83d\ude00"])", "[ s:\xf0\x9f\x98\x80 ]"},
        {"a NUL escaped", R"(["a\u0000b"])", std::string("[ s:a\0b ]", 9)},
        {"UTF-8 as it is", "[\"\xc3\xa9\xf0\x9f\x98\x80\"]", "[ s:\xc3\xa9\xf0\x9f\x98\x80 ]"},
        {"a lone high surrogate", R"(["\ud800"])",
         "[ | syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by "
         "U+DC00..U+DFFF; last read: '\"\\ud800\"' @1:9"},
        {"a high surrogate before another escape", R"(["\ud800\u0041"])",
         "[ | syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by "
         "U+DC00..U+DFFF; last read: '\"\\ud800\\u0041' @1:14"},
        {"a lone low surrogate", R"(["\udc00"])",
         "[ | syntax error while parsing value - invalid string: surrogate U+DC00..U+DFFF must follow "
         "U+D800..U+DBFF; last read: '\"\\udc00' @1:8"},
        {"a short \\u", R"(["\u12x"])",
         "[ | syntax error while parsing value - invalid string: '\\u' must be followed by 4 hex digits; last read: "
         "'\"\\u12x' @1:7"},
        {"a forbidden escape", R"(["\x"])",
         "[ | syntax error while parsing value - invalid string: forbidden character after backslash; last read: "
         "'\"\\x' @1:4"},
        {"a raw newline in a string", "[\"a\nb\"]",
         "[ | syntax error while parsing value - invalid string: control character U+000A (LF) must be escaped to "
         "\\u000A or \\n; last read: '\"a<U+000A>' @2:0"},
        {"an ill-formed UTF-8 byte", "[\"\xc3\x28\"]",
         "[ | syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xc3(' @1:4"},
        {"a string cut short", "[\"abc",
         "[ | syntax error while parsing value - invalid string: missing closing "
         "quote; last read: '\"abc' @1:5"},
        {"numbers", "[0, -0, 12, -12, 1.5, -2e3, 1E+2, 18446744073709551615, -9223372036854775808]",
         "[ u0 i0 u12 i-12 f1.5 f-2000 f100 u18446744073709551615 i-9223372036854775808 ]"},
        {"whole numbers past 64 bits", "[18446744073709551616, -9223372036854775809]",
         "[ f1.84467e+19 f-9.22337e+18 ]"},
        {"a leading zero", "[01]",
         "[ u0 | syntax error while parsing array - unexpected number literal; expected ']' @1:4"},
        {"a minus alone", "[-]",
         "[ | syntax error while parsing value - invalid number; expected digit after '-'; last read: '-]' @1:3"},
        {"a point without digits", "[1.]",
         "[ | syntax error while parsing value - invalid number; expected digit after '.'; last read: '1.]' @1:4"},
        {"an exponent without digits", "[1e+]",
         "[ | syntax error while parsing value - invalid number; expected digit after exponent sign; last read: "
         "'1e+]' @1:5"},
        {"an exponent without sign or digit", "[1ex]",
         "[ | syntax error while parsing value - invalid number; expected '+', '-', or digit after exponent; last "
         "read: '1ex' @1:4"},
        {"a number too large", "[1e400]", "[ | number overflow parsing '1e400' @1:7"},
        {"literals", "[true,false,null]", "[ true false null ]"},
        {"a broken literal", "[tru]",
         "[ | syntax error while parsing value - invalid literal; last read: '[tru]' @1:5"},
        {"a document cut short", "{\"a\": [1, ",
         "{ k:a [ u1 | syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal "
         "@1:10"},
        {"a key that is no text", "{1: 2}",
         "{ | syntax error while parsing object key - unexpected number literal; expected string literal @1:3"},
        {"a missing colon", "{\"a\" 1}",
         "{ k:a | syntax error while parsing object separator - unexpected number literal; expected ':' @1:7"},
        {"something after the value", "{} x",
         "{ } | syntax error while parsing value - invalid literal; last read: '{} x'; expected end of input @1:4"},
        {"a NUL after the value ends the input", std::string("{}\0x", 4), "{ }"},
        {"a byte order mark", "\xef\xbb\xbf[1]", "[ u1 ]"},
        {"a broken byte order mark", "\xef\xbb[1]",
         "| syntax error while parsing value - invalid BOM; must be 0xEF 0xBB 0xBF if given; last read: "
         "'\xef\xbb[' @1:3"},
        {"lines and columns", "{\r\n  \"a\":\n\n   tru\n}",
         "{ k:a | syntax error while parsing value - invalid literal; last read: '\"a\":<U+000A><U+000A>   "
         "tru<U+000A>' "
         "@5:0"},
        {"nothing", "",
         "| syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
         "literal @1:0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TempFile file(c.text);
        /* A buffer of one byte splits every token; one of 64 KiB holds each text whole. */
        for (const std::size_t size :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, docload::JsonReader::kBufferSize})
            EXPECT_EQ(read_with(file.path(), size), c.read) << "buffer of " << size;
    }
}

/* A path's elements, when the document gave it as an array: "[a|b/c]". */
std::string elements_of(const std::vector<std::string> &elements)
{
    if (elements.empty())
        return "";
    std::string out = " [";
    for (std::size_t i = 0; i < elements.size(); ++i)
        out += (i ? "|" : "") + elements[i];
    return out + "]";
}

/* The items of a document, as raw bytes in hexadecimal, and its lists,
 * each with its elements when given as an array; then its error if any. */
std::string load_read(const std::string &text)
{
    const TempFile file(text);
    std::string out, error;
    docload::Sink sink;
    sink.item = [&out](const docload::Item &item) {
        out += item.path + elements_of(item.elements) + " " + std::to_string(item.type) + " ";
        for (const unsigned char c : item.raw) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", c);
            out += hex;
        }
        out += "\n";
    };
    sink.list = [&out](const std::string &path, const std::vector<std::string> &elements) {
        out += "list " + path + elements_of(elements) + "\n";
    };
    if (!docload::read_documents({file.path()}, sink, nullptr, &error))
        out += "error: " + error.substr(error.find(": ") + 2);
    return out;
}

/*
 * A document padded on its first line so that the 64 KiB boundary of the
 * reader's buffer falls on every byte of its items in turn: inside an
 * escape, a number, a literal, a key, a value kept until its path comes,
 * and an item with a fault. What is read, and where the fault is
 * said to be, does not move.
 */
TEST(JsonReader, TokensAndItemsAcrossTheBufferBoundaryReadTheSame)
{
    const std::string items =
        R"({"path": "a\ud83d\ude00\u00e9__bag_overlay_ocni_mpls_te_te_lsp_timers",)"
        R"( "value": {"State": {"InstallDelay": 65535, "CleanupDelay": 7}}},)"
        R"( {"value": {"State": {"SrlgMembership": ["s", null, ""]},)"
        R"( "IgpFloodingBandwidth": {"State": {"UpThresholds": [11, 255, 0]}}}, "path": "/b__bag_overlay_ocni_mpls_te_interface"},)"
        R"( {"path": "/c", "type": 3, "hex": "00ff"},)"
        "\n"
        R"( {"path": "/d__bag_overlay_ocni_mpls_te_te_lsp_timers", "value": {"State": {"InstallDelay": -1}}}]})";
    const std::string head = "{\"root\": \"/r/\"";
    const std::string expected = load_read(head + "\n, \"items\": [" + items);
    EXPECT_EQ(expected.rfind("/r/a\xf0\x9f\x98\x80\xc3\xa9__bag_overlay_ocni_mpls_te_te_lsp_timers 7 ", 0), 0u)
        << expected;
    EXPECT_NE(expected.find("\n/c 3 00ff\n"), std::string::npos) << expected;
    EXPECT_NE(expected.find("error: items[3] (/d__bag_overlay_ocni_mpls_te_te_lsp_timers): State.InstallDelay: -1 is "
                            "out of range (0 to 65535) (line 3, column 2)"),
              std::string::npos)
        << expected;

    const std::size_t first = head.size() + 13;
    for (std::size_t at = first; at < first + items.size(); ++at) {
        /* The boundary is 65536 bytes in: pad so that items[at - first] is the first byte after it. */
        const std::string pad(docload::JsonReader::kBufferSize - at, ' ');
        ASSERT_EQ(load_read(head + pad + "\n, \"items\": [" + items), expected) << "boundary at " << at - first;
    }
}

std::string hex_of(const std::vector<unsigned char> &raw)
{
    std::string out;
    for (const unsigned char c : raw) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", c);
        out += hex;
    }
    return out;
}

/*
 * Items in the forms that a value takes member by member (the object forms
 * of a text and an array, unset members and entries, a secret, nesting),
 * and values read before the item says their bag (a value before its path;
 * a bag named after the value), which wait as their events until the item
 * closes. Each loads to the bytes that bagjson encodes from the same value
 * parsed whole.
 */
TEST(DocumentValues, MakeTheBytesOfTheValueParsedWhole)
{
    const std::string te = "overlay_ocni_mpls_te_interface", rsvp = "overlay_ocni_mpls_rsvp_interface";
    struct Case {
        const char *what;
        std::string bag;
        std::string value;
        bool value_first = false;
        bool bag_last = false;
    };
    const Case cases[] = {
        {"arrays of texts and numbers", te,
         R"({"State": {"SrlgMembership": ["a", null, ""], "AdminGroup": []},)"
         R"( "IgpFloodingBandwidth": {"State": {"UpThresholds": [11, 255, 0, 1, 2, 3, 4, 5, 6]}}})"},
        {"an array that only counts", te, R"({"State": {"SrlgMembership": {"count": 3}}})"},
        {"texts set without text", rsvp,
         R"({"State": {"InterfaceId": {"text": null}}, "InterfaceRef": {"State": {"Interface": {"text": "i"}}}})"},
        {"members left unset", rsvp,
         R"({"State": {"MaxLinkBandwidth": null, "Counters": {"InPathErrorMessages": 3}}})"},
        {"a secret", rsvp, R"({"Authentication": {"State": {"Enable": true, "AuthenticationKey": "k"}}})"},
        {"the edges of a range", "overlay_ocni_mpls_te_te_lsp_timers",
         R"({"State": {"InstallDelay": 65535, "CleanupDelay": 0}})"},
        {"a value before its path", te, R"({"State": {"SrlgMembership": ["v"]}})", true},
        {"a bag named after the value", te, R"({"State": {"SrlgMembership": ["b"]}})", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = "\"path\": \"/t/x__bag_" + c.bag + "\"";
        const std::string value = "\"value\": " + c.value;
        std::string item = c.value_first ? value + ", " + path : path + ", " + value;
        if (c.bag_last)
            item += ", \"bag\": \"" + c.bag + "\"";
        std::vector<unsigned char> whole;
        std::string error;
        ASSERT_TRUE(bagjson::encode(*bag_catalogue::find(c.bag), bagjson::Json::parse(c.value), whole, error)) << error;
        EXPECT_EQ(load_read("{\"items\": [{" + item + "}]}"), "/t/x__bag_" + c.bag + " 7 " + hex_of(whole) + "\n");
    }
}

/*
 * Paths given as arrays of elements, beside the text form: relative under
 * the root, absolute after a leading empty element, a root that ends
 * inside an element, declared lists; and every way such a path, or an
 * item read once from its events, is refused.
 */
TEST(DocumentPaths, ArraysOfElementsAndWhatIsRefused)
{
    const std::string te = R"("value": {"State": {"TeMetric": 7}})";
    const std::string hex = R"("type": 3, "hex": "0a")";
    const std::string bag = "__bag_overlay_ocni_mpls_te_interface";
    const auto elements = [](std::size_t count, const char *first) {
        std::string out = first;
        for (std::size_t i = 1; i < count; ++i)
            out += R"(, "e")";
        return out;
    };
    std::vector<unsigned char> metric;
    std::string error;
    ASSERT_TRUE(bagjson::encode(*bag_catalogue::find("overlay_ocni_mpls_te_interface"),
                                bagjson::Json::parse(R"({"State": {"TeMetric": 7}})"), metric, error));
    struct Case {
        const char *what;
        std::string document;
        std::string read;
    };
    const Case cases[] = {
        {"relative, under the root",
         R"({"root": "/r/", "items": [{"path": ["if)" + bag + R"(", "Ethernet0/0/0/1"], )" + te + "}]}",
         "/r/if" + bag + "/Ethernet0/0/0/1 [r|if" + bag + "|Ethernet0/0/0/1] 7 " + hex_of(metric) + "\n"},
        {"absolute after an empty element, keys of any text",
         R"({"items": [{"path": ["", "t", "Ethernet0/0/0/2.100", "PE1→PE2 %41 ..", " "], )" + hex + "}]}",
         "/t/Ethernet0/0/0/2.100/PE1→PE2 %41 ../  [t|Ethernet0/0/0/2.100|PE1→PE2 %41 ..| ] 3 0a\n"},
        {"a root that ends inside an element begins the first",
         R"({"root": "/r/x", "items": [{"path": ["y", "z/w"], )" + hex + "}]}", "/r/xy/z/w [r|xy|z/w] 3 0a\n"},
        {"a text path keeps its meaning", R"({"root": "/r/", "items": [{"path": "a/b/c", )" + hex + "}]}",
         "/r/a/b/c 3 0a\n"},
        {"declared lists", R"({"root": "/r/", "items": [], "lists": [["l", "Ethernet0/1"], ["", "m"], "n/"]})",
         "list /r/l/Ethernet0/1 [r|l|Ethernet0/1]\nlist /m [m]\nlist /r/n/\n"},
        {"no elements", R"({"items": [{"path": [], )" + hex + "}]}",
         "error: items[0]: path: expected at least one element (line 1, column 12)"},
        {"only the leading empty element", R"({"items": [{"path": [""], )" + hex + "}]}",
         "error: items[0]: path: expected at least one element (line 1, column 12)"},
        {"an empty element", R"({"items": [{"path": ["", "t", ""], )" + hex + "}]}",
         "error: items[0]: path[2]: an empty element (line 1, column 12)"},
        {"an element that is no text", R"({"items": [{"path": ["", "t", 5], )" + hex + "}]}",
         "error: items[0]: path[2]: expected a text (line 1, column 12)"},
        {"an array inside", R"({"items": [{"path": ["", ["t"]], )" + hex + "}]}",
         "error: items[0]: path[1]: expected a text (line 1, column 12)"},
        {"a control character", R"({"items": [{"path": ["", "t", "a\u0085"], )" + hex + "}]}",
         "error: items[0]: path[2]: holds the control character U+0085 at byte 1 (line 1, column 12)"},
        {"too many elements",
         R"({"items": [{"path": [)" + elements(docload::kMaxPathElements + 1, R"("")") + "], " + hex + "}]}",
         "error: items[0]: path: more than 1024 elements (line 1, column 12)"},
        {"too many with the root's",
         R"({"root": "/a/b/", "items": [{"path": [)" + elements(docload::kMaxPathElements - 1, R"("e")") + "], " + hex +
             "}]}",
         "error: items[0]: path: more than 1024 elements with the root's (line 1, column 29)"},
        {"an element too long",
         R"({"items": [{"path": ["", ")" + std::string(docload::kMaxElementBytes + 1, 'k') + "\"], " + hex + "}]}",
         "error: items[0]: path[1]: longer than 4096 bytes (line 1, column 12)"},
        {"relative without a root", R"({"items": [{"path": ["t"], )" + hex + "}]}",
         "error: items[0]: path: relative, and the document has no root (read from a pipe, it must give it before "
         "its items) (line 1, column 12)"},
        {"relative under a root that is", R"({"root": "r/", "items": [{"path": ["t"], )" + hex + "}]}",
         "error: items[0]: path: relative, and the document's root does not begin with \"/\" (line 1, column 26)"},
        {"a list path with an empty element", R"({"items": [], "lists": ["/a/", ["", "b", ""]]})",
         "list /a/\nerror: lists[1]: path[2]: an empty element (line 1, column 32)"},
        {"a list path as an object", R"({"items": [], "lists": [{}]})",
         "error: lists[0]: path: expected a non-empty text or an array of element texts (line 1, column 25)"},
        {"an item path whose last element ends in \"/\"", R"({"items": [{"path": ["", "t", "a/"], )" + hex + "}]}",
         "error: items[0] (/t/a/): path: an item path cannot end in \"/\" (line 1, column 12)"},
        {"a path as an object", R"({"items": [{"path": {}, )" + hex + "}]}",
         "error: items[0]: path: expected a non-empty text or an array of element texts (line 1, column 12)"},
        {"a key given twice", R"({"items": [{"path": "/t/a", "path": "/t/b", )" + hex + "}]}",
         "error: items[0] (/t/a): path: given twice (line 1, column 12)"},
        {"a member given twice",
         R"({"items": [{"path": "/t/i)" + bag + R"(", "value": {"State": {"TeMetric": 1, "TeMetric": 2}}}]})",
         "error: items[0] (/t/i" + bag + "): State.TeMetric: given twice (line 1, column 12)"},
        {"a fault in a value that came before its path",
         R"({"items": [{"value": {"State": {"TeMetric": -1}}, "path": "/t/i)" + bag + R"("}]})",
         "error: items[0] (/t/i" + bag + "): State.TeMetric: -1 is out of range (0 to 4294967295) (line 1, column 12)"},
        {"a bag after the value that is not the path's",
         R"({"items": [{"path": "/t/i)" + bag + R"(", )" + te + R"(, "bag": "overlay_ocni_mpls_te_global"}]})",
         "error: items[0] (/t/i" + bag +
             "): bag: \"overlay_ocni_mpls_te_global\" comes after the value, which was read as the bag that the path "
             "names; give the bag before the value (line 1, column 12)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load_read(c.document), c.read);
    }
}

/*
 * Where a read stops outside the faults of an item's members: too much
 * text between items or lists (each stretch has a bound of its own, from
 * where the last entry ended), a syntax error or too deep a nesting inside
 * one. The message names the entry it stopped in, else the one before,
 * and the place where the text is.
 */
TEST(DocumentPlaces, WhereAReadStopsIsNamed)
{
    const std::string blanks(17 << 20, ' ');
    const std::string hex = R"("type": 3, "hex": "0a")";
    struct Case {
        const char *what;
        std::string document;
        std::string read;
    };
    const Case cases[] = {
        {"blanks before the first item", "{\"items\": [" + blanks + "]}",
         "error: more than 16 MiB of text before items[0] (line 1, column 16777228)"},
        {"blanks after an item", "{\"items\": [{\"path\": \"/a\", " + hex + "},\n" + blanks + "]}",
         "/a 3 0a\nerror: more than 16 MiB of text after items[0] (line 2, column 16777215)"},
        {"blanks after a list", "{\"items\": [], \"lists\": [\"/l/\",\n" + blanks + "]}",
         "list /l/\nerror: more than 16 MiB of text after lists[0] (line 2, column 16777215)"},
        {"a root too long", "{\"root\": \"/" + std::string(17 << 20, 'r') + "\"}",
         "error: more than 16 MiB of text outside the items and lists (line 1, column 16777224)"},
        {"a syntax error in an item",
         "{\"items\": [{\"path\": \"/a\", " + hex + "},\n {\"path\": \"/b\" " + hex + "}]}",
         "/a 3 0a\nerror: items[1] (/b): not a JSON document: syntax error while parsing object - unexpected string "
         "literal; expected '}' (line 2, column 21)"},
        {"a syntax error in a list", R"({"items": [], "lists": [["", "l" "m"]]})",
         "error: lists[0]: not a JSON document: syntax error while parsing array - unexpected string literal; "
         "expected ']' (line 1, column 36)"},
        {"nested too deep in a value read before its path",
         "{\"items\": [{\"value\": " + std::string(300, '[') + std::string(300, ']') + ", \"path\": \"/a\"}]}",
         "error: items[0]: nested deeper than 256 levels (line 1, column 12)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load_read(c.document), c.read);
    }
}

/* Among many items, each path is told from every other and a repeated one
 * is found with the item and line that gave it first, across the files of
 * a read. */
TEST(DocumentPaths, ARepeatedPathIsFoundAmongMany)
{
    const auto items = [](int from, int to) {
        std::string text = "{\"items\": [\n";
        for (int i = from; i < to; ++i)
            text += std::string(i > from ? ",\n" : "") + R"({"path": "/t/p)" + std::to_string(i) +
                    R"(", "type": 1, "hex": ""})";
        return text;
    };
    const TempFile first(items(0, 5000) + "]}"),
        again(items(5000, 9000) + R"(, {"path": "/t/p3000", "type": 1, "hex": ""}]})");
    std::uint64_t count = 0;
    docload::Sink sink;
    sink.item = [&count](const docload::Item &) { ++count; };
    std::string error;
    ASSERT_TRUE(docload::read_documents({first.path()}, sink, nullptr, &error)) << error;
    EXPECT_EQ(count, 5000u);
    EXPECT_FALSE(docload::read_documents({first.path(), again.path()}, sink, nullptr, &error));
    EXPECT_EQ(error, again.path() + ": items[4000] (/t/p3000): path: already given by items[3000] of " + first.path() +
                         " at line 3002 (line 4001, column 45)");
}

} // namespace
