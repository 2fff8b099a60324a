/*
 * test_te_primitives.cpp - the ocni_te_show primitives where a fault can
 * only be injected from inside: bounded path formatting, allocation
 * failures, incomplete requests and the line writers' bounds. Their output
 * against a real store is covered by the golden cases.
 */
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "mpls_te_show_lines.h"
#include "mpls_te_show_util.h"
#include "mpls_util.h"
#include "te_bags.h"
#include "test_te_fakes.h"

namespace {

class TePrimitives : public testing::Test {
protected:
    void SetUp() override { fakes = te_fakes{}; }
};

int printer_calls = 0;
void count_printer(const void *) { ++printer_calls; }

struct captured {
    std::string out, err;
};

template <typename Fn>
captured capture(Fn fn)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    fn();
    captured result;
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    return result;
}

TEST_F(TePrimitives, FormatPathCutsAndTerminates)
{
    struct row {
        size_t size;
        const char *key;
        const char *expected;
    };
    const row rows[] = {
        {8, "abcdefghij", "a/abcde"},  /* cut: size - 1 characters */
        {13, "abcdefghij", "a/abcdefghij"}, /* exact fit with its terminator */
        {1, "abc", ""},
    };
    for (const row &r : rows) {
        char buffer[32];
        std::memset(buffer, 'x', sizeof buffer);
        mpls_te_format_path(buffer, r.size, "a/%s", r.key);
        EXPECT_STREQ(buffer, r.expected) << "size " << r.size;
        EXPECT_EQ(buffer[r.size], 'x') << "wrote past size " << r.size;
    }
}

TEST_F(TePrimitives, FormatPathLeavesANullOrEmptyBufferAlone)
{
    mpls_te_format_path(nullptr, 256, "a/%s", "key");
    char buffer[4] = {'x', 'x', 'x', 'x'};
    mpls_te_format_path(buffer, 0, "a/%s", "key");
    EXPECT_EQ(std::string(buffer, sizeof buffer), "xxxx");
}

TEST_F(TePrimitives, LineIsCutAt255CharactersBehindItsIndent)
{
    const std::string text(300, 'L');
    const captured got = capture([&] {
        te_show_line(4, "%s\n", text.c_str());
        te_show_text("%s", text.c_str());
    });
    EXPECT_EQ(got.out, std::string(4, ' ') + std::string(255, 'L') + std::string(255, 'L'));
}

TEST_F(TePrimitives, OptionalValueWriters)
{
    const uint64_t big = UINT64_MAX;
    const uint8_t small = 255;
    const uint64_t stamp = 1700000000123456789ull;
    char date[MPLS_DATE_TEXT_SIZE] = {};
    time_ns_to_date_and_time(stamp, date);
    const captured got = capture([&] {
        te_show_opt_u64(2, "U64:", &big);
        te_show_opt_u64(2, "U64:", nullptr);
        te_show_opt_u8(2, "U8:", &small);
        te_show_opt_u8(2, "U8:", nullptr);
        te_show_opt_kbits(2, "Rate:", &big);
        te_show_opt_kbits(2, "Rate:", nullptr);
        te_show_opt_time_ns(2, "Time:", &stamp);
        te_show_opt_time_ns(2, "Time:", nullptr);
        te_show_opt_kbits(2, "%s%n", nullptr); /* a label is text, never a format */
    });
    EXPECT_EQ(got.out, "  U64: 18446744073709551615\n"
                       "  U64: NOT_SET\n"
                       "  U8: 255\n"
                       "  U8: NOT_SET\n"
                       "  Rate: 18446744073709551615 kbits/sec\n"
                       "  Rate: NOT_SET\n"
                       "  Time: (1700000000123456789), " + std::string(date) + "\n"
                       "  Time: NOT_SET\n"
                       "  %s%n NOT_SET\n");
}

TEST_F(TePrimitives, TextMembersWithoutText)
{
    char empty[] = "";
    char *no_text = nullptr;
    char *empty_text = empty;
    EXPECT_STREQ(te_text(nullptr).str(), "NOT_SET");
    EXPECT_STREQ(te_text(&no_text).str(), "NOT_SET");
    EXPECT_STREQ(te_text(&empty_text).str(), "");
    EXPECT_STREQ(te_text_nonempty(&empty_text).str(), "NOT_SET");

    char *values[] = {nullptr, empty};
    const captured got = capture([&] { te_show_text_array_values(2, bag_str_array{2, values}); });
    EXPECT_EQ(got.out, "  val[0]: NOT_SET\n  val[1]: \n");
}

TEST_F(TePrimitives, ItemShowWithoutMemoryReleasesTheItem)
{
    fakes.item_get_armed = true;
    fakes.item_bytes = "raw item";
    fakes.calloc_named_fail_from = 1;
    printer_calls = 0;
    mpls_te_item_show_params params;
    mpls_te_item_show_params_init(&params, "some/path", count_printer, &overlay_ocni_mpls_te_global,
                                  sizeof(overlay_ocni_mpls_te_global_rec));
    const captured got = capture([&] { mpls_te_generic_item_show(&params); });
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "Not enough memory to allocate bag of size 8");
    EXPECT_EQ(printer_calls, 0);
    EXPECT_EQ(fakes.item_get_calls, 1);
}

TEST_F(TePrimitives, ItemShowOfANullRequestDoesNothing)
{
    const captured got = capture([] { mpls_te_generic_item_show(nullptr); });
    EXPECT_EQ(got.out + got.err, "");
    EXPECT_EQ(fakes.item_get_calls, 0);
}

TEST_F(TePrimitives, ItemShowInitialiserClearsQuietAndLeavesANullRequestAlone)
{
    mpls_te_item_show_params params;
    params.quiet = MPLS_TE_QUIET_NOT_FOUND;
    mpls_te_item_show_params_init(&params, "p", count_printer, &overlay_ocni_mpls_te_global, 8);
    EXPECT_EQ(params.quiet, 0u);
    EXPECT_STREQ(params.path, "p");
    mpls_te_item_show_params_init(nullptr, "p", count_printer, &overlay_ocni_mpls_te_global, 8);
}

TEST_F(TePrimitives, DatalistShowRejectsAnIncompleteRequest)
{
    const bag_descriptor *descriptor = &overlay_ocni_mpls_te_members_list;
    struct row {
        const char *what;
        const char *path;
        const char *filter;
        mpls_te_printer printer;
        const bag_descriptor *descriptor;
        uint32_t record_size;
    };
    const row rows[] = {
        {"no path", nullptr, "", count_printer, descriptor, 16},
        {"no filter", "p", nullptr, count_printer, descriptor, 16},
        {"no printer", "p", "", nullptr, descriptor, 16},
        {"no descriptor", "p", "", count_printer, nullptr, 16},
        {"record size 0", "p", "", count_printer, descriptor, 0},
    };
    for (const row &r : rows) {
        mpls_te_datalist_show_params params;
        mpls_te_datalist_show_params_init(&params, r.path, r.filter, r.printer, r.descriptor, r.record_size, 100);
        const captured got = capture([&] { mpls_te_generic_datalist_show(&params); });
        EXPECT_EQ(got.err, "Invalid argument\n") << r.what;
        EXPECT_EQ(got.out, "") << r.what;
    }
    const captured got = capture([] { mpls_te_generic_datalist_show(nullptr); });
    EXPECT_EQ(got.err, "Invalid argument\n");
    EXPECT_EQ(fakes.chunk_datalist_calls, 0);
}

TEST_F(TePrimitives, DatalistShowWithoutMemoryOpensNoList)
{
    fakes.calloc_named_fail_from = 1;
    printer_calls = 0;
    mpls_te_datalist_show_params params;
    mpls_te_datalist_show_params_init(&params, "p", "", count_printer, &overlay_ocni_mpls_te_p2p_primary_path,
                                      sizeof(overlay_ocni_mpls_te_p2p_primary_path_rec), 1000);
    const captured got = capture([&] { mpls_te_generic_datalist_show(&params); });
    EXPECT_EQ(got.err, "Not enough memory to allocate bag of size 128");
    EXPECT_EQ(fakes.chunk_datalist_calls, 0);
    EXPECT_EQ(printer_calls, 0);
}

TEST_F(TePrimitives, KeysOfAnEmptyList)
{
    const captured got = capture([] { mpls_te_show_keys("%s heading", "%n", nullptr, 0); });
    EXPECT_EQ(got.out, "%s heading\nKeys (%n): NO_VALUE\n\n");
}

}  // namespace
