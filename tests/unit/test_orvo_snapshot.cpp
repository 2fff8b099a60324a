/*
 * test_orvo_snapshot.cpp - a bound session reads one version of the store
 * while a writer in another process commits a new one.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "test_orvo_fixture.h"

namespace orvo_test {
namespace {

/* A writer in another process, forked while the parent has no connection
 * open, so that it starts with no SQLite state of the parent's. It waits
 * until commit() lets it make its changes in one transaction. */
class ForkedWriter {
public:
    template <class Changes>
    explicit ForkedWriter(Changes changes)
    {
        if (pipe(go_) != 0)
            return;
        pid_ = fork();
        if (pid_ != 0)
            return;
        char byte = 0;
        if (read(go_[0], &byte, 1) != 1)
            _exit(2);
        orvo_txn *txn = nullptr;
        bool ok = orvo_txn_begin(&txn) == 0 && changes(txn) && orvo_txn_commit(txn) == 0;
        _exit(ok ? 0 : 1);
    }
    ~ForkedWriter()
    {
        close(go_[0]);
        close(go_[1]);
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
    }
    ForkedWriter(const ForkedWriter &) = delete;
    ForkedWriter &operator=(const ForkedWriter &) = delete;

    bool started() const { return pid_ > 0; }

    /* Lets the writer go; whether its commit succeeded. */
    bool commit()
    {
        int status = 0;
        if (::write(go_[1], "g", 1) != 1 || waitpid(pid_, &status, 0) != pid_)
            return false;
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    int go_[2] = {-1, -1};
    pid_t pid_ = -1;
};

bool renew_item(orvo_txn *txn)
{
    return orvo_txn_put(txn, "/r/item", 7, "new", 3) == 0;
}

bool rewrite_item_and_list(orvo_txn *txn)
{
    uint64_t removed = 0;
    return renew_item(txn) && orvo_txn_put(txn, "/r/list/k9", 7, "added", 5) == 0 &&
           orvo_txn_remove(txn, "/r/list/k1", &removed) == 0 && removed == 1;
}

std::string get(orvo_handle *handle, const char *path)
{
    void *data = nullptr;
    uint32_t length = 0;
    uint32_t type = ORVO_ITEM_TYPE_BAG;
    if (orvo_item_get(handle, path, &type, &data, &length, 0) != 0)
        return "<missing>";
    std::string text(static_cast<char *>(data), length);
    std::free(data);
    return text;
}

class SnapshotTest : public StoreTest {};

TEST_F(SnapshotTest, ACommitInAnotherProcessDoesNotReachABoundSession)
{
    std::vector<Item> items = {{"/r/item", "old"}};
    for (int i = 1; i <= 6; ++i)
        items.push_back({"/r/list/k" + std::to_string(i), "v" + std::to_string(i)});
    ASSERT_NO_FATAL_FAILURE(write(items));

    ForkedWriter writer(rewrite_item_and_list);
    ASSERT_TRUE(writer.started());

    orvo_handle *handle = bind();
    struct orvo_datalist *chunked = nullptr;
    ASSERT_EQ(orvo_chunk_datalist(handle, "list/", "", 2, &chunked, 0), 0u);
    EXPECT_EQ(get(handle, "item"), "old");

    ASSERT_TRUE(writer.commit()) << "the writer's commit failed";

    EXPECT_EQ(get(handle, "item"), "old");
    EXPECT_EQ(get(handle, "list/k9"), "<missing>");
    Keys keys = read_keys(handle, "list/");
    EXPECT_EQ(keys.keys, (std::vector<std::string>{"k1", "k2", "k3", "k4", "k5", "k6"}));
    // The data list opened before the commit reads its later chunks from
    // the same snapshot.
    std::vector<std::string> names;
    const char *name = nullptr;
    const void *data = nullptr;
    uint32_t length = 0;
    uint32_t type = 0;
    while (orvo_datalist_next(chunked, &name, &type, &data, &length, nullptr) == 0)
        names.emplace_back(name);
    EXPECT_EQ(names, keys.keys);
    EXPECT_EQ(orvo_datalist_free(chunked), 0u);
    EXPECT_EQ(_orvo_unbind(handle), 0u);

    handle = bind();
    EXPECT_EQ(get(handle, "item"), "new");
    EXPECT_EQ(read_keys(handle, "list/").keys, (std::vector<std::string>{"k2", "k3", "k4", "k5", "k6", "k9"}));
    EXPECT_EQ(_orvo_unbind(handle), 0u);
}

TEST_F(SnapshotTest, AnotherSessionOfTheSameProcessLeavesTheSnapshotWhole)
{
    // Enough items before the one read that binding does not read its page.
    std::vector<Item> items;
    for (int i = 0; i < 64; ++i)
        items.push_back({"/a/filler" + std::to_string(i), std::string(200, 'f')});
    items.push_back({"/r/item", "old"});
    ASSERT_NO_FATAL_FAILURE(write(items));

    ForkedWriter writer(renew_item);
    ASSERT_TRUE(writer.started());

    orvo_handle *handle = bind();
    // A second session opens and closes the same store: its checks must
    // not take away the first one's locks, or the writer's checkpoint
    // would write the new version under the first one's snapshot.
    orvo_handle *other = bind();
    EXPECT_EQ(_orvo_unbind(other), 0u);

    ASSERT_TRUE(writer.commit()) << "the writer's commit failed";

    EXPECT_EQ(get(handle, "item"), "old");
    EXPECT_EQ(_orvo_unbind(handle), 0u);
}

} // namespace
} // namespace orvo_test
