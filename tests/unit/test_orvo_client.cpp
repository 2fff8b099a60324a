/*
 * test_orvo_client.cpp - the read side of the datastore client against a
 * real store: bind, item get, key lists and data lists (whole and in
 * chunks).
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>

#include "test_orvo_fixture.h"

namespace orvo_test {
namespace {

using Strings = std::vector<std::string>;

class ClientTest : public BoundStoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(write(
            {
                {"/r/a/leaf1", "one"},          {"/r/a/b-c", "bc", 3},
                {"/r/a/sub", "sub item"},       {"/r/a/sub/x", "x"},
                {"/r/a/sub/y/z", "z"},          {"/r/a/empty", ""},
                {"/r/ab/q", "sibling of a"},    {"/r/a%/x", "percent"},
                {"/r/a_/x", "underscore"},      {"/r/n__list_u/10/v", ""},
                {"/r/n__list_u/9/v", ""},       {"/r/n__list_u/100", ""},
                {"/r/n__list_u/abc/v", ""},     {"/r/n__list_u/2/v", ""},
                {"/r/n__list_u/007/v", ""},     {"/r/s__list_S/10/v", ""},
                {"/r/s__list_S/9/v", ""},       {"/r/s__list_S/100", ""},
                {"/r/d__list_u/10", "ten"},     {"/r/d__list_u/1", "one"},
                {"/r/d__list_u/x", "ex"},       {"/r/d__list_u/03", "three"},
                {"/r/d__list_u/2", "two"},      {"/r/d__list_u/2/deeper", "not direct"},
                {"/r/deep/x/y", "only deeper"}, {"/other/a/leaf1", "outside the root"},
            },
            {"/r/a/decl/", "/r/empty__list_S", "/r/n__list_u/55/"}));
        handle_ = bind();
    }
};

TEST_F(ClientTest, BindFailsWithoutAUsableStore)
{
    const std::string junk = dir_ + "/junk.db";
    std::ofstream(junk) << "this is not a database file, only text that is long enough to have a header";
    for (const auto &[store, cause] :
         {std::pair{dir_ + "/missing/orvo.db", ORVO_E_STORE_MISSING}, std::pair{junk, ORVO_E_NOT_A_STORE}}) {
        setenv("ORVO_STORE", store.c_str(), 1);
        orvo_handle *handle = nullptr;
        EXPECT_EQ(_orvo_bind(&handle, kRoot, 0), cause) << store;
        EXPECT_EQ(handle, nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing")) << "a reader creates nothing";
}

TEST_F(ClientTest, ItemGetReturnsACopyOfTheStoredItem)
{
    uint32_t type = ORVO_ITEM_TYPE_BAG;
    void *data = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(orvo_item_get(handle_, "a/b-c", &type, &data, &length, 0), 0u);
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(std::string(static_cast<char *>(data), length), "bc");
    std::free(data);

    ASSERT_EQ(orvo_item_get(handle_, "a/empty", &type, &data, &length, 0), 0u);
    EXPECT_NE(data, nullptr) << "an empty item still has a buffer";
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(type, ORVO_ITEM_TYPE_BAG);
    std::free(data);
}

TEST_F(ClientTest, ItemGetTakesKeysAsPlainText)
{
    struct Case {
        const char *path;
        uint32_t status;
        const char *data;
    };
    const Case cases[] = {
        {"a%/x", 0, "percent"},
        {"a_/x", 0, "underscore"},
        {"a%", ORVO_E_NOT_FOUND, nullptr},           // a prefix is no item
        {"a_%/x", ORVO_E_NOT_FOUND, nullptr},        // no pattern matching
        {"a/../a/leaf1", ORVO_E_NOT_FOUND, nullptr}, // no path normalising
        {"a/sub", 0, "sub item"},                    // an item that also has a subtree
        {"a/nothing", ORVO_E_NOT_FOUND, nullptr},
        {"", ORVO_E_NOT_FOUND, nullptr},
    };
    for (const Case &c : cases) {
        void *data = reinterpret_cast<void *>(1);
        uint32_t length = 99;
        uint32_t type = ORVO_ITEM_TYPE_BAG;
        EXPECT_EQ(orvo_item_get(handle_, c.path, &type, &data, &length, 0), c.status) << c.path;
        if (c.data) {
            EXPECT_EQ(std::string(static_cast<char *>(data), length), c.data) << c.path;
            std::free(data);
        } else {
            EXPECT_EQ(data, nullptr) << c.path;
        }
    }
}

TEST_F(ClientTest, PathsHaveNoLengthLimit)
{
    const std::string key = std::string(20000, 'k');
    ASSERT_NO_FATAL_FAILURE(write({{"/r/long/" + key, "far"}}));
    ASSERT_EQ(_orvo_unbind(handle_), 0u);
    handle_ = bind();
    void *data = nullptr;
    uint32_t length = 0;
    uint32_t type = ORVO_ITEM_TYPE_BAG;
    ASSERT_EQ(orvo_item_get(handle_, ("long/" + key).c_str(), &type, &data, &length, 0), 0u);
    std::free(data);
    EXPECT_EQ(read_keys(handle_, "long/").keys, Strings{key});
}

TEST_F(ClientTest, KeyListsGiveNextElementsInOrder)
{
    struct Case {
        const char *path;
        Strings keys;
    };
    const Case cases[] = {
        // Leaf and subtree keys of one name; a declared list below is a
        // subtree key; "b-c" sorts before "decl/" by byte.
        {"a/", {"b-c", "decl/", "empty", "leaf1", "sub", "sub/"}},
        {"a/sub/", {"x", "y/"}},
        // "%" and "_" are text: "a%/" and "a_/" hold nothing of "a/".
        {"", {"a%/", "a/", "a_/", "ab/", "d__list_u/", "deep/", "empty__list_S/", "n__list_u/", "s__list_S/"}},
        {"a_/", {"x"}},
        // Numbers first by value, a leaf among them, the declared "55/" too.
        {"n__list_u/", {"2/", "007/", "9/", "10/", "55/", "100", "abc/"}},
        {"s__list_S/", {"10/", "100", "9/"}},
        // A list path without its final "/" is the same list.
        {"a/sub", {"x", "y/"}},
    };
    for (const Case &c : cases) {
        Keys got = read_keys(handle_, c.path);
        EXPECT_EQ(got.status, 0u) << c.path;
        EXPECT_EQ(got.keys, c.keys) << c.path;
        EXPECT_EQ(got.count, c.keys.size()) << c.path;
    }
}

TEST_F(ClientTest, KeyListsOfDeclaredAndMissingLists)
{
    Keys declared = read_keys(handle_, "empty__list_S/");
    EXPECT_EQ(declared.status, 0u);
    EXPECT_EQ(declared.count, 0u);
    EXPECT_TRUE(declared.keys.empty());

    Keys filtered = read_keys(handle_, "a/", "s*");
    EXPECT_EQ(filtered.keys, (Strings{"sub", "sub/"}));
    Keys nothing_matches = read_keys(handle_, "a/", "zz*");
    EXPECT_EQ(nothing_matches.status, 0u) << "the list exists, its keys are filtered out";
    EXPECT_EQ(nothing_matches.count, 0u);

    for (const char *path : {"nothing/", "a/leaf1/", "ab/q/"}) {
        Keys missing = read_keys(handle_, path);
        EXPECT_EQ(missing.status, ORVO_E_NOT_FOUND) << path;
    }
}

TEST_F(ClientTest, KeyListRewindsAndKeepsItsKeys)
{
    struct orvo_list *list = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(orvo_list(handle_, "a/sub/", "", &count, &list, 0), 0u);
    const char *first = nullptr;
    const char *second = nullptr;
    const char *end = nullptr;
    ASSERT_EQ(orvo_list_next(list, &first, nullptr, nullptr), 0u);
    ASSERT_EQ(orvo_list_next(list, &second, nullptr, nullptr), 0u);
    EXPECT_EQ(orvo_list_next(list, &end, nullptr, nullptr), ORVO_E_END);
    EXPECT_EQ(end, nullptr);
    ASSERT_EQ(orvo_list_start(list), 0u);
    const char *again = nullptr;
    ASSERT_EQ(orvo_list_next(list, &again, nullptr, nullptr), 0u);
    EXPECT_STREQ(again, "x");
    EXPECT_STREQ(first, "x") << "keys stay valid until the list is freed";
    EXPECT_STREQ(second, "y/");
    orvo_list_free(list);
}

TEST_F(ClientTest, DataListsHoldTheItemsDirectlyBelow)
{
    const std::vector<Row> a_rows = {
        {"b-c", 3, "bc"}, {"empty", ORVO_ITEM_TYPE_BAG, ""}, {"leaf1", 7, "one"}, {"sub", 7, "sub item"}};
    for (uint32_t chunk : {0u, 1u, 1000u}) {
        for (const char *path : {"a/", "a"}) {
            Rows got = read_rows(handle_, path, chunk);
            EXPECT_EQ(got.status, 0u) << path;
            EXPECT_EQ(got.rows, a_rows) << path << " chunk " << chunk;
        }
    }
    EXPECT_EQ(read_rows(handle_, "a").count, a_rows.size());

    // Numbers by value, the deeper "2/deeper" left out, non-numbers last.
    Rows numeric = read_rows(handle_, "d__list_u/");
    EXPECT_EQ(names(numeric), (Strings{"1", "2", "03", "10", "x"}));
    EXPECT_EQ(numeric.rows[2].data, "three");
    EXPECT_EQ(names(read_rows(handle_, "d__list_u", 2)), (Strings{"1", "2", "03", "10", "x"}));

    EXPECT_EQ(names(read_rows(handle_, "d__list_u/", 0, "1*")), (Strings{"1", "10"}));
    EXPECT_EQ(names(read_rows(handle_, "a/", 1, "*e*")), (Strings{"empty", "leaf1"}));
    EXPECT_EQ(names(read_rows(handle_, "a/", 0, "[!a-l]*")), (Strings{"sub"}));
}

TEST_F(ClientTest, ADataListAfterTheKeyListOfItsPathReadsTheSameItems)
{
    // The key list walks the items that the data list of the same path
    // then takes over: with any filter on either, the data list must read
    // as it does after another path's key list, and so must a second one.
    for (const char *path : {"a/", "d__list_u/", "deep/", "empty__list_S/", "nothing/"}) {
        for (const char *filter : {"", "*e*", "1*"}) {
            read_keys(handle_, "n__list_u/");
            Rows expected = read_rows(handle_, path, 0, filter);
            for (const char *key_filter : {"", "x*"}) {
                read_keys(handle_, path, key_filter);
                Rows got = read_rows(handle_, path, 0, filter);
                EXPECT_EQ(got.status, expected.status) << path << " " << filter;
                EXPECT_EQ(got.count, expected.count) << path << " " << filter;
                EXPECT_EQ(got.rows, expected.rows) << path << " " << filter;
                EXPECT_EQ(read_rows(handle_, path, 0, filter).rows, expected.rows) << path << " " << filter;
            }
        }
    }
    read_keys(handle_, "d__list_u/");
    EXPECT_EQ(names(read_rows(handle_, "d__list_u/")), (Strings{"1", "2", "03", "10", "x"}));
}

TEST_F(ClientTest, DataListsOfEmptyAndMissingPaths)
{
    struct Case {
        const char *path;
        const char *filter;
        uint32_t status;
    };
    const Case cases[] = {
        {"empty__list_S/", "", 0}, // declared
        {"deep/", "", 0},          // only deeper items: the path exists
        {"a/", "nothing*", 0},     // everything filtered out
        {"n__list_u/55/", "", 0},  // declared below a list
        {"nothing/", "", ORVO_E_NOT_FOUND},
        {"a/leaf1", "", ORVO_E_NOT_FOUND}, // an item is no list
    };
    for (const Case &c : cases) {
        for (uint32_t chunk : {0u, 5u}) {
            Rows got = read_rows(handle_, c.path, chunk, c.filter);
            EXPECT_EQ(got.status, c.status) << c.path << " chunk " << chunk;
            EXPECT_TRUE(got.rows.empty()) << c.path;
            EXPECT_EQ(got.count, 0u) << c.path;
        }
    }
}

class ChunkTest : public BoundStoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        std::vector<Item> items;
        for (int i = 0; i < 25; ++i) {
            char name[8];
            std::snprintf(name, sizeof name, "e%02d", i);
            items.push_back({std::string("/r/big/") + name, name});
            // Deeper items that every chunk's walk has to skip.
            items.push_back({std::string("/r/big/") + name + "/child", "deeper"});
            items.push_back({"/r/bign__list_u/" + std::to_string(i), std::to_string(i)});
        }
        ASSERT_NO_FATAL_FAILURE(write(items));
        handle_ = bind();
    }
};

TEST_F(ChunkTest, ChunksStreamTheWholeListWithinTheChunkSize)
{
    Strings byte_order;
    Strings numeric_order;
    for (int i = 0; i < 25; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "e%02d", i);
        byte_order.push_back(name);
        numeric_order.push_back(std::to_string(i));
    }
    for (uint32_t chunk : {1u, 4u, 5u, 24u, 25u, 26u}) {
        Rows plain = read_rows(handle_, "big/", chunk);
        EXPECT_EQ(names(plain), byte_order) << "chunk " << chunk;
        EXPECT_EQ(plain.peak, std::min<std::size_t>(chunk, 25)) << "chunk " << chunk;
        for (const Row &row : plain.rows)
            EXPECT_EQ(row.data, row.name);

        Rows numeric = read_rows(handle_, "bign__list_u/", chunk);
        EXPECT_EQ(names(numeric), numeric_order) << "chunk " << chunk;
        EXPECT_EQ(numeric.peak, std::min<std::size_t>(chunk, 25)) << "chunk " << chunk;
    }
    Rows whole = read_rows(handle_, "big/");
    EXPECT_EQ(whole.count, 25u);
    EXPECT_EQ(names(whole), byte_order);

    Rows filtered = read_rows(handle_, "big/", 3, "e1?");
    EXPECT_EQ(filtered.rows.size(), 10u);
    EXPECT_EQ(filtered.rows.front().name, "e10");
    EXPECT_EQ(filtered.rows.back().name, "e19");
    EXPECT_LE(filtered.peak, 3u);
}

TEST_F(ChunkTest, NumericWalksInChunksKeepTheOrderOfAWholeRead)
{
    // Zeros alone, equal values with leading zeros, lengths that interleave
    // in byte order, deeper items, and non-numbers among the digits.
    const Strings order = {"0",  "00", "000",  "0007", "007", "07", "7",   "08",
                           "8",  "9",  "010",  "10",   "70",  "99", "700", "123456789012345678901234567890",
                           "-1", "0a", "12-x", "1a",   "5.5", "abc"};
    std::vector<Item> items;
    for (const std::string &name : order)
        items.push_back({"/r/mixed__list_u/" + name, name});
    items.push_back({"/r/mixed__list_u/09/deeper", "not direct"});
    items.push_back({"/r/mixed__list_u/9/deeper", "not direct"});
    items.push_back({"/r/mixed__list_u/70/x/deeper", "not direct"});
    ASSERT_NO_FATAL_FAILURE(write(items));
    orvo_handle *handle = bind();

    EXPECT_EQ(names(read_rows(handle, "mixed__list_u/")), order);
    for (uint32_t chunk = 1; chunk <= order.size() + 1; ++chunk) {
        Rows numeric = read_rows(handle, "mixed__list_u/", chunk);
        EXPECT_EQ(names(numeric), order) << "chunk " << chunk;
        EXPECT_LE(numeric.peak, chunk);
        for (const Row &row : numeric.rows)
            EXPECT_EQ(row.data, row.name);
    }
    for (uint32_t chunk : {0u, 1u, 2u, 5u})
        EXPECT_EQ(names(read_rows(handle, "mixed__list_u/", chunk, "*7*")),
                  (Strings{"0007", "007", "07", "7", "70", "700", "123456789012345678901234567890"}))
            << "chunk " << chunk;
    EXPECT_EQ(_orvo_unbind(handle), 0u);
}

TEST_F(ChunkTest, ListsOutliveTheUnbind)
{
    struct orvo_datalist *list = nullptr;
    ASSERT_EQ(orvo_chunk_datalist(handle_, "big/", "", 2, &list, 0), 0u);
    ASSERT_EQ(_orvo_unbind(handle_), 0u);
    handle_ = nullptr;
    int seen = 0;
    const char *name = nullptr;
    const void *data = nullptr;
    uint32_t length = 0;
    uint32_t type = 0;
    while (orvo_datalist_next(list, &name, &type, &data, &length, nullptr) == 0)
        ++seen;
    EXPECT_EQ(seen, 25);
    EXPECT_EQ(orvo_datalist_free(list), 0u);
}

/* A list larger than the chunk a key list read without its count holds:
 * leaf keys, subtree keys of the same names, keys holding "/" (written as
 * elements), a declared list, and deeper items that each walk skips. */
class StreamedKeysTest : public BoundStoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        orvo_txn *txn = nullptr;
        ASSERT_EQ(orvo_txn_begin(&txn), 0u);
        for (int i = 0; i < 700; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "k%03d", i);
            const std::string leaf = std::string("/r/big/") + name;
            ASSERT_EQ(orvo_txn_put(txn, leaf.c_str(), ORVO_ITEM_TYPE_BAG, name, 4), 0u);
            if (i % 2 == 0) {
                const std::string deeper = leaf + "/x/y";
                ASSERT_EQ(orvo_txn_put(txn, deeper.c_str(), ORVO_ITEM_TYPE_BAG, "d", 1), 0u);
            }
            std::snprintf(name, sizeof name, "Ethernet0/0/%d", i);
            const char *elements[] = {"r", "big", name, "state"};
            ASSERT_EQ(orvo_txn_put_elements(txn, elements, 4, ORVO_ITEM_TYPE_BAG, "e", 1), 0u);
        }
        ASSERT_EQ(orvo_txn_declare_list(txn, "/r/big/m__list_S/"), 0u);
        ASSERT_EQ(orvo_txn_commit(txn), 0u);
        handle_ = bind();
    }

    /* The keys of big/ read without a count; with interleaving, each read
     * is followed by other reads of the same session. */
    Strings read_streamed(const char *filter, bool interleaving, std::size_t *peak)
    {
        Strings keys;
        struct orvo_list *list = nullptr;
        EXPECT_EQ(orvo_list(handle_, "big/", filter, nullptr, &list, 0), 0u);
        if (list == nullptr)
            return keys;
        const char *key = nullptr;
        uint32_t status = 0;
        while ((status = orvo_list_next(list, &key, nullptr, nullptr)) == 0) {
            keys.emplace_back(key);
            if (interleaving)
                interleave();
        }
        EXPECT_EQ(status, ORVO_E_END);
        *peak = orvo::testing::list_peak_keys(list);
        orvo_list_free(list);
        return keys;
    }

    void interleave()
    {
        void *data = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(orvo_item_get(handle_, "big/k123", nullptr, &data, &length, 0), 0u);
        std::free(data);
        EXPECT_EQ(read_rows(handle_, "big/k200/x/").rows.size(), 1u);
        EXPECT_EQ(read_keys(handle_, "big/k004/").keys, Strings{"x/"});
    }
};

TEST_F(StreamedKeysTest, AListReadWithoutItsCountGivesEveryKeyHoldingAChunk)
{
    for (const char *filter : {"", "k*", "Ethernet0/0/1*", "zz*"}) {
        const Keys counted = read_keys(handle_, "big/", filter);
        ASSERT_EQ(counted.status, 0u);
        std::size_t peak = 0;
        EXPECT_EQ(read_streamed(filter, true, &peak), counted.keys) << "filter " << filter;
        EXPECT_EQ(read_streamed(filter, false, &peak), counted.keys) << "filter " << filter;
        // The items that the last chunk's walk met are not the whole data list.
        EXPECT_EQ(read_rows(handle_, "big/").rows.size(), 700u) << "filter " << filter;
        if (counted.keys.size() > 1000) {
            EXPECT_LT(peak, counted.keys.size() / 4) << "filter " << filter;
        }
    }
    const Keys all = read_keys(handle_, "big/");
    ASSERT_EQ(all.keys.size(), 700u + 350u + 700u + 1u);
    EXPECT_EQ(all.keys[1], "Ethernet0/0/1/");
    EXPECT_EQ(all.keys[700], "k000");
    EXPECT_EQ(all.keys[701], "k000/");
    EXPECT_EQ(all.keys.back(), "m__list_S/");
}

TEST_F(StreamedKeysTest, AStreamedListStartsAgainAndOutlivesTheUnbind)
{
    struct orvo_list *list = nullptr;
    ASSERT_EQ(orvo_list(handle_, "big/", "", nullptr, &list, 0), 0u);
    const char *key = nullptr;
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(orvo_list_next(list, &key, nullptr, nullptr), 0u);
    ASSERT_EQ(orvo_list_start(list), 0u);
    ASSERT_EQ(orvo_list_next(list, &key, nullptr, nullptr), 0u);
    EXPECT_STREQ(key, "Ethernet0/0/0/");
    ASSERT_EQ(_orvo_unbind(handle_), 0u);
    handle_ = nullptr;
    std::size_t seen = 1;
    while (orvo_list_next(list, &key, nullptr, nullptr) == 0)
        ++seen;
    EXPECT_EQ(seen, 1751u);
    orvo_list_free(list);
}

TEST(NumericLists, TheLastElementNamesThemAndKeysGoByValue)
{
    const std::pair<const char *, bool> lists[] = {
        {"/r/n__list_u/", true},
        {"/r/n__list_u", true},
        {"/r/x__list_u__bag_y/", true},
        {"__list_u", true},
        {"/r/n__list_u/10/", false},
        {"/r/n__list_S/", false},
        {"/r/n__list_/u", false},
        {"/r/__list/", false},
        {"", false},
        {"/", false},
        {"/r/j__list_u/10/", false}, // named by the text after its last "/", whatever a key holds
        {"/r/j__list_u/10/x/", false},
    };
    for (const auto &[path, numeric] : lists)
        EXPECT_EQ(orvo::is_numeric_list(path), numeric) << path;

    Strings many; // more keys than the short sort takes
    for (int i = 0; i < 40; ++i)
        many.push_back(std::to_string(i) + (i % 3 == 0 ? "/" : ""));
    Strings many_in_bytes = many;
    std::sort(many_in_bytes.begin(), many_in_bytes.end());
    const std::pair<Strings, Strings> orders[] = {
        {many_in_bytes, many},
        {{"1", "10", std::string(70, '9'), "9", "x"}, {"1", "9", "10", std::string(70, '9'), "x"}},
        {{"-1", "0", "00", "007", "01", "1", "1/", "10", "100", "2a", "9", "x"},
         {"0", "00", "01", "1", "1/", "007", "9", "10", "100", "-1", "2a", "x"}},
        {{"0", "1", "10", "11", "12", "2", "3", "a/", "b"}, {"0", "1", "2", "3", "10", "11", "12", "a/", "b"}},
        {{}, {}},
    };
    for (const auto &[byte_order, numeric_order] : orders) {
        const std::vector<std::string_view> keys(byte_order.begin(), byte_order.end());
        Strings got;
        for (std::size_t at : orvo::numeric_order(keys))
            got.push_back(byte_order[at]);
        EXPECT_EQ(got, numeric_order);
    }
}

/* A session answers from rows that it read for earlier calls: whatever
 * came before, every call must answer as it does on a fresh session. */
class SessionCallsTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        std::vector<Item> &items = items_;
        items = {{"/r/a", "first"}, {"/r/z", "last"}, {"/r/s/1/state/deeper", "below an item"}};
        // Sessions as a show reads them: a state beside numeric lists, one
        // of them longer than a session holds at once.
        // Session 2 numbers its 16 routes from 100: in byte order already.
        struct Session {
            const char *key;
            int routes;
            int first;
        };
        for (const Session &s : {Session{"1", 16, 0}, {"2", 16, 100}, {"3", 300, 0}, {"10", 16, 0}, {"11", 0, 0}}) {
            const std::string session = std::string("/r/s/") + s.key + "/";
            items.push_back({session + "state", std::string("state of ") + s.key});
            for (int i = s.first; i < s.first + s.routes; ++i)
                items.push_back({session + "rr__list_u/" + std::to_string(i), s.key + std::to_string(i)});
        }
        items.push_back({"/r/s/2/er__list_s/a", "a"});
        items.push_back({"/r/s/2/er__list_s/b/deeper", "b"});
        // A list longer than a session holds, with items too big to hold many.
        for (int i = 0; i < 600; ++i) {
            char name[8];
            std::snprintf(name, sizeof name, "e%03d", i);
            items.push_back({std::string("/r/long/") + name, std::string(i >= 100 && i < 140 ? 4000 : 3, 'x') + name});
        }
        ASSERT_NO_FATAL_FAILURE(write(items, {"/r/s/10/decl/", "/r/s/11/er__list_s/"}));
    }

    /* The same items in a store of their own that declares no list. */
    void use_store_without_lists()
    {
        const std::string bare = dir_ + "/var/orvo/bare.db";
        setenv("ORVO_STORE", bare.c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(write(items_));
        fresh_.clear();
    }

    enum class Kind { get, keys, rows, chunks };
    struct Call {
        Kind kind;
        std::string path;
    };

    /* What a call gives, as text. */
    static std::string run(orvo_handle *handle, const Call &call)
    {
        std::string out;
        switch (call.kind) {
        case Kind::get: {
            void *data = nullptr;
            uint32_t length = 0;
            uint32_t type = 0;
            out = std::to_string(orvo_item_get(handle, call.path.c_str(), &type, &data, &length, 0));
            if (data)
                out += " " + std::to_string(type) + " " + std::string(static_cast<char *>(data), length);
            std::free(data);
            break;
        }
        case Kind::keys: {
            Keys keys = read_keys(handle, call.path);
            out = std::to_string(keys.status) + " " + std::to_string(keys.count);
            for (const std::string &key : keys.keys)
                out += " " + key;
            break;
        }
        case Kind::rows:
        case Kind::chunks: {
            Rows rows = read_rows(handle, call.path, call.kind == Kind::rows ? 0 : 7);
            out = std::to_string(rows.status) + " " + std::to_string(rows.count);
            for (const Row &row : rows.rows)
                out += " " + row.name + "=" + std::to_string(row.type) + ":" + row.data;
            break;
        }
        }
        return out;
    }

    /* Runs the calls in turn on one session, each against a fresh session. */
    void expect_fresh_answers(const std::vector<Call> &calls)
    {
        orvo_handle *handle = bind();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const Call &call = calls[i];
            const std::string id = std::to_string(static_cast<int>(call.kind)) + call.path;
            auto fresh = fresh_.find(id);
            if (fresh == fresh_.end()) {
                orvo_handle *alone = bind();
                fresh = fresh_.emplace(id, run(alone, call)).first;
                EXPECT_EQ(_orvo_unbind(alone), 0u);
            }
            EXPECT_EQ(run(handle, call), fresh->second) << "call " << i << ": " << id;
        }
        EXPECT_EQ(_orvo_unbind(handle), 0u);
    }

    std::vector<Item> items_;
    std::map<std::string, std::string> fresh_;
};

TEST_F(SessionCallsTest, EveryCallAnswersAsOnAFreshSession)
{
    using enum Kind;
    std::vector<Call> pool = {
        {keys, "s/"},
        {rows, "s/"},
        {keys, "long/"},
        {rows, "long/"},
        {chunks, "long/"},
        {get, "a"},
        {get, "z"},
        {get, "zz"},
        {get, "s/1/state/deeper"},
        {keys, "s/1/state/"},
        {get, "s/10/decl"},
        {keys, "s/10/decl/"},
        {rows, "s/10/decl/"},
        {keys, "s/2/er__list_s/"},
        {rows, "s/2/er__list_s/"},
        {keys, "s/11/er__list_s/"},
        {get, "s/3/rr__list_u/299"},
        {get, "s/3/rr__list_u/0"},
        {get, "s/3/rr__list_u/3000"},
    };
    for (const char *key : {"1", "2", "3", "10", "11", "4"}) {
        const std::string session = std::string("s/") + key + "/";
        for (Call call : std::vector<Call>{{get, "state"},
                                           {keys, "rr__list_u/"},
                                           {rows, "rr__list_u/"},
                                           {chunks, "rr__list_u/"},
                                           {keys, "er__list_s/"},
                                           {rows, "er__list_s/"},
                                           {get, "rr__list_u/5"},
                                           {get, "missing"},
                                           {keys, ""}}) {
            call.path = session + call.path;
            pool.push_back(call);
        }
    }
    for (const char *name : {"e000", "e001", "e099", "e100", "e139", "e255", "e256", "e257", "e599", "e600"})
        pool.push_back({get, std::string("long/") + name});

    // A show's order: the sessions' list, then each session's state and
    // the lists beside it; a walk through a long list by its keys, forward
    // and back; then the pool in many orders.
    std::vector<Call> show = {{keys, "s/"}};
    for (const char *key : {"1", "10", "11", "2", "3", "4"})
        for (const Call &call : pool)
            if (call.path.starts_with(std::string("s/") + key + "/"))
                show.push_back(call);
    std::vector<Call> walk = {{keys, "long/"}};
    for (int i = 0; i <= 600; i += 3) {
        char name[16];
        std::snprintf(name, sizeof name, "long/e%03d", i);
        walk.push_back({get, name});
    }
    for (int i = 600; i >= 0; i -= 7) {
        char name[16];
        std::snprintf(name, sizeof name, "long/e%03d", i);
        walk.push_back({get, name});
    }
    // On a store with declared lists, then on one without any, where a
    // missing list inside the held rows is known at once.
    for (bool declared : {true, false}) {
        if (!declared) {
            ASSERT_NO_FATAL_FAILURE(use_store_without_lists());
        }
        ASSERT_NO_FATAL_FAILURE(expect_fresh_answers(show));
        ASSERT_NO_FATAL_FAILURE(expect_fresh_answers(walk));
        std::mt19937 random(7);
        for (int round = 0; round < 4; ++round) {
            std::vector<Call> calls = {{keys, "s/"}};
            std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
            for (int i = 0; i < 300; ++i)
                calls.push_back(pool[pick(random)]);
            ASSERT_NO_FATAL_FAILURE(expect_fresh_answers(calls));
        }
    }
}

TEST_F(SessionCallsTest, ADataListKeepsItsEntriesWhileTheSessionReadsOn)
{
    orvo_handle *handle = bind();
    EXPECT_EQ(read_keys(handle, "s/").status, 0u);
    EXPECT_EQ(run(handle, {Kind::get, "s/1/state"}), "0 7 state of 1");
    struct orvo_datalist *list = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(orvo_datalist(handle, "s/1/rr__list_u/", "", &count, &list, 0), 0u);
    ASSERT_EQ(count, 16u);
    // Other parents, read into the session's window, and the session's end.
    EXPECT_EQ(run(handle, {Kind::get, "s/2/state"}), "0 7 state of 2");
    EXPECT_EQ(run(handle, {Kind::get, "s/10/state"}), "0 7 state of 10");
    EXPECT_EQ(_orvo_unbind(handle), 0u);
    for (int i = 0; i < 16; ++i) {
        const char *name = nullptr;
        const void *data = nullptr;
        uint32_t length = 0;
        uint32_t type = 0;
        ASSERT_EQ(orvo_datalist_next(list, &name, &type, &data, &length, nullptr), 0u);
        EXPECT_EQ(std::string(name), std::to_string(i));
        EXPECT_EQ(std::string(static_cast<const char *>(data), length), "1" + std::to_string(i));
    }
    EXPECT_EQ(orvo_datalist_free(list), 0u);
}

TEST(ClientArguments, CallsWithoutASessionOrArgumentsFail)
{
    void *data = nullptr;
    uint32_t length = 0;
    uint32_t count = 0;
    struct orvo_list *list = nullptr;
    struct orvo_datalist *datalist = nullptr;
    EXPECT_EQ(_orvo_bind(nullptr, kRoot, 0), ORVO_E_INVALID);
    EXPECT_EQ(_orvo_unbind(nullptr), ORVO_E_NOT_BOUND);
    EXPECT_EQ(orvo_item_get(nullptr, "a", nullptr, &data, &length, 0), ORVO_E_NOT_BOUND);
    EXPECT_EQ(orvo_list(nullptr, "a/", "", &count, &list, 0), ORVO_E_NOT_BOUND);
    EXPECT_EQ(orvo_datalist(nullptr, "a/", "", &count, &datalist, 0), ORVO_E_NOT_BOUND);
    EXPECT_EQ(orvo_chunk_datalist(nullptr, "a/", "", 10, &datalist, 0), ORVO_E_NOT_BOUND);
    EXPECT_EQ(orvo_list_start(nullptr), ORVO_E_INVALID);
    EXPECT_EQ(orvo_datalist_free(nullptr), ORVO_E_INVALID);
}

} // namespace
} // namespace orvo_test
