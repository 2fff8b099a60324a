/*
 * test_util_text.cpp - the utilities' texts: dates that always fit their
 * 26-byte buffer, day-time spans, bounded copies and truth values.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "mpls_util.h"

namespace {

// Checks the text helpers of mpls_util.h against tables of ordinary and extreme values. The date
// tests share this fixture, which fixes the time zone and passes each conversion through
// convert(), where writes past the buffer and a missing terminator are caught. The remaining tests
// need no setup and call their function directly.
class DateTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected texts are in UTC. tzset() makes the C library take up the new TZ at once,
        // as localtime_r() need not read it again.
        setenv("TZ", "UTC", 1);
        tzset();
    }

    /* The text written into a 26-byte buffer inside a larger one whose
     * remaining bytes must stay untouched. */
    template <class Convert>
    static std::string convert(Convert &&write_date)
    {
        // The 8 extra bytes catch an overrun. Filling everything with '#' also keeps a zero left
        // on the stack from passing for the terminator.
        char buffer[MPLS_DATE_TEXT_SIZE + 8];
        std::memset(buffer, '#', sizeof buffer);
        write_date(buffer);
        for (std::size_t i = MPLS_DATE_TEXT_SIZE; i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], '#') << "written past the buffer";
        EXPECT_NE(std::memchr(buffer, '\0', MPLS_DATE_TEXT_SIZE), nullptr) << "not terminated";
        // The bounded length keeps the read inside the buffer even when the check above has found
        // no terminator.
        return std::string(buffer, strnlen(buffer, MPLS_DATE_TEXT_SIZE));
    }
};

// Fractions are cut, not rounded: UINT64_MAX is 18446744073 seconds and 709551615 ns, which gives
// .709 where rounding would give .710. That row also fails if the value is taken as signed.
TEST_F(DateTextTest, Nanoseconds)
{
    const struct {
        uint64_t ns;
        const char *text;
    } cases[] = {
        {0, "1970-01-01 00:00:00.000"},
        {1797400985123456789ull, "2026-12-16 06:03:05.123"},
        {UINT64_MAX, "2554-07-21 23:34:33.709"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(convert([&](char *buffer) { time_ns_to_date_and_time(c.ns, buffer); }), c.text) << c.ns;
}

// -1 is an ordinary time here, one second before 1970, and no error mark. The two extremes give
// years that do not fit the int of struct tm.
TEST_F(DateTextTest, Seconds)
{
    const struct {
        time_t seconds;
        const char *text;
    } cases[] = {
        {0, "1970-01-01 00:00:00"},  {1797400985, "2026-12-16 06:03:05"}, {-1, "1969-12-31 23:59:59"},
        {INT64_MAX, "invalid time"}, {INT64_MIN, "invalid time"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(convert([&](char *buffer) { time_to_date_and_time(c.seconds, buffer); }), c.text) << c.seconds;
}

// The date from the month on takes 15 characters, so a year of 10 characters gives 25 and fills
// the 26 bytes with the terminator. The last row has an 11-character year, which leaves no room
// for it. The upper limit 2147485547 is INT_MAX + 1900, as tm_year counts from 1900.
TEST_F(DateTextTest, YearsAsWideAsTheBufferAllows)
{
    const struct {
        time_t seconds;
        const char *text;
    } cases[] = {
        {67768036191676799, "2147485547-12-31 23:59:59"}, // the last second the C library converts
        {67768036191676800, "invalid time"},
        {-31557014135596800, "-999999999-01-01 00:00:00"},
        {-67768040609740800, "invalid time"}, // converts, but 26 characters long
    };
    for (const auto &c : cases)
        EXPECT_EQ(convert([&](char *buffer) { time_to_date_and_time(c.seconds, buffer); }), c.text) << c.seconds;
}

// 93784 is 86400 + 2 * 3600 + 3 * 60 + 4, hence "1d 02:03:04". Days are neither padded nor
// limited, up to 49710 for UINT32_MAX.
TEST(Dhms, DaysThenHoursMinutesSeconds)
{
    const struct {
        uint32_t seconds;
        const char *text;
    } cases[] = {
        {0, "0d 00:00:00"},     {59, "0d 00:00:59"},    {3600, "0d 01:00:00"},
        {86399, "0d 23:59:59"}, {93784, "1d 02:03:04"}, {UINT32_MAX, "49710d 06:28:15"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(sprint_dhms(c.seconds), c.text) << c.seconds;
}

// The bound counts the terminator: "abcdefgh" with 8 keeps seven characters, and a bound of 1
// leaves only the terminator. A null source gives an empty text.
TEST(BoundedStrings, CopyAndLength)
{
    char buffer[8];
    const struct {
        const char *source;
        std::size_t bound;
        const char *copy;
    } cases[] = {
        {"abc", 8, "abc"}, {"abcdefg", 8, "abcdefg"}, {"abcdefgh", 8, "abcdefg"}, {"abcdefghijk", 4, "abc"},
        {"abc", 1, ""},    {nullptr, 8, ""},
    };
    for (const auto &c : cases) {
        // Refilled for each row, so that a terminator from the previous copy cannot hide a missing
        // one.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(safe_strncpy(buffer, c.source, c.bound), buffer);
        EXPECT_STREQ(buffer, c.copy);
    }
    std::memset(buffer, '#', sizeof buffer);
    safe_strncpy(buffer, "abc", 0);
    EXPECT_EQ(buffer[0], '#') << "a bound of 0 writes nothing";

    // The length stops at the bound, 3 in the second call, and is 0 for null.
    EXPECT_EQ(strnlen_s("abcdef", 256), 6u);
    EXPECT_EQ(strnlen_s("abcdef", 3), 3u);
    EXPECT_EQ(strnlen_s(nullptr, 256), 0u);
}

// 0x80000000 has only its top bit set, so narrowing to a byte or a signed test for more than 0
// would wrongly give "false".
TEST(TruthText, AnyNonZeroValueIsTrue)
{
    EXPECT_STREQ(mpls_te_bool2truefalse_str(0), "false");
    EXPECT_STREQ(mpls_te_bool2truefalse_str(1), "true");
    EXPECT_STREQ(mpls_te_bool2truefalse_str(0x80000000u), "true");
}

TEST(CallocNamed, ZeroedBlockOrNull)
{
    auto *block = static_cast<unsigned char *>(calloc_named(16, 4, "test block"));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(block[i], 0);
    free(block);
    // The product exceeds SIZE_MAX, so null is expected and not a block of the wrapped size.
    EXPECT_EQ(calloc_named(SIZE_MAX / 2, 4, "too large"), nullptr);
}

} // namespace
