/*
 * test_orvo_fixture.h - a fresh store per test, filled through the writer
 * API, and helpers that read key lists and data lists whole.
 */
#ifndef TEST_ORVO_FIXTURE_H
#define TEST_ORVO_FIXTURE_H

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "orvo.h"
#include "orvo_internal.h"

namespace orvo_test {

// Gives each test a temporary folder and points ORVO_STORE at a path inside it, so the library
// calls of that test work on its own store. A test commits its items through write, opens a
// session with bind, and drains a list into a Keys or Rows value that outlives the list handle.
// SetUp has to come first, because these helpers find the store through the environment and not
// through a parameter.
inline constexpr const char *kRoot = "/r/";

struct Item {
    std::string path; // absolute
    std::string data;
    uint32_t type = ORVO_ITEM_TYPE_BAG;
};

struct Keys {
    uint32_t status = 0;
    uint32_t count = 0;
    std::vector<std::string> keys;
};

struct Row {
    std::string name;
    uint32_t type;
    std::string data;
    bool operator==(const Row &) const = default;
};

struct Rows {
    uint32_t status = 0;
    // Filled by orvo_datalist; a chunked read has no count to give and leaves 0.
    uint32_t count = 0;
    std::vector<Row> rows;
    // Taken from the open list just before it is freed; stays 0 when the list could not be opened.
    std::size_t peak = 0;
};

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orvo-test-XXXXXX";
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // is copied to dir_ afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The first writer creates the store in its existing folder.
        std::filesystem::create_directories(dir_ + "/var/orvo");
        store_ = dir_ + "/var/orvo/orvo.db";
        setenv("ORVO_STORE", store_.c_str(), 1);
        unsetenv("ORVO_FAILPOINTS");
        // The reload comes after the variable is removed, so a failpoint set by an earlier test
        // does not carry over.
        orvo::testing::reload_failpoints();
    }

    void TearDown() override
    {
        unsetenv("ORVO_FAILPOINTS");
        orvo::testing::reload_failpoints();
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::filesystem::remove_all(dir_, ignored);
    }

    // A failed ASSERT returns from this function alone: the calling test runs on unless it checks
    // for a fatal failure itself.
    static void write(const std::vector<Item> &items, const std::vector<std::string> &lists = {})
    {
        orvo_txn *txn = nullptr;
        ASSERT_EQ(orvo_txn_begin(&txn), 0u);
        for (const Item &item : items)
            ASSERT_EQ(orvo_txn_put(txn, item.path.c_str(), item.type, item.data.data(),
                                   static_cast<uint32_t>(item.data.size())),
                      0u)
                << item.path;
        for (const std::string &list : lists)
            ASSERT_EQ(orvo_txn_declare_list(txn, list.c_str()), 0u) << list;
        ASSERT_EQ(orvo_txn_commit(txn), 0u);
    }

    static orvo_handle *bind(const char *root = kRoot)
    {
        orvo_handle *handle = nullptr;
        // EXPECT is used because ASSERT needs a void function. The caller owns the handle and has
        // to unbind it.
        EXPECT_EQ(_orvo_bind(&handle, root, 0), 0u);
        EXPECT_NE(handle, nullptr);
        return handle;
    }

    static Keys read_keys(orvo_handle *handle, const std::string &path, const char *filter = "")
    {
        Keys result;
        // Starts at all ones, so a count that the call leaves unwritten is not mistaken for an
        // empty list.
        result.count = 0xffffffffu;
        // The word struct is needed: orvo_list is also a function, and that name hides the type in
        // C++.
        struct orvo_list *list = nullptr;
        result.status = orvo_list(handle, path.c_str(), filter, &result.count, &list, 0);
        if (result.status != 0) {
            EXPECT_EQ(list, nullptr);
            return result;
        }
        const char *key = nullptr;
        while (orvo_list_next(list, &key, nullptr, nullptr) == 0 && key)
            result.keys.emplace_back(key);
        EXPECT_EQ(key, nullptr) << "a list ends with a null key";
        orvo_list_free(list);
        return result;
    }

    /* chunk 0 reads with orvo_datalist, else with orvo_chunk_datalist. */
    static Rows read_rows(orvo_handle *handle, const std::string &path, uint32_t chunk = 0, const char *filter = "")
    {
        Rows result;
        struct orvo_datalist *list = nullptr;
        if (chunk == 0)
            result.status = orvo_datalist(handle, path.c_str(), filter, &result.count, &list, 0);
        else
            result.status = orvo_chunk_datalist(handle, path.c_str(), filter, chunk, &list, 0);
        if (result.status != 0) {
            EXPECT_EQ(list, nullptr);
            return result;
        }
        for (;;) {
            const char *name = nullptr;
            const void *data = nullptr;
            uint32_t type = ORVO_ITEM_TYPE_BAG;
            uint32_t length = 0;
            // The outputs are reset to null on each round, so the checks at the end see what this
            // call left and not the previous row.
            uint32_t status = orvo_datalist_next(list, &name, &type, &data, &length, nullptr);
            if (status != 0 || !name) {
                EXPECT_EQ(status, ORVO_E_END);
                EXPECT_EQ(name, nullptr);
                EXPECT_EQ(data, nullptr);
                break;
            }
            EXPECT_NE(data, nullptr);
            // The explicit length keeps zero bytes inside the data.
            result.rows.push_back({name, type, std::string(static_cast<const char *>(data), length)});
        }
        result.peak = orvo::testing::datalist_peak_entries(list);
        EXPECT_EQ(orvo_datalist_free(list), 0u);
        return result;
    }

    static std::vector<std::string> names(const Rows &rows)
    {
        std::vector<std::string> result;
        for (const Row &row : rows.rows)
            result.push_back(row.name);
        return result;
    }

    std::string dir_;
    std::string store_;
};

/* A store test that holds one bound session, released when the test ends. */
class BoundStoreTest : public StoreTest {
protected:
    void TearDown() override
    {
        if (handle_) {
            EXPECT_EQ(_orvo_unbind(handle_), 0u);
        }
        // The session is released first, while its store is still on disk.
        StoreTest::TearDown();
    }

    // Set by the test. Null means there is nothing to release, so a test that unbinds early must
    // clear it.
    orvo_handle *handle_ = nullptr;
};

} // namespace orvo_test

#endif
