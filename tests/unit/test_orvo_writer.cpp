/*
 * test_orvo_writer.cpp - the writers' transaction and the scan: removal of
 * items and subtrees, abort, argument checks, the scan's order, and the
 * first transaction of a store, which builds it.
 */
#include <algorithm>
#include <chrono>
#include <thread>

#include "test_orvo_fixture.h"

namespace orvo_test {
namespace {

struct Scanned {
    std::vector<std::string> entries; // "item PATH=DATA" (" joined N" for each joined "/") or "list PATH"
    uint32_t stop_after = 0;          // stop with status 0x5 at this entry (1-based), 0: never
};

uint32_t on_item(void *ctx, const char *path, const uint32_t *joined, uint32_t count, uint32_t, const void *data,
                 uint32_t length)
{
    auto *scanned = static_cast<Scanned *>(ctx);
    std::string entry = std::string("item ") + path + "=" + std::string(static_cast<const char *>(data), length);
    for (uint32_t i = 0; i < count; ++i)
        entry += " joined " + std::to_string(joined[i]);
    scanned->entries.push_back(entry);
    return scanned->entries.size() == scanned->stop_after ? 0x5u : 0u;
}

uint32_t on_list(void *ctx, const char *path, const uint32_t *, uint32_t)
{
    auto *scanned = static_cast<Scanned *>(ctx);
    scanned->entries.push_back(std::string("list ") + path);
    return scanned->entries.size() == scanned->stop_after ? 0x5u : 0u;
}

std::vector<std::string> scan(const char *prefix)
{
    Scanned scanned;
    EXPECT_EQ(orvo_scan(prefix, on_item, on_list, &scanned), 0u);
    return scanned.entries;
}

class WriterTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(write(
            {{"/w/a", "item a"}, {"/w/a/1", "one"}, {"/w/a/b/2", "two"}, {"/w/ab/3", "three"}, {"/w/a%/4", "four"}},
            {"/w/a/l", "/w/ab/", "/w/a/"}));
    }
};

TEST_F(WriterTest, ScanWalksItemsAndListsInPathOrder)
{
    EXPECT_EQ(scan("/w/a"),
              (std::vector<std::string>{"item /w/a=item a", "item /w/a%/4=four", "list /w/a/", "item /w/a/1=one",
                                        "item /w/a/b/2=two", "list /w/a/l/", "list /w/ab/", "item /w/ab/3=three"}));
    EXPECT_EQ(scan("/w/a/").size(), 4u);
    EXPECT_EQ(scan("").size(), 8u);
    EXPECT_TRUE(scan("/x").empty());

    Scanned stopped;
    stopped.stop_after = 3;
    EXPECT_EQ(orvo_scan("/w/", on_item, on_list, &stopped), 0x5u);
    EXPECT_EQ(stopped.entries.size(), 3u);
}

TEST_F(WriterTest, RemoveTakesAnItemOrAWholeSubtree)
{
    orvo_txn *txn = nullptr;
    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    uint64_t removed = 99;
    ASSERT_EQ(orvo_txn_remove(txn, "/w/a/", &removed), 0u);
    EXPECT_EQ(removed, 4u) << "the items and declared lists below /w/a/ (itself declared), not /w/a";
    ASSERT_EQ(orvo_txn_remove(txn, "/w/ab/3", &removed), 0u);
    EXPECT_EQ(removed, 1u);
    ASSERT_EQ(orvo_txn_remove(txn, "/w/nothing", &removed), 0u);
    EXPECT_EQ(removed, 0u);
    ASSERT_EQ(orvo_txn_commit(txn), 0u);
    EXPECT_EQ(scan("/w/"), (std::vector<std::string>{"item /w/a=item a", "item /w/a%/4=four", "list /w/ab/"}));
}

TEST_F(WriterTest, NothingIsWrittenWithoutACommit)
{
    orvo_txn *txn = nullptr;
    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    ASSERT_EQ(orvo_txn_put(txn, "/w/a", 7, "replaced", 8), 0u);
    ASSERT_EQ(orvo_txn_put(txn, "/w/new", 7, "new", 3), 0u);
    ASSERT_EQ(orvo_txn_remove(txn, "/w/", nullptr), 0u);
    orvo_txn_abort(txn);
    EXPECT_EQ(scan("/w/").size(), 8u);

    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    ASSERT_EQ(orvo_txn_put(txn, "/w/a", 7, "replaced", 8), 0u);
    ASSERT_EQ(orvo_txn_commit(txn), 0u);
    EXPECT_EQ(scan("/w/a").front(), "item /w/a=replaced");
}

TEST_F(WriterTest, PathsMustBeAbsoluteAndItemsNoFolders)
{
    orvo_txn *txn = nullptr;
    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    EXPECT_EQ(orvo_txn_put(txn, "w/relative", 7, "x", 1), ORVO_E_INVALID);
    EXPECT_EQ(orvo_txn_put(txn, "/w/folder/", 7, "x", 1), ORVO_E_INVALID);
    EXPECT_EQ(orvo_txn_put(txn, "", 7, "x", 1), ORVO_E_INVALID);
    EXPECT_EQ(orvo_txn_put(txn, "/w/x", 7, nullptr, 1), ORVO_E_INVALID);
    EXPECT_EQ(orvo_txn_put(txn, "/w/empty", 7, nullptr, 0), 0u);
    EXPECT_EQ(orvo_txn_declare_list(txn, "relative/"), ORVO_E_INVALID);
    EXPECT_EQ(orvo_txn_remove(txn, "relative", nullptr), ORVO_E_INVALID);
    orvo_txn_abort(txn);
}

TEST_F(WriterTest, TheWalFilesStayBesideTheStoreForReaders)
{
    // A reader never has to make them, so a folder that it cannot write to
    // does not stop it.
    EXPECT_TRUE(std::filesystem::exists(store_ + "-wal"));
    EXPECT_TRUE(std::filesystem::exists(store_ + "-shm"));
    orvo_handle *handle = bind("/w/");
    EXPECT_EQ(read_keys(handle, "a/").keys, (std::vector<std::string>{"1", "b/", "l/"}));
    EXPECT_EQ(_orvo_unbind(handle), 0u);
}

/* The size of the store's -wal file. */
std::uintmax_t wal_size(const std::string &store)
{
    return std::filesystem::file_size(store + "-wal");
}

/* A reader in its snapshot keeps a short WAL as it is: the commit does not
 * wait for it. A WAL past the bound is given back once that reader is
 * done, the commit waiting for it, and the reader reads its own snapshot
 * to the end, the commit's items unseen. */
TEST_F(WriterTest, AWalPastItsBoundWaitsForOlderReadersAndIsGivenBack)
{
    orvo_handle *reader = bind("/w/");
    ASSERT_EQ(read_keys(reader, "a/").keys, (std::vector<std::string>{"1", "b/", "l/"}));
    ASSERT_NO_FATAL_FAILURE(write({{"/w/a/small", "x"}}));
    EXPECT_GT(wal_size(store_), 0u) << "a short WAL stays while an older snapshot needs it";

    // 24 MB: past the bound of 16 MiB.
    const std::string page(4000, 'p');
    std::vector<Item> big;
    for (int i = 0; i < 6000; ++i)
        big.push_back({"/w/big/" + std::to_string(i), page});
    std::thread later([&] {
        // Until new readers see the commit, whose checkpoint then waits
        // for this one: it still reads its snapshot, and lets it go.
        for (bool committed = false; !committed;) {
            orvo_handle *fresh = bind("/w/");
            committed = read_keys(fresh, "big/").keys.size() == 6000;
            _orvo_unbind(fresh);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(read_keys(reader, "a/").keys, (std::vector<std::string>{"1", "b/", "l/"}));
        EXPECT_EQ(read_keys(reader, "big/").status, ORVO_E_NOT_FOUND);
        EXPECT_EQ(_orvo_unbind(reader), 0u);
    });
    ASSERT_NO_FATAL_FAILURE(write(big));
    later.join();
    EXPECT_EQ(wal_size(store_), 0u);
    orvo_handle *after = bind("/w/");
    EXPECT_EQ(read_keys(after, "big/").keys.size(), 6000u);
    EXPECT_EQ(_orvo_unbind(after), 0u);
}

/* The files in the store's folder, by name. */
std::vector<std::string> folder_files(const std::string &store)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(store).parent_path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

using NewStoreTest = StoreTest;

/* The transaction that finds the store missing builds it beside its name,
 * where no one sees it until the commit links it; an abort leaves nothing. */
TEST_F(NewStoreTest, AMissingStoreAppearsWholeAtTheCommitOfItsFirstTransaction)
{
    for (const bool commit : {false, true}) {
        orvo_txn *txn = nullptr;
        ASSERT_EQ(orvo_txn_begin(&txn), 0u);
        ASSERT_EQ(orvo_txn_put(txn, "/n/a", 7, "a", 1), 0u);
        ASSERT_EQ(orvo_txn_declare_list(txn, "/n/l/"), 0u);
        EXPECT_FALSE(std::filesystem::exists(store_)) << "seen before its commit";
        ASSERT_EQ(folder_files(store_).size(), 1u) << "the store being built, under a temporary name";
        if (!commit) {
            orvo_txn_abort(txn);
            EXPECT_TRUE(folder_files(store_).empty());
            continue;
        }
        ASSERT_EQ(orvo_txn_commit(txn), 0u);
        EXPECT_EQ(folder_files(store_), (std::vector<std::string>{"orvo.db", "orvo.db-shm", "orvo.db-wal"}));
        EXPECT_EQ(std::filesystem::status(store_).permissions(), std::filesystem::perms::owner_read |
                                                                     std::filesystem::perms::owner_write |
                                                                     std::filesystem::perms::group_read);
        EXPECT_EQ(scan(""), (std::vector<std::string>{"item /n/a=a", "list /n/l/"}));
    }
}

/* Two first transactions at once: the later commit finds the store that
 * the earlier linked and writes its rows into it, keys that hold "/"
 * included, or, where a path stands there read as other elements, nothing. */
TEST_F(NewStoreTest, AStoreCreatedMeanwhileTakesTheRowsOfTheLaterCommit)
{
    const char *const joined_key[] = {"n", "k/1"};
    struct Case {
        const char *name;
        const char *other_path; // what the earlier commit puts
        uint32_t later_status;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"distinct paths", "/n/other", 0, {"item /n/a=later", "item /n/k/1=later joined 4", "item /n/other=earlier"}},
        {"one raw path read otherwise", "/n/k/1", ORVO_E_PATH_CONFLICT, {"item /n/k/1=earlier"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(std::filesystem::path(store_).parent_path());
        std::filesystem::create_directories(std::filesystem::path(store_).parent_path());
        orvo_txn *later = nullptr;
        ASSERT_EQ(orvo_txn_begin(&later), 0u);
        ASSERT_EQ(orvo_txn_put(later, "/n/a", 7, "later", 5), 0u);
        ASSERT_EQ(orvo_txn_put_elements(later, joined_key, 2, 7, "later", 5), 0u);
        orvo_txn *earlier = nullptr;
        ASSERT_EQ(orvo_txn_begin(&earlier), 0u);
        ASSERT_EQ(orvo_txn_put(earlier, c.other_path, 7, "earlier", 7), 0u);
        ASSERT_EQ(orvo_txn_commit(earlier), 0u);
        EXPECT_EQ(orvo_txn_commit(later), c.later_status);
        EXPECT_EQ(scan(""), c.items);
        EXPECT_EQ(folder_files(store_), (std::vector<std::string>{"orvo.db", "orvo.db-shm", "orvo.db-wal"}));
    }
}

} // namespace
} // namespace orvo_test
