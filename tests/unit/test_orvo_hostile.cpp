/*
 * test_orvo_hostile.cpp - the store as a mistake or an attacker leaves it:
 * a table of setups in place of the store or its -wal/-shm, each met by a
 * reader, a writer of an existing store and a writer that may create one.
 * Every call answers at once with its cause and leaves every file as it
 * was. Then another account, a full disk and a busy store.
 */
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "test_files.h"
#include "test_orvo_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace orvo_test;

using test_files::folder_state;
using test_files::read_file;

// Brings the store, or the files beside it, into a state the library has to refuse or survive,
// then compares status codes and the files before and after. The table tests apply a setup, take a
// snapshot, make the calls and take a second snapshot, so a setup must finish its changes before
// it returns. Access cases run in a forked child under another account, and the space tests move
// the store to a small tmpfs. The helper here commits one item of type 3 to whichever store
// ORVO_STORE names at that moment.
void put_item(const char *path, const std::string &data)
{
    orvo_txn *txn = nullptr;
    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    ASSERT_EQ(orvo_txn_put(txn, path, 3, data.data(), static_cast<uint32_t>(data.size())), 0u);
    ASSERT_EQ(orvo_txn_commit(txn), 0u);
}

// Writes the most significant byte first, as SQLite stores the integers in its header: 258 becomes
// 00 00 01 02. The file is opened without truncation, so the bytes around the four stay as they
// are.
void write_big_endian32(const fs::path &file, long offset, uint32_t value)
{
    const int fd = open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const unsigned char bytes[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    ASSERT_EQ(pwrite(fd, bytes, 4, offset), 4);
    close(fd);
}

/* The status of each way in, timed. */
struct Answers {
    // The order matters, since the case table fills these by position.
    uint32_t read, write_existing, write_create;
};

class HostileStoreTest : public StoreTest {
protected:
    fs::path folder() const { return fs::path(store_).parent_path(); }

    /* A real store at `at`, holding one item. */
    void make_store(const fs::path &at)
    {
        // The variable is switched for this one write and then set back, so the calls under test
        // meet store_ even when the real store was made elsewhere.
        setenv("ORVO_STORE", at.c_str(), 1);
        put_item("/keep/item", "precious");
        setenv("ORVO_STORE", store_.c_str(), 1);
    }

    // Goes through the ways in one after another and commits nothing, so the folder snapshots of
    // the caller should not differ afterwards. Each handle or transaction that was given out is
    // released before the next call, so none of them can hold up the one that follows.
    Answers try_each()
    {
        const auto started = std::chrono::steady_clock::now();
        Answers answers{};
        orvo_handle *handle = nullptr;
        answers.read = _orvo_bind(&handle, kRoot, 0);
        if (handle)
            _orvo_unbind(handle);
        uint32_t unused = 0;
        // The status is dropped: the scan is here for the time limit and for the comparison of the
        // folders.
        orvo_scan("/", nullptr, nullptr, &unused);
        orvo_txn *txn = nullptr;
        answers.write_existing = orvo_txn_begin_existing(&txn);
        if (txn)
            orvo_txn_abort(txn);
        txn = nullptr;
        answers.write_create = orvo_txn_begin(&txn);
        if (txn)
            orvo_txn_abort(txn);
        // One second covers all four calls together, so a call that waits before it refuses would
        // exceed it. The steady clock is not moved by changes to the system time.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        return answers;
    }
};

TEST_F(HostileStoreTest, EachSetupIsRefusedAtOnceWithItsCauseAndLeftAsItWas)
{
    // Lies outside the folder of the store, so a call that followed a link would show as a change
    // here.
    const fs::path elsewhere = fs::path(dir_) / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path target = elsewhere / "orvo.db";
    const fs::path precious = elsewhere / "precious";

    struct Case {
        const char *name;
        std::function<void()> setup;
        Answers expected;
    } cases[] = {
        {"a link to a store",
         [&] {
             // The store is made at the target first; store_ itself stays free for the link.
             make_store(target);
             fs::create_symlink(target, store_);
         },
         {ORVO_E_STORE_TYPE, ORVO_E_STORE_TYPE, ORVO_E_STORE_TYPE}},
        {"a dangling link",
         [&] { fs::create_symlink(precious, store_); },
         {ORVO_E_STORE_TYPE, ORVO_E_STORE_TYPE, ORVO_E_STORE_TYPE}},
        {"a FIFO",
         [&] { ASSERT_EQ(mkfifo(store_.c_str(), 0600), 0); },
         {ORVO_E_STORE_TYPE, ORVO_E_STORE_TYPE, ORVO_E_STORE_TYPE}},
        {"a folder", [&] { fs::create_directory(store_); }, {ORVO_E_STORE_TYPE, ORVO_E_STORE_TYPE, ORVO_E_STORE_TYPE}},
        {"a device",
         [&] { setenv("ORVO_STORE", "/dev/null", 1); },
         {ORVO_E_STORE_TYPE, ORVO_E_STORE_TYPE, ORVO_E_STORE_TYPE}},
        {"random bytes",
         [&] {
             std::string bytes(4096, '\0');
             // Gives the same bytes on each run, starting 0, 138, 25 (7919 % 251 is 138, 15838 %
             // 251 is 25), which do not match the text that opens an SQLite file.
             for (std::size_t i = 0; i < bytes.size(); ++i)
                 bytes[i] = static_cast<char>(i * 7919 % 251);
             std::ofstream(store_, std::ios::binary) << bytes;
         },
         {ORVO_E_NOT_A_STORE, ORVO_E_NOT_A_STORE, ORVO_E_NOT_A_STORE}},
        {"an empty file",
         [&] { std::ofstream(store_).close(); },
         {ORVO_E_NOT_A_STORE, ORVO_E_NOT_A_STORE, ORVO_E_NOT_A_STORE}},
        {"another program's database",
         [&] {
             // This is a sound SQLite file with a table of its own, so looking at the SQLite
             // header alone would not tell it from a store.
             sqlite3 *db = nullptr;
             ASSERT_EQ(sqlite3_open(store_.c_str(), &db), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE mail(id INTEGER); INSERT INTO mail VALUES(1);", nullptr, nullptr,
                                    nullptr),
                       SQLITE_OK);
             sqlite3_close(db);
         },
         {ORVO_E_NOT_A_STORE, ORVO_E_NOT_A_STORE, ORVO_E_NOT_A_STORE}},
        {"a store without its items table",
         [&] {
             make_store(store_);
             sqlite3 *db = nullptr;
             ASSERT_EQ(sqlite3_open(store_.c_str(), &db), SQLITE_OK);
             // Its WAL files stay, as a store's do: the bind leaves them as they are.
             int persist = 1;
             sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
             // Dropping the table leaves the application id and the user version in place, so the
             // stamp still looks right and the missing table has to be noticed by itself.
             ASSERT_EQ(sqlite3_exec(db, "DROP TABLE items;", nullptr, nullptr, nullptr), SQLITE_OK);
             sqlite3_close(db);
         },
         {ORVO_E_NOT_A_STORE, ORVO_E_NOT_A_STORE, ORVO_E_NOT_A_STORE}},
        {"a store of a newer format",
         [&] {
             make_store(store_);
             // Bytes 60 to 63 of an SQLite file hold the user version, which carries the format of
             // the store. One above kFormatVersion is the nearest value that counts as newer.
             write_big_endian32(store_, 60, orvo::kFormatVersion + 1);
         },
         {ORVO_E_STORE_NEWER, ORVO_E_STORE_NEWER, ORVO_E_STORE_NEWER}},
        {"a damaged store",
         [&] {
             make_store(store_);
             const int fd = open(store_.c_str(), O_WRONLY);
             const std::string junk(4096, '\x5a');
             // Overwrites bytes 4096 to 8191. The first 4096 bytes, with the SQLite header and the
             // stamp, stay intact, so the damage cannot be seen from the header.
             ASSERT_EQ(pwrite(fd, junk.data(), junk.size(), 4096), 4096);
             close(fd);
         },
         {ORVO_E_NOT_A_STORE, ORVO_E_NOT_A_STORE, ORVO_E_NOT_A_STORE}},
        {"a FIFO as the WAL",
         [&] {
             make_store(store_);
             // The real -wal has to go first, because mkfifo fails when the name exists.
             fs::remove(store_ + "-wal");
             ASSERT_EQ(mkfifo((store_ + "-wal").c_str(), 0600), 0);
         },
         {ORVO_E_STORE_TYPE, ORVO_E_STORE_TYPE, ORVO_E_STORE_TYPE}},
        {"a link as the -shm",
         [&] {
             make_store(store_);
             // The target gets known content, so a write through the link would change the
             // snapshot of the other folder.
             std::ofstream(precious) << "not to be written";
             fs::remove(store_ + "-shm");
             fs::create_symlink(precious, store_ + "-shm");
         },
         {ORVO_E_STORE_TYPE, ORVO_E_STORE_TYPE, ORVO_E_STORE_TYPE}},
        {"no folder",
         [&] { setenv("ORVO_STORE", (folder() / "gone" / "orvo.db").c_str(), 1); },
         {ORVO_E_STORE_MISSING, ORVO_E_STORE_MISSING, ORVO_E_STORE_MISSING}},
        {"no store", [] {}, {ORVO_E_STORE_MISSING, ORVO_E_STORE_MISSING, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are rebuilt for each case, so nothing is carried over. remove_all deletes a
        // link itself and does not follow it.
        fs::remove_all(folder());
        fs::remove_all(elsewhere);
        fs::create_directories(folder());
        fs::create_directories(elsewhere);
        // Two of the setups point the variable somewhere else, so it is put back before each case.
        setenv("ORVO_STORE", store_.c_str(), 1);
        c.setup();
        // Taken after the setup, so a difference later can come from the calls alone.
        const auto here = folder_state(folder());
        const auto there = folder_state(elsewhere);

        const Answers got = try_each();
        EXPECT_EQ(got.read, c.expected.read) << std::hex << got.read;
        EXPECT_EQ(got.write_existing, c.expected.write_existing) << std::hex << got.write_existing;
        EXPECT_EQ(got.write_create, c.expected.write_create) << std::hex << got.write_create;
        EXPECT_EQ(folder_state(elsewhere), there);
        // The writer that may create a store must not create the missing folder above it.
        EXPECT_FALSE(fs::exists(folder() / "gone"));
        // Also where the writer that may create began: its store would
        // have appeared only at a commit.
        EXPECT_EQ(folder_state(folder()), here);
    }
}

TEST_F(HostileStoreTest, ANewStoreAndItsWalFilesAreStampedAndReadableByOneGroupOnly)
{
    // With an empty mask nothing is taken off the mode that the library asks for: a request for
    // 0666 would show as 0666, where a mask of 022 would turn it into 0644.
    umask(0);
    put_item("/a", "x");
    umask(022);
    for (const char *suffix : {"", "-wal", "-shm"}) {
        struct stat info;
        // lstat looks at the name itself, so a link to a regular file would not pass.
        ASSERT_EQ(lstat((store_ + suffix).c_str(), &info), 0) << suffix;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << suffix;
        // The mask 07777 takes in the set-id and sticky bits too, so those must be clear as well.
        EXPECT_EQ(info.st_mode & 07777, 0640u) << suffix;
    }
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM pragma_application_id, pragma_user_version", -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // SQLite keeps the application id as a signed 32-bit number; the cast makes an id with its top
    // bit set compare equal to the unsigned constant.
    EXPECT_EQ(static_cast<uint32_t>(sqlite3_column_int64(stmt, 0)), orvo::kApplicationId);
    EXPECT_EQ(sqlite3_column_int(stmt, 1), static_cast<int>(orvo::kFormatVersion));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    // The store is built under a temporary name that does not stay behind.
    EXPECT_EQ(folder_state(folder()).size(), 3u);
}

/* Runs body as the account nobody in a child; its status, or nullopt when
 * this process cannot change its account. */
std::optional<uint32_t> as_nobody(const std::function<uint32_t()> &body)
{
    const passwd *nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        return std::nullopt;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        // The order is fixed: once setuid has given up root, the process may no longer change its
        // groups.
        if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            _exit(2);
        const uint32_t status = body();
        // The status goes through the pipe because an exit code keeps just 8 bits. _exit skips the
        // exit handlers and buffered output that the child inherited from the test process.
        _exit(write(pipe_fds[1], &status, sizeof status) == sizeof status ? 0 : 3);
    }
    // The parent has to close its writing end before it reads, or a child that died without
    // writing would leave the read waiting instead of ending it.
    close(pipe_fds[1]);
    uint32_t status = 0;
    const bool got = read(pipe_fds[0], &status, sizeof status) == sizeof status;
    close(pipe_fds[0]);
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    // A child that could not change its account (exit 2) or deliver its status (exit 3) counts as
    // no answer, not as a status of the library.
    if (!got || !WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0)
        return std::nullopt;
    return status;
}

TEST_F(HostileStoreTest, AnotherAccountIsDeniedByTheModeAndReadsThroughReadOnlyWalFiles)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another account";
    put_item("/keep/item", "precious");
    // mkdtemp creates the folder with mode 0700. The folders down to the store are opened for
    // passage, so the modes of the files decide the outcome; 0755 still keeps the other account
    // from creating files there.
    fs::permissions(dir_, fs::perms(0755));
    fs::permissions(folder().parent_path(), fs::perms(0755));
    fs::permissions(folder(), fs::perms(0755));
    const auto bind_and_read = []() -> uint32_t {
        orvo_handle *handle = nullptr;
        if (uint32_t status = _orvo_bind(&handle, "/keep/", 0))
            return status;
        uint32_t type = 0, length = 0;
        void *data = nullptr;
        uint32_t status = orvo_item_get(handle, "item", &type, &data, &length, 0);
        // Wrong content becomes 1, so a read that succeeds with other bytes does not pass as 0.
        if (status == 0 && std::string(static_cast<char *>(data), length) != "precious")
            status = 1;
        std::free(data);
        _orvo_unbind(handle);
        return status;
    };
    // Begins and aborts without a put, so the refusal has to come from the begin itself.
    const auto begin_write = []() -> uint32_t {
        orvo_txn *txn = nullptr;
        uint32_t status = orvo_txn_begin(&txn);
        if (txn)
            orvo_txn_abort(txn);
        return status;
    };
    struct Case {
        const char *name;
        // Three separate modes, so a case can close one file and leave the other two readable.
        mode_t store, wal, shm;
        std::function<uint32_t()> body;
        uint32_t expected;
    } cases[] = {
        {"the store's own mode keeps others out", 0640, 0640, 0640, bind_and_read, ORVO_E_STORE_ACCESS},
        {"an unreadable -wal", 0644, 0600, 0644, bind_and_read, ORVO_E_STORE_ACCESS},
        {"an unreadable -shm", 0644, 0644, 0600, bind_and_read, ORVO_E_STORE_ACCESS},
        {"readable files that others cannot write", 0644, 0644, 0644, bind_and_read, 0},
        {"a writer without write access", 0644, 0644, 0644, begin_write, ORVO_E_STORE_ACCESS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::permissions(store_, fs::perms(c.store));
        fs::permissions(store_ + "-wal", fs::perms(c.wal));
        fs::permissions(store_ + "-shm", fs::perms(c.shm));
        // Taken after the modes are set, so they are not counted as a change made by the child.
        const auto before = folder_state(folder());
        const std::optional<uint32_t> status = as_nobody(c.body);
        // The skip leaves the whole test, so the remaining cases are not tried either.
        if (!status)
            GTEST_SKIP() << "cannot act as the account nobody";
        EXPECT_EQ(*status, c.expected) << std::hex << *status;
        EXPECT_EQ(folder_state(folder()), before);
    }
}

/* A tmpfs of its own, unmounted at the end; the test skips when it cannot
 * mount one. */
class FullDiskTest : public HostileStoreTest {
protected:
    void SetUp() override
    {
        HostileStoreTest::SetUp();
        mount_ = fs::path(dir_) / "small";
        fs::create_directories(mount_);
        // A skip in SetUp leaves out the test body but still runs TearDown, which is why the mount
        // is recorded in a flag.
        if (mount("orvo-test", mount_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs: " << strerror(errno);
        mounted_ = true;
        // Moving store_ moves folder() with it, and the -wal and -shm files then share the small
        // disk with the store.
        store_ = (mount_ / "orvo.db").string();
        setenv("ORVO_STORE", store_.c_str(), 1);
    }
    void TearDown() override
    {
        // The unmount comes before the base class deletes dir_, since a mount point cannot be
        // removed. MNT_DETACH takes it out of the tree at once, even if a file on it is still
        // open.
        if (mounted_)
            umount2(mount_.c_str(), MNT_DETACH);
        HostileStoreTest::TearDown();
    }

    /* Fills what is left of the disk with a file of its own. */
    void fill(const fs::path &filler)
    {
        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        // The leading colons pick the system call, because the write of StoreTest hides it here. A
        // short write still counts as progress; the loop ends when not one more byte fits.
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        close(fd);
    }

    fs::path mount_;
    bool mounted_ = false;
};

TEST_F(FullDiskTest, AWriteThatRunsOutOfSpaceRollsBackWholeAndTheStoreWorksOnceSpaceIsFree)
{
    put_item("/keep/item", "precious");
    const std::string before = read_file(store_);

    // A load far larger than the disk.
    orvo_txn *txn = nullptr;
    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    // 64 values of 64 KiB are 4 MiB against a disk of 1 MiB; 16 of them would already fill it.
    const std::string value(64 * 1024, 'v');
    uint32_t status = 0;
    for (int i = 0; i < 64 && status == 0; ++i) {
        const std::string path = "/big/" + std::to_string(i);
        status = orvo_txn_put(txn, path.c_str(), 3, value.data(), static_cast<uint32_t>(value.size()));
    }
    // The lack of space may show at a put or at the commit, and either is accepted. A transaction
    // is aborted just when a put failed; after a commit it is not touched again, whatever the
    // commit returned.
    if (status == 0) {
        status = orvo_txn_commit(txn);
    } else {
        orvo_txn_abort(txn);
    }
    EXPECT_EQ(status, ORVO_E_NO_SPACE) << std::hex << status;
    // Rolled back whole, with the WAL given back.
    EXPECT_EQ(read_file(store_), before);
    // The WAL lies on the same small disk, so the space it took must come back before later writes
    // can fit.
    EXPECT_EQ(fs::file_size(store_ + "-wal"), 0u);
    orvo_handle *handle = nullptr;
    ASSERT_EQ(_orvo_bind(&handle, "/", 0), 0u);
    uint32_t type = 0, length = 0;
    void *data = nullptr;
    EXPECT_EQ(orvo_item_get(handle, "keep/item", &type, &data, &length, 0), 0u);
    std::free(data);
    // This was the first put of the load, so its absence shows that the early puts were undone
    // too.
    EXPECT_EQ(orvo_item_get(handle, "big/0", &type, &data, &length, 0), ORVO_E_NOT_FOUND);
    _orvo_unbind(handle);

    // With the disk full to the last block a write says so, and once space
    // is freed the same write goes through.
    const fs::path filler = mount_ / "filler";
    fill(filler);
    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    status = orvo_txn_put(txn, "/more", 3, value.data(), static_cast<uint32_t>(value.size()));
    // The comma expression aborts and keeps the status of the failed put; otherwise the status of
    // the commit is taken.
    status = status ? (orvo_txn_abort(txn), status) : orvo_txn_commit(txn);
    EXPECT_EQ(status, ORVO_E_NO_SPACE) << std::hex << status;
    fs::remove(filler);
    // put_item expects 0 from begin, put and commit, so this is the check that the write now goes
    // through.
    put_item("/more", value);
    ASSERT_EQ(_orvo_bind(&handle, "/", 0), 0u);
    EXPECT_EQ(orvo_item_get(handle, "keep/item", &type, &data, &length, 0), 0u);
    std::free(data);
    EXPECT_EQ(orvo_item_get(handle, "more", &type, &data, &length, 0), 0u);
    // The full 65536 bytes must be there, not a part left from the failed attempt.
    EXPECT_EQ(length, value.size());
    std::free(data);
    _orvo_unbind(handle);
}

TEST_F(FullDiskTest, NoStoreIsCreatedOnAFullDisk)
{
    // The disk is filled before there is any store, so the first transaction has to fail while it
    // is creating one.
    fill(mount_ / "filler");
    // The new store is built beside its name from the start of its first
    // transaction: its pages are written, and found to have no room, at
    // the commit.
    orvo_txn *txn = nullptr;
    ASSERT_EQ(orvo_txn_begin(&txn), 0u);
    ASSERT_EQ(orvo_txn_put(txn, "/item", 3, "x", 1), 0u);
    EXPECT_EQ(orvo_txn_commit(txn), ORVO_E_NO_SPACE);
    EXPECT_EQ(folder_state(mount_).size(), 1u) << "only the filler";
}

TEST_F(HostileStoreTest, AStoreLockedByAnotherWriterIsBusy)
{
    // The store must exist first, so that the second connection opens a real one and not a new
    // empty database.
    put_item("/keep/item", "precious");
    // A connection of its own that holds the write lock and the WAL index
    // exclusively: nobody else gets in.
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(store_.c_str(), &holder), SQLITE_OK);
    // In WAL mode BEGIN EXCLUSIVE alone would still let readers in; the exclusive locking mode,
    // set before the transaction starts, is what turns the bind away.
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    orvo_handle *handle = nullptr;
    EXPECT_EQ(_orvo_bind(&handle, kRoot, 0), ORVO_E_STORE_BUSY);
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    // In exclusive locking mode a commit does not release the locks, so the connection has to be
    // closed before anyone else gets in.
    sqlite3_close(holder);
    // The same bind that was refused must now succeed, which shows that the busy state left
    // nothing behind.
    handle = bind();
    _orvo_unbind(handle);
}

} // namespace
