/*
 * test_rsvp_keys.cpp - the key line lists at most the count it is given,
 * whatever the key list yields. A real store cannot report a count other
 * than its number of keys, so the count is handed in directly.
 */
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "orvo.h"
#include "show.h"

namespace {

// Fills a fresh store with three keys in one committed transaction, binds at "/t/" and hands the
// tests the line that show::print_key_line writes. The count goes to the printer apart from the
// list, so a test can claim fewer or more keys than the list holds.
class RsvpKeys : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "rsvp-keys-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern is the directory's path only after this
        // call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ASSERT_EQ(setenv("ORVO_STORE", (dir_ / "orvo.db").c_str(), 1), 0);

        orvo_txn *txn = nullptr;
        ASSERT_EQ(orvo_txn_begin(&txn), 0u);
        const char data[] = "x";
        for (const char *path : {"/t/objects/a", "/t/objects/b", "/t/objects/c"})
            ASSERT_EQ(orvo_txn_put(txn, path, ORVO_ITEM_TYPE_BAG, data, sizeof data), 0u);
        ASSERT_EQ(orvo_txn_commit(txn), 0u);
        ASSERT_EQ(_orvo_bind(&handle_, "/t/", 0), 0u);
    }

    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when the handle may still be null.
        if (handle_ != nullptr)
            _orvo_unbind(handle_);
        unsetenv("ORVO_STORE");
        std::filesystem::remove_all(dir_);
    }

    /* The key line for a list of the three keys a, b, c shown with count. */
    std::string key_line(uint32_t count)
    {
        // Starts at a value that cannot pass for the three keys, so the check below shows that
        // orvo_list wrote the count.
        uint32_t keys = 0xffffffffu;
        struct orvo_list *list = nullptr;
        EXPECT_EQ(orvo_list(handle_, "objects/", "", &keys, &list, 0), 0u);
        EXPECT_EQ(keys, 3u);
        std::string out;
        show::printer p(show::printer::mode::text, &out, nullptr);
        p.put("Keys (index): ");
        show::print_key_line(p, list, count, "", true);
        orvo_list_free(list);
        p.finish();
        return out;
    }

    std::filesystem::path dir_;
    orvo_handle *handle_ = nullptr;
};

TEST_F(RsvpKeys, ListsAtMostCountKeys)
{
    // The separator depends on the count and the end on the list: with 3 nothing follows c, with 4
    // a ", " does, and 0xffffffff stops at the same place.
    struct Row {
        uint32_t count;
        const char *line;
    } rows[] = {
        {0, "Keys (index): \n\n"},
        {2, "Keys (index): a, b\n\n"},
        {3, "Keys (index): a, b, c\n\n"},
        {4, "Keys (index): a, b, c, \n\n"},
        {0xffffffffu, "Keys (index): a, b, c, \n\n"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(key_line(row.count), row.line) << "count " << row.count;
}

TEST_F(RsvpKeys, KeysAreTextNotFormats)
{
    orvo_txn *txn = nullptr;
    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    const char data[] = "x";
    // As a printf format this key would fetch arguments that were not passed, and %n would write
    // through one.
    ASSERT_EQ(orvo_txn_put(txn, "/t/odd/%s%n", ORVO_ITEM_TYPE_BAG, data, sizeof data), 0u);
    ASSERT_EQ(orvo_txn_commit(txn), 0u);
    ASSERT_EQ(_orvo_unbind(handle_), 0u);
    // Goes into the same member, so TearDown unbinds the new handle.
    ASSERT_EQ(_orvo_bind(&handle_, "/t/", 0), 0u);

    uint32_t count = 0;
    struct orvo_list *list = nullptr;
    ASSERT_EQ(orvo_list(handle_, "odd/", "", &count, &list, 0), 0u);
    std::string out;
    show::printer p(show::printer::mode::text, &out, nullptr);
    show::print_key_line(p, list, count, "%n", false);
    orvo_list_free(list);
    p.finish();
    EXPECT_EQ(out, "%s%n\n\n");
}

} // namespace
