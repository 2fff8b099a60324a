/*
 * test_orvo_elements.cpp - keys that hold "/" and other text: written as
 * elements, read back by raw path through every kind of read, the writer's
 * refusal of a second reading of a raw path, and the scan's element
 * boundaries.
 */
#include <sys/stat.h>

#include <sqlite3.h>

#include <algorithm>

#include "test_orvo_fixture.h"

namespace orvo_test {
namespace {

using Strings = std::vector<std::string>;

// Passes the elements as an array of C strings plus a count, so a "/" inside one is data rather
// than a separator. The status is returned, not asserted, so a test can expect a refusal as well
// as success. An empty vector goes through as count 0.
uint32_t put(orvo_txn *txn, const Strings &elements, const std::string &data)
{
    // These pointers borrow from the strings in elements, so they hold for the length of this call
    // and no longer.
    std::vector<const char *> texts;
    for (const std::string &element : elements)
        texts.push_back(element.c_str());
    return orvo_txn_put_elements(txn, texts.data(), static_cast<uint32_t>(texts.size()), ORVO_ITEM_TYPE_BAG,
                                 data.data(), static_cast<uint32_t>(data.size()));
}

// The counterpart of put() for a list that exists without items: the same array of borrowed
// pointers, but no type and no data.
uint32_t declare(orvo_txn *txn, const Strings &elements)
{
    std::vector<const char *> texts;
    for (const std::string &element : elements)
        texts.push_back(element.c_str());
    return orvo_txn_declare_list_elements(txn, texts.data(), static_cast<uint32_t>(texts.size()));
}

// Keys as real routers and users name things, in byte order.
const Strings kKeys = {
    " blank",
    "%s%n",
    "..",
    "/lead",
    "Aggregate10.200",
    "Ethernet0/0/0/1",
    "Ethernet0/0/0/1.100",
    "Ethernet0/0/0/10",
    "Ethernet0/1/0/3",
    "a//b",
    "fe80::1",
    "Ünïcødé/名前",
};

// Loads one store that holds each key of kKeys in several positions, then binds a handle to it.
// The tests only read, with paths relative to the bound root, so the leading element "r" does not
// appear in them.
class ElementsTest : public BoundStoreTest {
protected:
    void SetUp() override
    {
        BoundStoreTest::SetUp();
        orvo_txn *txn = nullptr;
        ASSERT_EQ(orvo_txn_begin(&txn), 0u);
        // Each key stands once as a list with things below it and once, under names, as an item
        // itself. The hops "10" and "9" differ in numeric and byte order, so a read shows which
        // one it used.
        for (const std::string &key : kKeys) {
            ASSERT_EQ(put(txn, {"r", "if__list_S", key, "state"}, "state of " + key), 0u) << key;
            ASSERT_EQ(put(txn, {"r", "if__list_S", key, "hops__list_u", "10"}, "10"), 0u) << key;
            ASSERT_EQ(put(txn, {"r", "if__list_S", key, "hops__list_u", "9"}, "9"), 0u) << key;
            ASSERT_EQ(put(txn, {"r", "names", key}, key), 0u) << key;
        }
        // A key that begins like a number but holds a "/", beside two real numbers. Byte order
        // would give "1/2", "10", "9".
        ASSERT_EQ(put(txn, {"r", "n__list_u", "1/2"}, "joined"), 0u);
        ASSERT_EQ(put(txn, {"r", "n__list_u", "10"}, "ten"), 0u);
        ASSERT_EQ(put(txn, {"r", "n__list_u", "9"}, "nine"), 0u);
        // A declared list without items, so that reads can tell an empty list from one that does
        // not exist.
        ASSERT_EQ(declare(txn, {"r", "empty", "Ethernet9/9"}), 0u);
        ASSERT_EQ(orvo_txn_commit(txn), 0u);
        // Binding comes after the commit, so the handle is opened on a store that already holds
        // all of these rows.
        handle_ = bind();
    }
};

TEST_F(ElementsTest, ItemGetTakesTheRawPath)
{
    for (const std::string &key : kKeys) {
        uint32_t type = 0;
        void *data = nullptr;
        uint32_t length = 0;
        // Plain joining with "/", nothing escaped: "/lead" gives "if__list_S//lead/state", and
        // "a//b" keeps both of its slashes. The library has to find the element boundaries itself.
        const std::string path = "if__list_S/" + key + "/state";
        ASSERT_EQ(orvo_item_get(handle_, path.c_str(), &type, &data, &length, 0), 0u) << path;
        // The data is bytes with a length, so the string is built from both and does not count on
        // a terminating null.
        EXPECT_EQ(std::string(static_cast<const char *>(data), length), "state of " + key);
        // The buffer a successful get hands out belongs to the caller and is released with free().
        std::free(data);
    }
}

TEST_F(ElementsTest, KeyListsAndDataListsGiveWholeKeys)
{
    Strings subtrees;
    for (const std::string &key : kKeys)
        subtrees.push_back(key + "/");
    // The added "/" changes the order, so kKeys cannot be compared as it stands. "Ethernet0/0/0/1"
    // sorts before "Ethernet0/0/0/1.100", but with the final "/" it comes after, because "." is
    // the byte just below "/".
    std::sort(subtrees.begin(), subtrees.end());
    const Keys keys = read_keys(handle_, "if__list_S/");
    ASSERT_EQ(keys.status, 0u);
    EXPECT_EQ(keys.keys, subtrees);
    EXPECT_EQ(keys.count, kKeys.size());
    // The pattern is held against the whole key, slashes included. "Ethernet0/1/0/3" falls out,
    // since it differs before the "*".
    EXPECT_EQ(read_keys(handle_, "if__list_S/", "Ethernet0/0/0/1*").keys,
              (Strings{"Ethernet0/0/0/1.100/", "Ethernet0/0/0/1/", "Ethernet0/0/0/10/"}));

    const Rows rows = read_rows(handle_, "names");
    ASSERT_EQ(rows.status, 0u);
    // Items carry no final "/", so here the order is that of kKeys itself, unlike the subtrees
    // above.
    EXPECT_EQ(names(rows), kKeys);
    // Small chunks make the read stop and go on between keys that hold "/" and share beginnings.
    // The result has to equal that of the read in one piece.
    for (uint32_t chunk : {1u, 3u})
        EXPECT_EQ(names(read_rows(handle_, "names/", chunk)), kKeys) << chunk;
    EXPECT_EQ(names(read_rows(handle_, "names/", 0, "Ethernet0/0/0/1*")),
              (Strings{"Ethernet0/0/0/1", "Ethernet0/0/0/1.100", "Ethernet0/0/0/10"}));
}

TEST_F(ElementsTest, ListPathsThatHoldSuchKeysFindTheirLists)
{
    for (const std::string &key : kKeys) {
        const std::string dir = "if__list_S/" + key + "/";
        // A subtree is named with a final "/" and an item without one, so one key list tells both
        // kinds apart.
        EXPECT_EQ(read_keys(handle_, dir).keys, (Strings{"hops__list_u/", "state"})) << key;
        // The data list gives the items directly in the list: "state" shows, while the hops one
        // level lower do not.
        EXPECT_EQ(names(read_rows(handle_, dir)), Strings{"state"}) << key;
        // Without its final "/", as show programs give data-list paths.
        EXPECT_EQ(names(read_rows(handle_, "if__list_S/" + key)), Strings{"state"}) << key;
        // The order is numeric, 9 before 10, although the rows were put the other way round and
        // bytes would sort "10" first.
        for (uint32_t chunk : {0u, 1u})
            EXPECT_EQ(names(read_rows(handle_, dir + "hops__list_u/", chunk)), (Strings{"9", "10"})) << key;
    }
    EXPECT_EQ(read_keys(handle_, "empty/Ethernet9/9/").status, 0u) << "a declared list holding such a key";
    // Status 0 with count 0 is the answer for a declared, empty list. A path that names no list
    // gives ORVO_E_NOT_FOUND instead.
    EXPECT_EQ(read_keys(handle_, "empty/Ethernet9/9/").count, 0u);
    EXPECT_EQ(read_keys(handle_, "empty/").keys, Strings{"Ethernet9/9/"});
}

// Each of these paths is a true beginning of stored raw paths, so a search by prefix alone would
// find rows. "n__list_u/1/" begins "n__list_u/1/2", for example, but there the "/" after 1 is part
// of the key "1/2".
TEST_F(ElementsTest, AListPathWhoseFinalSlashLiesInsideAKeyNamesNoList)
{
    for (const char *dir : {"if__list_S/Ethernet0/", "if__list_S/Ethernet0/0/0/", "names/Ethernet0/", "n__list_u/1/"}) {
        EXPECT_EQ(read_keys(handle_, dir).status, ORVO_E_NOT_FOUND) << dir;
        EXPECT_EQ(read_rows(handle_, dir).status, ORVO_E_NOT_FOUND) << dir;
        EXPECT_EQ(read_rows(handle_, dir, 2).status, ORVO_E_NOT_FOUND) << dir;
    }
}

TEST_F(ElementsTest, NumericListsTakeAKeyWithASlashAsNoNumber)
{
    // Keys that are no numbers come after the numbers. Had "1/2" been taken as 1, it would stand
    // first.
    EXPECT_EQ(read_keys(handle_, "n__list_u/").keys, (Strings{"9", "10", "1/2"}));
    for (uint32_t chunk : {0u, 1u, 2u})
        EXPECT_EQ(names(read_rows(handle_, "n__list_u", chunk)), (Strings{"9", "10", "1/2"})) << chunk;
}

TEST_F(ElementsTest, ASessionThatWalkedAListAnswersItsNeighboursAlike)
{
    // The key list makes the session read ranges; the gets and lists that
    // follow are answered from the rows it holds around each item.
    ASSERT_EQ(read_keys(handle_, "if__list_S/").status, 0u);
    // Each round goes from names back to if__list_S, so the session is asked about places far
    // apart in turn. Neighbours such as "Ethernet0/0/0/1" and "Ethernet0/0/0/10" share a long
    // beginning, which must not mix up their answers.
    for (const std::string &key : kKeys) {
        uint32_t type = 0;
        void *data = nullptr;
        uint32_t length = 0;
        const std::string path = "names/" + key;
        ASSERT_EQ(orvo_item_get(handle_, path.c_str(), &type, &data, &length, 0), 0u) << path;
        std::free(data);
        EXPECT_EQ(names(read_rows(handle_, "if__list_S/" + key)), Strings{"state"}) << key;
        EXPECT_EQ(read_keys(handle_, "if__list_S/" + key + "/hops__list_u/").keys, (Strings{"9", "10"})) << key;
    }
}

// Starts without a bound handle, unlike ElementsTest. These tests write first and bind for
// themselves once their commit is done.
class ConflictTest : public StoreTest {};

// Each case stores one reading of a raw path, then tries a second reading that joins to the same
// text, such as "Ethernet0/1" against "Ethernet0", "1". The second must be refused with a message
// that shows both as arrays of elements.
TEST_F(ConflictTest, OnlyTwoReadingsOfOneRawPathConflictAndTheRefusalNamesBoth)
{
    // One pair of readings. The is_list flags choose between declare() and put(), and the two
    // texts are looked for anywhere in the message, so its other wording is free to change.
    struct Case {
        const char *name;
        Strings first; // an empty element marks a raw path: every "/" separates
        bool first_is_list;
        Strings second;
        bool second_is_list;
        std::string second_text; // how the refusal names the second
        std::string first_text;
    };
    const Case cases[] = {
        {"joined, then separated",
         {"r", "if", "Ethernet0/1"},
         false,
         {"r", "if", "Ethernet0", "1"},
         false,
         R"(["r", "if", "Ethernet0", "1"])",
         R"(["r", "if", "Ethernet0/1"])"},
        {"separated, then joined",
         {"r", "if", "a", "b", "state"},
         false,
         {"r", "if", "a/b", "state"},
         false,
         R"(["r", "if", "a/b", "state"])",
         R"(["r", "if", "a", "b", "state"])"},
        {"two lists",
         {"r", "if", "a/b"},
         true,
         {"r", "if", "a", "b"},
         true,
         R"(["r", "if", "a", "b"])",
         R"(["r", "if", "a/b"])"},
        // A message shows an element's bytes as JSON escapes them, a byte
        // that is no UTF-8 kept as it is: U+FFFD would name another path.
        {"an element with a quote, a backslash and a stray byte",
         {"r", "if", "q\"\\\xff/z"},
         false,
         {"r", "if", "q\"\\\xff", "z"},
         false,
         "[\"r\", \"if\", \"q\\\"\\\\\xff\", \"z\"]",
         "[\"r\", \"if\", \"q\\\"\\\\\xff/z\"]"},
        {"joined, then the raw path",
         {"r", "if", "x/y"},
         false,
         {""},
         false,
         R"(["r", "if", "x", "y"])",
         R"(["r", "if", "x/y"])"},
    };
    for (const Case &c : cases) {
        orvo_txn *txn = nullptr;
        ASSERT_EQ(orvo_txn_begin(&txn), 0u);
        // The first reading is committed in a transaction of its own, so the second meets a stored
        // path and not one still pending.
        ASSERT_EQ(c.first_is_list ? declare(txn, c.first) : put(txn, c.first, "1"), 0u) << c.name;
        ASSERT_EQ(orvo_txn_commit(txn), 0u);
        ASSERT_EQ(orvo_txn_begin(&txn), 0u);
        // An empty first element selects the raw call, whose path is fixed to "/r/if/x/y". A
        // further raw case would therefore have to use that same path.
        const uint32_t second = c.second.front().empty() ? orvo_txn_put(txn, "/r/if/x/y", 7, "2", 1)
                                : c.second_is_list       ? declare(txn, c.second)
                                                         : put(txn, c.second, "2");
        EXPECT_EQ(second, ORVO_E_PATH_CONFLICT) << c.name;
        // The text is copied into a string while the transaction is still open, because the abort
        // below ends it.
        const std::string text = orvo_txn_conflict(txn);
        EXPECT_NE(text.find(c.second_text), std::string::npos) << c.name << ": " << text;
        EXPECT_NE(text.find(c.first_text), std::string::npos) << c.name << ": " << text;
        orvo_txn_abort(txn);
        // Clean for the next case.
        ASSERT_EQ(orvo_txn_begin(&txn), 0u);
        // Removing "/r/" matters because the cases reuse raw paths: "/r/if/a/b" turns up in more
        // than one of them. The count of removed rows is optional, hence the null pointer.
        ASSERT_EQ(orvo_txn_remove(txn, "/r/", nullptr), 0u);
        ASSERT_EQ(orvo_txn_commit(txn), 0u);
    }
}

// Walks one raw path through its life: stored joined, updated with the same elements, refused when
// read otherwise, removed, then stored again with each "/" as a separator.
TEST_F(ConflictTest, AStoredPathReadAlikeIsUpdatedAndARemovalFreesItsRawPath)
{
    orvo_txn *txn = nullptr;
    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    ASSERT_EQ(put(txn, {"r", "if", "Ethernet0/1", "state"}, "1"), 0u);
    ASSERT_EQ(orvo_txn_commit(txn), 0u);
    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    ASSERT_EQ(put(txn, {"r", "if", "Ethernet0/1", "state"}, "again"), 0u) << "the same reading, a later transaction";
    // In a raw path each "/" separates, so this reads as "Ethernet0", "1" where the store holds
    // "Ethernet0/1". The refusal leaves the transaction usable, as the calls after it show.
    EXPECT_EQ(orvo_txn_put(txn, "/r/if/Ethernet0/1/state", 7, "x", 1), ORVO_E_PATH_CONFLICT);
    // Two paths conflict when their whole raw text is equal. "/r/if/Ethernet0/" is just the
    // beginning of the stored path, so the list may stand beside it.
    EXPECT_EQ(orvo_txn_declare_list(txn, "/r/if/Ethernet0/"), 0u) << "only a shared beginning";
    uint64_t removed = 0;
    // A removal by raw path finds the item although its key holds a "/". The put below then
    // succeeds in the same transaction, before any commit.
    ASSERT_EQ(orvo_txn_remove(txn, "/r/if/Ethernet0/1/state", &removed), 0u);
    EXPECT_EQ(removed, 1u);
    EXPECT_EQ(orvo_txn_put(txn, "/r/if/Ethernet0/1/state", 7, "x", 1), 0u) << "the raw path is free again";
    ASSERT_EQ(orvo_txn_commit(txn), 0u);
    orvo_handle *handle = bind();
    uint32_t type = 0;
    void *data = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(orvo_item_get(handle, "if/Ethernet0/1/state", &type, &data, &length, 0), 0u);
    EXPECT_EQ(std::string(static_cast<const char *>(data), length), "x");
    std::free(data);
    // The key is now "Ethernet0/" and no longer "Ethernet0/1/", so the new reading has fully
    // replaced the old one.
    EXPECT_EQ(read_keys(handle, "if/").keys, Strings{"Ethernet0/"});
    EXPECT_EQ(_orvo_unbind(handle), 0u);
}

/* Keys that another key extends, as real routers name them, side by side
 * in one list: every set of them loads and reads back whole. */
TEST_F(ConflictTest, KeysThatExtendOtherKeysLoadAndReadBackWhole)
{
    orvo_txn *txn = nullptr;
    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    ASSERT_EQ(put(txn, {"r", "paths", "PE1", "hops"}, "a"), 0u);
    ASSERT_EQ(put(txn, {"r", "paths", "PE1/backup", "hops"}, "b"), 0u);
    ASSERT_EQ(put(txn, {"r", "te", "tunnel-te1"}, "c"), 0u);
    ASSERT_EQ(put(txn, {"r", "te", "tunnel-te1/PE2"}, "d"), 0u);
    ASSERT_EQ(orvo_txn_commit(txn), 0u);
    // Another load: an interface holding items beside one that extends it.
    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    ASSERT_EQ(put(txn, {"r", "if", "Ethernet0/0", "state"}, "e"), 0u);
    ASSERT_EQ(put(txn, {"r", "if", "Ethernet0/0", "mtu"}, "f"), 0u);
    ASSERT_EQ(put(txn, {"r", "if", "Ethernet0/0/1", "state"}, "g"), 0u);
    ASSERT_EQ(put(txn, {"r", "if", "Ethernet0", "state"}, "h"), 0u);
    ASSERT_EQ(orvo_txn_commit(txn), 0u);

    orvo_handle *handle = bind();
    // Keys come in the order of their full paths: "PE1/backup/hops" sorts before "PE1/hops", so
    // the longer key is first.
    EXPECT_EQ(read_keys(handle, "paths/").keys, (Strings{"PE1/backup/", "PE1/"}));
    // Here the keys are items and end their paths, so the shorter one comes first.
    EXPECT_EQ(read_keys(handle, "te/").keys, (Strings{"tunnel-te1", "tunnel-te1/PE2"}));
    EXPECT_EQ(names(read_rows(handle, "te")), (Strings{"tunnel-te1", "tunnel-te1/PE2"}));
    // Each key where its first path comes in byte order, once.
    EXPECT_EQ(read_keys(handle, "if/").keys, (Strings{"Ethernet0/0/1/", "Ethernet0/0/", "Ethernet0/"}));
    // Four items give three keys. "Ethernet0/0" holds both mtu and state and is counted once.
    EXPECT_EQ(read_keys(handle, "if/").count, 3u);
    // The state of "Ethernet0/0/1" shares this raw beginning but belongs to another key, so it
    // must not show up as a name here.
    EXPECT_EQ(names(read_rows(handle, "if/Ethernet0/0")), (Strings{"mtu", "state"}));
    EXPECT_EQ(names(read_rows(handle, "if/Ethernet0/0/1")), Strings{"state"});
    EXPECT_EQ(names(read_rows(handle, "if/Ethernet0/")), Strings{"state"});
    // "PE1/backup" is a sibling of "PE1", not a subtree in it, so no "backup/" is listed.
    EXPECT_EQ(read_keys(handle, "paths/PE1/").keys, Strings{"hops"});
    EXPECT_EQ(read_keys(handle, "paths/PE1/backup/").keys, Strings{"hops"});
    // A path that stops in the middle of an element matches nothing, even though stored raw paths
    // begin with it.
    EXPECT_EQ(read_rows(handle, "paths/PE1/back").status, ORVO_E_NOT_FOUND);
    EXPECT_EQ(_orvo_unbind(handle), 0u);
}

// Four entries share the raw beginning "/r/if/Eth0/", but in three of them that last "/" lies
// inside a key. Only the one written by raw path has a key "Eth0" to remove.
TEST_F(ConflictTest, ASubtreeRemovalTakesWholeElementsOnly)
{
    orvo_txn *txn = nullptr;
    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    ASSERT_EQ(put(txn, {"r", "if", "Eth0/0"}, "a"), 0u);
    ASSERT_EQ(put(txn, {"r", "if", "Eth0/1", "state"}, "b"), 0u);
    ASSERT_EQ(declare(txn, {"r", "if", "Eth0/2"}), 0u);
    ASSERT_EQ(orvo_txn_put(txn, "/r/if/Eth0/3", 7, "c", 1), 0u);
    ASSERT_EQ(orvo_txn_commit(txn), 0u);
    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    // A value no removal here could give, so the check below proves that the call wrote the count.
    uint64_t removed = 99;
    ASSERT_EQ(orvo_txn_remove(txn, "/r/if/Eth0/", &removed), 0u);
    EXPECT_EQ(removed, 1u) << "only the item of key Eth0";
    // A subtree that is not there is no error: the status stays 0 and the count is set to 0,
    // replacing the 1 from the call before.
    ASSERT_EQ(orvo_txn_remove(txn, "/r/if/Eth0/", &removed), 0u);
    EXPECT_EQ(removed, 0u) << "a final \"/\" inside every key names no subtree";
    ASSERT_EQ(orvo_txn_commit(txn), 0u);
    orvo_handle *handle = bind();
    EXPECT_EQ(read_keys(handle, "if/").keys, (Strings{"Eth0/0", "Eth0/1/", "Eth0/2/"}));
    EXPECT_EQ(_orvo_unbind(handle), 0u);
    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    ASSERT_EQ(orvo_txn_remove(txn, "/r/if/", &removed), 0u);
    // The two items are "Eth0/0" and the state under "Eth0/1"; the list is "Eth0/2". A declared
    // list counts as one removed entry.
    EXPECT_EQ(removed, 3u) << "two items and a declared list";
    ASSERT_EQ(orvo_txn_commit(txn), 0u);
}

TEST_F(ConflictTest, ElementsThatMakeNoItemPathAreInvalid)
{
    orvo_txn *txn = nullptr;
    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    EXPECT_EQ(put(txn, {}, "x"), ORVO_E_INVALID);
    EXPECT_EQ(put(txn, {"r", ""}, "x"), ORVO_E_INVALID);
    EXPECT_EQ(put(txn, {"r", "", "k/1"}, "x"), ORVO_E_INVALID) << "no array of elements could name it again";
    // An item path may not end in "/", the form that marks a list, and an element that ends in one
    // would produce just that.
    EXPECT_EQ(put(txn, {"r", "ends/"}, "x"), ORVO_E_INVALID);
    EXPECT_EQ(declare(txn, {}), ORVO_E_INVALID);
    // put() and declare() build their arrays from strings and cannot hold a null pointer, so these
    // two calls go to the library directly.
    const char *with_null[] = {"r", nullptr};
    EXPECT_EQ(orvo_txn_put_elements(txn, with_null, 2, 7, "x", 1), ORVO_E_INVALID);
    EXPECT_EQ(orvo_txn_declare_list_elements(txn, with_null, 2), ORVO_E_INVALID);
    orvo_txn_abort(txn);
}

// Collects what a scan reports. It reaches the callbacks through their ctx pointer, since lambdas
// passed as C function pointers cannot capture.
struct Walked {
    Strings paths; // each with its joined offsets: "PATH @3,7"
};

// Puts a path and its offsets into one string for comparison: offsets 7 and 9 give "/r/Eth0/0/1/x
// @7,9". A path with none stays as it is, without the "@".
std::string with_offsets(const char *path, const uint32_t *joined, uint32_t count)
{
    std::string text = path;
    for (uint32_t i = 0; i < count; ++i)
        text += (i == 0 ? " @" : ",") + std::to_string(joined[i]);
    return text;
}

// Checks that a scan reports, beside the raw path, which of its slashes belong to an element, so
// that the caller can split the path back into the elements it was written with.
TEST_F(ConflictTest, TheScanGivesTheJoinedSlashesOfEachPath)
{
    orvo_txn *txn = nullptr;
    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    ASSERT_EQ(put(txn, {"r", "Eth0/0/1", "x"}, "1"), 0u);
    ASSERT_EQ(put(txn, {"r", "plain"}, "2"), 0u);
    ASSERT_EQ(declare(txn, {"r", "a/b"}), 0u);
    ASSERT_EQ(orvo_txn_commit(txn), 0u);
    Walked walked;
    ASSERT_EQ(orvo_scan(
                  "/r/",
                  [](void *ctx, const char *path, const uint32_t *joined, uint32_t count, uint32_t, const void *,
                     uint32_t) -> uint32_t {
                      static_cast<Walked *>(ctx)->paths.push_back(with_offsets(path, joined, count));
                      return 0;
                  },
                  [](void *ctx, const char *path, const uint32_t *joined, uint32_t count) -> uint32_t {
                      static_cast<Walked *>(ctx)->paths.push_back("list " + with_offsets(path, joined, count));
                      return 0;
                  },
                  &walked),
              0u);
    // Offsets count bytes from 0 at the leading "/". In "/r/Eth0/0/1/x" the slashes at 7 and 9 are
    // inside the key, while those at 0, 2 and 11 separate and are not reported. Items and lists
    // come mixed, in the byte order of their paths.
    EXPECT_EQ(walked.paths, (Strings{"/r/Eth0/0/1/x @7,9", "list /r/a/b/ @4", "/r/plain"}));
    walked.paths.clear();
    // The "/" that ends this prefix is the one at offset 7 above, inside the key. The scan
    // succeeds and visits nothing.
    ASSERT_EQ(
        orvo_scan(
            "/r/Eth0/",
            [](void *ctx, const char *path, const uint32_t *, uint32_t, uint32_t, const void *, uint32_t) -> uint32_t {
                static_cast<Walked *>(ctx)->paths.push_back(path);
                return 0;
            },
            nullptr, &walked),
        0u);
    EXPECT_EQ(walked.paths, Strings{}) << "its final \"/\" lies inside a key";
}

/* A store of an older format, 1 or 2, as it was: its tables of then with
 * the rows it holds, stamped, with these rows (SQL) more. */
void make_older(const std::string &file, int format, const char *rows)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // Only the columns named here are copied over, so whatever else the present tables hold is
    // dropped. Building under other names and renaming last lets the copy read the old tables
    // first.
    std::string sql = "CREATE TABLE then_items(path TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, data BLOB NOT "
                      "NULL) WITHOUT ROWID;"
                      "CREATE TABLE then_lists(path TEXT PRIMARY KEY NOT NULL) WITHOUT ROWID;"
                      "INSERT INTO then_items SELECT path, type, data FROM items;"
                      "INSERT INTO then_lists SELECT path FROM lists;"
                      "DROP TABLE items; DROP TABLE lists;"
                      "ALTER TABLE then_items RENAME TO items; ALTER TABLE then_lists RENAME TO lists;";
    // Format 2 kept its joined slashes as path prefixes in a table of their own; format 1 gets no
    // such table.
    if (format == 2)
        sql += "CREATE TABLE joined(prefix TEXT PRIMARY KEY NOT NULL) WITHOUT ROWID;";
    // The extra rows come last, once the renamed tables are in place, so their INSERT statements
    // fit the older columns.
    sql += "PRAGMA user_version=" + std::to_string(format) + ";" + rows;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Format 1 has no record of joined slashes, so in these rows each "/" separates elements. One item
// and one declared list make both tables take part in the upgrade.
void make_format_1(const std::string &file)
{
    make_older(file, 1,
               "INSERT INTO items VALUES('/r/if/eth1/state', 7, x'0102');"
               "INSERT INTO lists VALUES('/r/declared/');");
}

TEST_F(StoreTest, AFormat2StoreUpgradesWithTheReadingsItsPrefixesGave)
{
    // The store is first written in the present format, which gives make_older() tables to convert
    // and a row, "/r/seed", to carry along.
    write({{"/r/seed", "x"}});
    // A joined row says that the "/" ending its prefix lies inside a key. The two under "/r/if/"
    // together make "Eth0/0/1" one key. An ASSERT in a helper leaves just the helper, so this
    // wrapper is what stops the test.
    ASSERT_NO_FATAL_FAILURE(make_older(store_, 2,
                                       "INSERT INTO items VALUES('/r/if/Eth0/0/1/state', 7, x'01');"
                                       "INSERT INTO items VALUES('/r/if/Eth0/0/1/mtu', 7, x'02');"
                                       "INSERT INTO items VALUES('/r/if/lo/state', 7, x'03');"
                                       "INSERT INTO lists VALUES('/r/l/a/b/');"
                                       "INSERT INTO joined VALUES('/r/if/Eth0/');"
                                       "INSERT INTO joined VALUES('/r/if/Eth0/0/');"
                                       "INSERT INTO joined VALUES('/r/l/a/');"));
    orvo_handle *handle = nullptr;
    EXPECT_EQ(_orvo_bind(&handle, kRoot, 0), ORVO_E_STORE_OLDER);
    // Starts at a value that is neither 0 nor 1, so the check shows that the upgrade set it.
    int upgraded = -1;
    ASSERT_EQ(orvo_store_upgrade(store_.c_str(), &upgraded), 0u);
    EXPECT_EQ(upgraded, 1);
    handle = bind();
    EXPECT_EQ(read_keys(handle, "if/").keys, (Strings{"Eth0/0/1/", "lo/"}));
    EXPECT_EQ(names(read_rows(handle, "if/Eth0/0/1")), (Strings{"mtu", "state"}));
    EXPECT_EQ(read_keys(handle, "l/").keys, Strings{"a/b/"});
    EXPECT_EQ(_orvo_unbind(handle), 0u);
    orvo_txn *txn = nullptr;
    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    // In format 2 the prefix "/r/if/Eth0/" was joined for all paths below it. After the upgrade
    // the reading belongs to each path, so "Eth0" may also be a key of its own.
    EXPECT_EQ(put(txn, {"r", "if", "Eth0", "x"}, "1"), 0u) << "a shared beginning read otherwise";
    // The full raw path is still held by the joined reading, so reading it with every "/" as a
    // separator is refused.
    EXPECT_EQ(orvo_txn_put(txn, "/r/if/Eth0/0/1/mtu", 7, "x", 1), ORVO_E_PATH_CONFLICT);
    orvo_txn_abort(txn);
}

TEST_F(StoreTest, AFormat1StoreIsRefusedUntilUpgradedInPlace)
{
    write({{"/r/seed", "x"}});
    ASSERT_NO_FATAL_FAILURE(make_format_1(store_));
    // An unusual mode, unlikely to be what a newly made file would get, so that the check after
    // the upgrade shows the mode was kept.
    ASSERT_EQ(chmod(store_.c_str(), 0604), 0);
    orvo_handle *handle = nullptr;
    EXPECT_EQ(_orvo_bind(&handle, kRoot, 0), ORVO_E_STORE_OLDER);
    orvo_txn *txn = nullptr;
    // Writing is refused like reading: neither a bind nor a transaction upgrades the store on its
    // own.
    EXPECT_EQ(orvo_txn_begin(&txn), ORVO_E_STORE_OLDER);

    int upgraded = -1;
    ASSERT_EQ(orvo_store_upgrade(store_.c_str(), &upgraded), 0u);
    EXPECT_EQ(upgraded, 1);
    struct stat info;
    ASSERT_EQ(stat(store_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    handle = bind();
    // The empty path lists the bound root itself. The seed, the added item and the declared list
    // have all come through the upgrade.
    EXPECT_EQ(read_keys(handle, "").keys, (Strings{"declared/", "if/", "seed"}));
    EXPECT_EQ(names(read_rows(handle, "if/eth1")), Strings{"state"});
    EXPECT_EQ(_orvo_unbind(handle), 0u);
    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    // A key with a "/" can now be stored, which the tables of format 1 had no way to record.
    EXPECT_EQ(put(txn, {"r", "if", "Ethernet0/1"}, "1"), 0u);
    ASSERT_EQ(orvo_txn_commit(txn), 0u);

    // Upgrading again succeeds without doing anything, and upgraded changes from 1 to 0. A caller
    // tells the two cases apart by this value, not by the status.
    ASSERT_EQ(orvo_store_upgrade(store_.c_str(), &upgraded), 0u);
    EXPECT_EQ(upgraded, 0) << "already of this format";
    EXPECT_EQ(orvo_store_upgrade((dir_ + "/none.db").c_str(), &upgraded), ORVO_E_STORE_MISSING);
}

} // namespace
} // namespace orvo_test
