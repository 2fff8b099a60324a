/*
 * test_te_primitives.cpp - the ocni_te_show requests and the toolkit's
 * writers where a fault can only be injected from inside: bounded path
 * formatting, allocation failures, the reused record block and the line
 * writers' bounds. Their output against a real store is covered by the
 * golden cases.
 */
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "bag.h"
#include "mpls_te_show_util.h"
#include "mpls_util.h"
#include "te_bags.h"
#include "test_te_fakes.h"

namespace {

// Checks the formatting helpers, row and line writers, and the item and list requests by comparing
// exact printed text and the wrappers' call counts. Most tests pass a lambda to capture(), which
// gives it a text printer and returns both streams. Tests of the requests first set up the fakes,
// then run against an unbound_session. SetUp gives each test fresh fakes, so the absolute counts
// they expect start from zero.
class TePrimitives : public testing::Test {
protected:
    void SetUp() override { fakes = te_fakes{}; }
};

struct captured {
    std::string out, err;
};

/* What fn(printer) prints, in text. */
template <typename Fn>
captured capture(Fn fn)
{
    // The printer writes into result's own strings, so finish() has to run before result is
    // returned.
    captured result;
    show::printer p(show::printer::mode::text, &result.out, &result.err);
    fn(p);
    p.finish();
    return result;
}

/* A session whose bind the absent client library refuses (told on a
 * printer of its own): its item and list requests still reach the client,
 * where the fakes answer them. */
struct unbound_session {
    // Members are initialised in declaration order: session needs texts and bind_printer, and
    // bind_printer needs told, so the order must stay. What the bind prints goes to told and does
    // not mix with the streams a test captures.
    const show::session_texts texts = {true, "", nullptr};
    std::string told;
    show::printer bind_printer{show::printer::mode::text, &told, &told};
    show::session session{"/", texts, bind_printer};
};

/* The raw item of a global record with this null label, or with none. */
std::string global_item(const char *null_label)
{
    // The record's member is a pointer to a char pointer: a null outer pointer means no label at
    // all, otherwise it points at this local, which has to live until the encoding is done.
    char *label = const_cast<char *>(null_label);
    overlay_ocni_mpls_te_global_rec rec = {};
    rec.State.NullLabel = null_label != nullptr ? &label : nullptr;
    void *raw = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(bag_encode(&rec, &overlay_ocni_mpls_te_global, &raw, &length), 0u);
    // The bytes are copied by length because an encoded record may hold zero bytes. The copy lets
    // the encoder's block be freed here.
    std::string bytes(static_cast<const char *>(raw), length);
    free(raw);
    return bytes;
}

// Prints a single line, the label or NOT_SET, so the output alone shows what was decoded into the
// record.
void print_global(show::printer &p, const overlay_ocni_mpls_te_global_rec &rec)
{
    p.out("%s\n", show::text_or(rec.State.NullLabel, "NOT_SET"));
}

TEST_F(TePrimitives, FormatPathCutsAndTerminates)
{
    struct row {
        size_t size;
        const char *key;
        const char *expected;
    };
    // The full text "a/abcdefghij" has 12 characters. Size 8 keeps 7 of them and the terminator,
    // giving "a/abcde"; size 13 holds all 12 and the terminator; size 1 has room for the
    // terminator only.
    const row rows[] = {
        {8, "abcdefghij", "a/abcde"},       /* cut: size - 1 characters */
        {13, "abcdefghij", "a/abcdefghij"}, /* exact fit with its terminator */
        {1, "abc", ""},
    };
    for (const row &r : rows) {
        char buffer[32];
        // The fill makes buffer[r.size], the first byte past the stated size, a known marker. Row
        // sizes must stay below 32 for that index to be inside the buffer.
        std::memset(buffer, 'x', sizeof buffer);
        show::format_into(buffer, r.size, "a/%s", r.key);
        EXPECT_STREQ(buffer, r.expected) << "size " << r.size;
        EXPECT_EQ(buffer[r.size], 'x') << "wrote past size " << r.size;
    }
}

TEST_F(TePrimitives, FormatPathLeavesANullOrEmptyBufferAlone)
{
    show::format_into(nullptr, 256, "a/%s", "key");
    char buffer[4] = {'x', 'x', 'x', 'x'};
    show::format_into(buffer, 0, "a/%s", "key");
    // The array has no terminator, so it is compared by its length and not as a C string.
    EXPECT_EQ(std::string(buffer, sizeof buffer), "xxxx");
}

TEST_F(TePrimitives, LineIsCutAt255CharactersBehindItsIndent)
{
    // 300 characters exceed the bound, so the cut also drops the newline of the first format and
    // the second line follows directly. The indent is not counted in the 255: the whole output is
    // 4 + 255 + 255 = 514 characters.
    const std::string text(300, 'L');
    const captured got = capture([&](show::printer &p) {
        {
            // The indent lasts as long as this object, so the inner block ends it before the
            // second line is printed.
            const show::printer::scope in = p.indent(4);
            p.line("%s\n", text.c_str());
        }
        p.line("%s", text.c_str());
    });
    EXPECT_EQ(got.out, std::string(4, ' ') + std::string(255, 'L') + std::string(255, 'L'));
}

TEST_F(TePrimitives, MemberRowForms)
{
    using tunnel = overlay_ocni_mpls_te_tunnel_state_rec;
    using interface = overlay_ocni_mpls_te_interface_rec;
    uint64_t big = UINT64_MAX;
    uint8_t small = 255;
    // One value serves two forms: read as unsigned 32 bits, -2 is 4294967296 - 2 = 4294967294,
    // while the signed form prints -2.
    int32_t negative = -2;
    uint64_t stamp = 1700000000123456789ull;
    char date[MPLS_DATE_TEXT_SIZE] = {};
    // The expected date comes from the helper itself, so the test does not fix how the date is
    // written.
    time_ns_to_date_and_time(stamp, date);
    char empty_text[] = "";
    char *empty = empty_text;

    // Record members are pointers, and null means not set. The locals they point at must outlive
    // the capture. Counters.Packets stays null, so its row prints NOT_SET even for this record.
    tunnel set = {};
    set.Counters.Bytes = &big;
    set.SetupPriority = &small;
    set.Metric = &negative;
    set.Name = &empty;
    interface times = {};
    times.BandwidthMeasurement.State.LastSampleTime = &stamp;
    const tunnel unset = {};

    // The unit after a value is printed only with a value: the first row ends in " kbits/sec" for
    // set but in a bare NOT_SET for unset. An empty Name is printed as empty by the text form and
    // as NOT_SET by the nonempty form.
    const show::row rows[] = {
        {"U64: ", SHOW_MEMBER(tunnel, Counters.Bytes), show::form::number, " kbits/sec"},
        {"U8: ", SHOW_MEMBER(tunnel, SetupPriority), show::form::number},
        {"Unsigned: ", SHOW_MEMBER(tunnel, Metric), show::form::number},
        {"Signed: ", SHOW_MEMBER(tunnel, Metric), show::form::signed_number},
        {"Text: ", SHOW_MEMBER(tunnel, Name), show::form::text},
        {"Nonempty: ", SHOW_MEMBER(tunnel, Name), show::form::nonempty_text},
        {"%s%n ", SHOW_MEMBER(tunnel, Counters.Packets), show::form::number}, /* a label is text, never a format */
    };
    const show::row time_row = {"Time: ", SHOW_MEMBER(interface, BandwidthMeasurement.State.LastSampleTime),
                                show::form::time_ns};
    const captured got = capture([&](show::printer &p) {
        const show::printer::scope in = p.indent(2);
        te_show_rows(p, set, rows);
        te_show_rows(p, unset, rows);
        p.print_row(time_row, &times, kTeStyle);
        p.print_row(time_row, &unset, kTeStyle);
    });
    EXPECT_EQ(got.out, "  U64: 18446744073709551615 kbits/sec\n"
                       "  U8: 255\n"
                       "  Unsigned: 4294967294\n"
                       "  Signed: -2\n"
                       "  Text: \n"
                       "  Nonempty: NOT_SET\n"
                       "  %s%n NOT_SET\n"
                       "  U64: NOT_SET\n"
                       "  U8: NOT_SET\n"
                       "  Unsigned: NOT_SET\n"
                       "  Signed: NOT_SET\n"
                       "  Text: NOT_SET\n"
                       "  Nonempty: NOT_SET\n"
                       "  %s%n NOT_SET\n"
                       "  Time: (1700000000123456789), " +
                           std::string(date) +
                           "\n"
                           "  Time: NOT_SET\n");
}

TEST_F(TePrimitives, NamesByValue)
{
    const char *const texts[] = {"zero", "one"};
    // The 2 is the number of texts, so valid values are 0 and 1. Both 2, just past the end, and -1
    // must give the fallback "other" without reading the array.
    const show::names table = {texts, 2, "other", "unset"};
    EXPECT_STREQ(show::name_of(table, 0), "zero");
    EXPECT_STREQ(show::name_of(table, 1), "one");
    EXPECT_STREQ(show::name_of(table, 2), "other");
    EXPECT_STREQ(show::name_of(table, -1), "other");
}

// Covers both levels of a text member: no pointer and a pointer to a null string give the
// fallback, while an empty string counts as text and is returned as it is.
TEST_F(TePrimitives, TextMembersWithoutText)
{
    char empty[] = "";
    char *no_text = nullptr;
    char *empty_text = empty;
    EXPECT_STREQ(show::text_or(nullptr, "NOT_SET"), "NOT_SET");
    EXPECT_STREQ(show::text_or(&no_text, "NOT_SET"), "NOT_SET");
    EXPECT_STREQ(show::text_or(&empty_text, "NOT_SET"), "");
}

TEST_F(TePrimitives, ItemShowWithoutMemoryReleasesTheItem)
{
    fakes.item_get_armed = true;
    fakes.item_bytes = global_item("IMPLICIT_NULL");
    // Failing from the first allocation refuses the record block. The item has been fetched by
    // then, as the count of one get shows, and the printing callback must not run.
    fakes.calloc_named_fail_from = 1;
    unbound_session unbound;
    const captured got = capture(
        [&](show::printer &p) { mpls_te_generic_item_show(unbound.session, p, "global", "some/path", print_global); });
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "Not enough memory to allocate bag of size 8");
    EXPECT_EQ(fakes.item_get_calls, 1);
}

TEST_F(TePrimitives, ItemOfAnotherTypeIsNotDecoded)
{
    fakes.item_get_armed = true;
    // Differs from the default type 7 while the bytes remain a valid record, so only the type can
    // cause the refusal. The "%s" in the path must come out unchanged in the message, which shows
    // that the path is not used as a format.
    fakes.item_type = 3;
    fakes.item_bytes = global_item("IMPLICIT_NULL");
    unbound_session unbound;
    const captured got = capture(
        [&](show::printer &p) { mpls_te_generic_item_show(unbound.session, p, "global", "p/%s", print_global); });
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "Unknown data type returned by get for path [p/%s]");
}

TEST_F(TePrimitives, RecordBlockIsReusedAndClearedBetweenItems)
{
    fakes.item_get_armed = true;
    unbound_session unbound;
    const captured got = capture([&](show::printer &p) {
        fakes.item_bytes = global_item("IMPLICIT_NULL");
        mpls_te_generic_item_show(unbound.session, p, "global", "a", print_global);
        // The second record has no label. Were the block not cleared, the first record's label
        // could show again in place of NOT_SET.
        fakes.item_bytes = global_item(nullptr);
        mpls_te_generic_item_show(unbound.session, p, "global", "b", print_global);
    });
    EXPECT_EQ(got.out, "IMPLICIT_NULL\nNOT_SET\n");
    EXPECT_EQ(fakes.calloc_named_calls, 1) << "one block serves both records";
}

TEST_F(TePrimitives, DatalistShowWithoutMemoryOpensNoList)
{
    // The record block is requested before the list is opened, so this failure leaves the chunk
    // call count at zero.
    fakes.calloc_named_fail_from = 1;
    unbound_session unbound;
    int printer_calls = 0;
    // The callback is turned into a plain function pointer and so cannot capture; it reaches the
    // counter through this static. The separate assignment below points it at the current local on
    // each run, which a static's initialiser, run once, would not.
    static int *calls = nullptr;
    calls = &printer_calls;
    const captured got = capture([&](show::printer &p) {
        mpls_te_generic_datalist_show(
            unbound.session, p, "paths", "p", 1000,
            +[](show::printer &, const overlay_ocni_mpls_te_p2p_primary_path_rec *) { ++*calls; });
    });
    EXPECT_EQ(got.err, "Not enough memory to allocate bag of size 128");
    EXPECT_EQ(fakes.chunk_datalist_calls, 0);
    EXPECT_EQ(printer_calls, 0);
}

// A null array is accepted with a count of zero: the placeholder takes the place of the keys,
// followed by two newlines.
TEST_F(TePrimitives, KeysOfAnEmptyList)
{
    const captured got = capture([](show::printer &p) { show::print_key_line(p, nullptr, 0, "NO_VALUE", false); });
    EXPECT_EQ(got.out, "NO_VALUE\n\n");
}

} // namespace
