/*
 * test_orvo_failpoints.cpp - ORVO_FAILPOINTS: each operation, the "@TEXT"
 * and "#N" forms, several rules at once, and malformed rules reported once.
 */
#include <cstdlib>

#include "test_orvo_fixture.h"

namespace orvo_test {
namespace {

// Each test installs fault rules, calls client operations and compares the statuses that the rules
// inject with those of calls that no rule matches. The rules travel through the environment and
// take effect on reload, so set_rules must run before the calls it is meant to affect, and each
// use replaces the previous rules. The tests rely on the items written at set-up: three under
// /r/a/ and one under /r/b/.
class FailpointTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // A fatal failure inside a helper returns only from that helper; the wrapper makes it end
        // the set-up too.
        ASSERT_NO_FATAL_FAILURE(
            write({{"/r/a/leaf1", "1"}, {"/r/a/leaf2", "2"}, {"/r/a/other", "3"}, {"/r/b/x", "4"}}));
    }

    static void set_rules(const char *rules)
    {
        // The 1 overwrites the rules of an earlier call, which setenv would otherwise keep.
        setenv("ORVO_FAILPOINTS", rules, 1);
        orvo::testing::reload_failpoints();
    }

    static uint32_t get(orvo_handle *handle, const char *path)
    {
        // Starts as a non-null dummy, so the null check after a failed get proves that the call
        // itself cleared it.
        void *data = reinterpret_cast<void *>(1);
        uint32_t length = 0;
        uint32_t type = ORVO_ITEM_TYPE_BAG;
        uint32_t status = orvo_item_get(handle, path, &type, &data, &length, 0);
        if (status == 0)
            std::free(data);
        else
            EXPECT_EQ(data, nullptr) << "a failed get hands out no data";
        return status;
    }
};

TEST_F(FailpointTest, BindAndUnbind)
{
    set_rules("_orvo_bind@/other/=0x1234");
    orvo_handle *handle = nullptr;
    EXPECT_EQ(_orvo_bind(&handle, "/other/", 0), 0x1234u);
    EXPECT_EQ(handle, nullptr);
    handle = bind("/r/");
    ASSERT_NE(handle, nullptr) << "a rule for another root does not fire";

    // Statuses are hexadecimal even without 0x.
    set_rules("_orvo_unbind=40818600");
    EXPECT_EQ(_orvo_unbind(handle), ORVO_E_NOT_FOUND);
    // The handle must have survived the failed unbind, since this second one uses it again.
    set_rules("");
    EXPECT_EQ(_orvo_unbind(handle), 0u) << "the failed unbind released nothing";
}

TEST_F(FailpointTest, ItemGetFromTheNthMatchingCallOn)
{
    // The first a/leaf1 is match 1 and passes; a/leaf2 is match 2 and fails, as does the later
    // a/leaf1. Had a/other counted, the first a/leaf1 would already be match 2.
    set_rules("orvo_item_get@leaf#2=0x41f70a00");
    orvo_handle *handle = bind();
    // Calls on paths without "leaf" neither fail nor count.
    const struct {
        const char *path;
        uint32_t status;
    } calls[] = {
        {"a/other", 0},
        {"a/leaf1", 0},
        {"a/other", 0},
        {"a/leaf2", ORVO_E_ITEM_NOT_FOUND},
        {"a/leaf1", ORVO_E_ITEM_NOT_FOUND},
        {"b/x", 0},
    };
    for (const auto &call : calls)
        EXPECT_EQ(get(handle, call.path), call.status) << call.path;
    EXPECT_EQ(_orvo_unbind(handle), 0u);
}

TEST_F(FailpointTest, KeyListOperations)
{
    orvo_handle *handle = bind();
    set_rules("orvo_list@b/=0x99");
    EXPECT_EQ(read_keys(handle, "b/").status, 0x99u);
    EXPECT_EQ(read_keys(handle, "a/").status, 0u);

    // The next call takes no path, so @a/ is matched against the path its list was opened with.
    set_rules("orvo_list_next@a/#3=0x77; orvo_list_start=0x78");
    struct orvo_list *list = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(orvo_list(handle, "a/", "", &count, &list, 0), 0u);
    EXPECT_EQ(count, 3u);
    const char *key = nullptr;
    EXPECT_EQ(orvo_list_next(list, &key, nullptr, nullptr), 0u);
    EXPECT_EQ(orvo_list_next(list, &key, nullptr, nullptr), 0u);
    // The list has three keys, so without the rule this call would return the last one, not the
    // end.
    EXPECT_EQ(orvo_list_next(list, &key, nullptr, nullptr), 0x77u);
    EXPECT_EQ(key, nullptr) << "a failed next gives no key";
    EXPECT_EQ(orvo_list_start(list), 0x78u);
    orvo_list_free(list);
    EXPECT_EQ(_orvo_unbind(handle), 0u);
}

TEST_F(FailpointTest, DataListOperations)
{
    orvo_handle *handle = bind();
    // The rule without @ hits whole-list reads of every path but not chunked ones, which go by
    // their own operation name: a/ fails whole and passes in chunks of 10.
    set_rules("orvo_datalist=0x40818a00;orvo_chunk_datalist@b=0x40828600");
    EXPECT_EQ(read_rows(handle, "a/").status, ORVO_E_DATALIST_NOT_FOUND);
    EXPECT_EQ(read_rows(handle, "b/", 10).status, ORVO_E_DATALIST_EMPTY);
    EXPECT_EQ(read_rows(handle, "a/", 10).status, 0u);

    set_rules("orvo_datalist_next#2=0x55;orvo_datalist_free@a=0x56");
    struct orvo_datalist *list = nullptr;
    ASSERT_EQ(orvo_chunk_datalist(handle, "a/", "", 10, &list, 0), 0u);
    const char *name = nullptr;
    const void *data = nullptr;
    uint32_t length = 0;
    uint32_t type = 0;
    EXPECT_EQ(orvo_datalist_next(list, &name, &type, &data, &length, nullptr), 0u);
    EXPECT_STREQ(name, "leaf1");
    EXPECT_EQ(orvo_datalist_next(list, &name, &type, &data, &length, nullptr), 0x55u);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(orvo_datalist_free(list), 0x56u);
    // Dropping the rules lets the list, still intact, be freed for real.
    set_rules("");
    EXPECT_EQ(orvo_datalist_free(list), 0u) << "the failed free released nothing";
    EXPECT_EQ(_orvo_unbind(handle), 0u);
}

TEST_F(FailpointTest, MalformedRulesAreReportedOnceAndIgnored)
{
    // The nine digits are too long for a 32-bit status in hexadecimal, though they would fit as
    // decimal. The %s%n rule must come out verbatim, not act as a format. Empty pieces between
    // semicolons are no rules and go unreported. The stderr capture starts after this reload, so
    // the expected reports come from the calls that follow.
    set_rules("orvo_item_get=zz;bogus=1;orvo_list#0=5;orvo_list@=5;orvo_list=0;orvo_list=-5;"
              "orvo_list@%s%n=x;orvo_list=123456789;orvo_item_get@leaf#1=0x7;;");
    ::testing::internal::CaptureStderr();
    orvo_handle *handle = bind();
    EXPECT_EQ(get(handle, "a/leaf1"), 7u) << "the well-formed rule still applies";
    EXPECT_EQ(read_keys(handle, "a/").status, 0u);
    EXPECT_EQ(get(handle, "a/leaf2"), 7u);
    EXPECT_EQ(_orvo_unbind(handle), 0u);
    std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reported, "orvo: ignoring malformed failpoint rule 'orvo_item_get=zz'\n"
                        "orvo: ignoring malformed failpoint rule 'bogus=1'\n"
                        "orvo: ignoring malformed failpoint rule 'orvo_list#0=5'\n"
                        "orvo: ignoring malformed failpoint rule 'orvo_list@=5'\n"
                        "orvo: ignoring malformed failpoint rule 'orvo_list=0'\n"
                        "orvo: ignoring malformed failpoint rule 'orvo_list=-5'\n"
                        "orvo: ignoring malformed failpoint rule 'orvo_list@%s%n=x'\n"
                        "orvo: ignoring malformed failpoint rule 'orvo_list=123456789'\n");
}

} // namespace
} // namespace orvo_test
