/*
 * test_orvo_faults.cpp - storage faults: each writer and reader operation
 * run with an I/O error at each of its I/O calls in turn, and the store
 * checked after each run. The errors come from a VFS that wraps the
 * process's default one and is made the default, so every connection that
 * the client opens goes through it.
 *
 * Each run happens in a child process of its own, as a show request or a
 * tool would: no state of one run (a held store, a failed session) carries
 * into the next, and a crash is a failed case, not a failed test program.
 * Each must end with status 0 and what a run without fault gives, or with
 * the status of the fault; the store must then open and hold its last
 * committed state: the one before the operation, or for a write that got
 * past its commit the one after it, never a mix.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "test_files.h"
#include "test_orvo_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace orvo_test;

enum class Fault {
    // The N-th counted call fails with the I/O error of its kind, once.
    io_error,
    // The N-th write and every write after it fail as on a full disk: a
    // disk stays full until someone frees space.
    disk_full,
};

/* The fault of this process, its counts of calls so far, and the error
 * that it last injected. */
struct Injection {
    Fault fault = Fault::io_error;
    long at = 0; // 0: no fault
    long calls = 0;
    long writes = 0;
    int injected = SQLITE_OK;
};

Injection injection;

/* Counts one call that a disk can fail: each open, read, write, truncate,
 * sync, size, lock taken and map of the WAL index. Returns the error that
 * it fails with now, or SQLITE_OK. Not counted: the calls that release
 * (close, unlock, unmap, unfetch), whose failure leaves nothing to test;
 * fetches of mapped pages, which no connection here makes (none maps the
 * store); those that only test for another connection's lock, which fail
 * only as busy; and those that ask for settings. */
int counted(int error)
{
    if (++injection.calls != injection.at || injection.fault != Fault::io_error)
        return SQLITE_OK;
    errno = EIO;
    return injection.injected = error;
}

int counted_write()
{
    const int rc = counted(SQLITE_IOERR_WRITE);
    ++injection.writes;
    if (injection.fault != Fault::disk_full || injection.at == 0 || injection.writes < injection.at)
        return rc;
    errno = ENOSPC;
    return injection.injected = SQLITE_FULL;
}

/* The status that the client gives for an injected error (0: none). */
uint32_t status_for(int injected)
{
    switch (injected & 0xff) {
    case SQLITE_OK: return ORVO_OK;
    case SQLITE_FULL: return ORVO_E_NO_SPACE;
    case SQLITE_CANTOPEN: return ORVO_E_STORE_OPEN;
    default: return ORVO_E_STORE_IO;
    }
}

/* A file of the test VFS: the default VFS's file right behind it. */
struct FaultFile {
    sqlite3_file base;
    sqlite3_file *real;
};

sqlite3_file *real(sqlite3_file *file)
{
    return reinterpret_cast<FaultFile *>(file)->real;
}

const sqlite3_io_methods *methods(sqlite3_file *file)
{
    return real(file)->pMethods;
}

const sqlite3_io_methods kFaultMethods = {
    .iVersion = 3,
    .xClose = [](sqlite3_file *file) { return methods(file)->xClose(real(file)); },
    .xRead = [](sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset) -> int {
        if (int rc = counted(SQLITE_IOERR_READ))
            return rc;
        return methods(file)->xRead(real(file), buffer, amount, offset);
    },
    .xWrite = [](sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset) -> int {
        if (int rc = counted_write())
            return rc;
        return methods(file)->xWrite(real(file), buffer, amount, offset);
    },
    .xTruncate = [](sqlite3_file *file, sqlite3_int64 size) -> int {
        if (int rc = counted(SQLITE_IOERR_TRUNCATE))
            return rc;
        return methods(file)->xTruncate(real(file), size);
    },
    // No power is lost here, so a sync that does not fail need not reach
    // the disk: the runs stay quick on a real disk.
    .xSync = [](sqlite3_file *, int) { return counted(SQLITE_IOERR_FSYNC); },
    .xFileSize = [](sqlite3_file *file, sqlite3_int64 *size) -> int {
        if (int rc = counted(SQLITE_IOERR_FSTAT))
            return rc;
        return methods(file)->xFileSize(real(file), size);
    },
    .xLock = [](sqlite3_file *file, int level) -> int {
        if (int rc = counted(SQLITE_IOERR_LOCK))
            return rc;
        return methods(file)->xLock(real(file), level);
    },
    .xUnlock = [](sqlite3_file *file, int level) { return methods(file)->xUnlock(real(file), level); },
    .xCheckReservedLock = [](sqlite3_file *file,
                             int *reserved) { return methods(file)->xCheckReservedLock(real(file), reserved); },
    .xFileControl = [](sqlite3_file *file, int op,
                       void *argument) { return methods(file)->xFileControl(real(file), op, argument); },
    .xSectorSize = [](sqlite3_file *file) { return methods(file)->xSectorSize(real(file)); },
    .xDeviceCharacteristics = [](sqlite3_file *file) { return methods(file)->xDeviceCharacteristics(real(file)); },
    .xShmMap = [](sqlite3_file *file, int region, int size, int extend, void volatile **mapped) -> int {
        if (int rc = counted(SQLITE_IOERR_SHMMAP)) {
            *mapped = nullptr;
            return rc;
        }
        return methods(file)->xShmMap(real(file), region, size, extend, mapped);
    },
    .xShmLock = [](sqlite3_file *file, int offset, int count,
                   int flags) { return methods(file)->xShmLock(real(file), offset, count, flags); },
    .xShmBarrier = [](sqlite3_file *file) { methods(file)->xShmBarrier(real(file)); },
    .xShmUnmap = [](sqlite3_file *file, int remove) { return methods(file)->xShmUnmap(real(file), remove); },
    .xFetch = [](sqlite3_file *file, sqlite3_int64 offset, int amount,
                 void **page) { return methods(file)->xFetch(real(file), offset, amount, page); },
    .xUnfetch = [](sqlite3_file *file, sqlite3_int64 offset,
                   void *page) { return methods(file)->xUnfetch(real(file), offset, page); },
};

sqlite3_vfs *default_vfs = nullptr;
sqlite3_vfs fault_vfs;

/* Makes the test VFS the default of the SQLite that the client links: the
 * test calls SQLite through the same library as the client, so this is
 * the copy that the client uses (the first run without fault checks that
 * its calls were counted). Its methods besides the open are the default
 * VFS's, which the copy of its settings serves as it serves them. */
void register_fault_vfs()
{
    default_vfs = sqlite3_vfs_find(nullptr);
    fault_vfs = *default_vfs;
    fault_vfs.pNext = nullptr;
    fault_vfs.zName = "orvo-faults";
    fault_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + default_vfs->szOsFile;
    fault_vfs.xOpen = [](sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *out_flags) {
        auto *fault_file = reinterpret_cast<FaultFile *>(file);
        fault_file->real = reinterpret_cast<sqlite3_file *>(fault_file + 1);
        if (int rc = counted(SQLITE_CANTOPEN)) {
            fault_file->base.pMethods = nullptr;
            return rc;
        }
        const int rc = default_vfs->xOpen(default_vfs, name, fault_file->real, flags, out_flags);
        // SQLite closes what has methods, even when the open failed.
        fault_file->base.pMethods = fault_file->real->pMethods ? &kFaultMethods : nullptr;
        return rc;
    };
    ASSERT_EQ(sqlite3_vfs_register(&fault_vfs, 1), SQLITE_OK);
}

/* An operation, which appends what it read and returns its first failure. */
using Operation = uint32_t (*)(std::string *read);

/* Binds at kRoot, runs body in the session and unbinds. */
template <class Body>
uint32_t in_session(Body body)
{
    orvo_handle *handle = nullptr;
    if (uint32_t status = _orvo_bind(&handle, kRoot, 0))
        return status;
    const uint32_t status = body(handle);
    const uint32_t unbound = _orvo_unbind(handle);
    return status ? status : unbound;
}

uint32_t get_item(orvo_handle *handle, const std::string &path, std::string *read)
{
    uint32_t type = 0;
    uint32_t length = 0;
    void *data = nullptr;
    if (uint32_t status = orvo_item_get(handle, path.c_str(), &type, &data, &length, 0))
        return status;
    *read += path + " " + std::to_string(type) + " " + std::string(static_cast<char *>(data), length) + "\n";
    std::free(data);
    return 0;
}

uint32_t list_keys(orvo_handle *handle, const char *path, std::string *read, std::vector<std::string> *keys = nullptr)
{
    struct orvo_list *list = nullptr;
    uint32_t count = 0;
    if (uint32_t status = orvo_list(handle, path, "", &count, &list, 0))
        return status;
    const char *key = nullptr;
    uint32_t status = 0;
    while ((status = orvo_list_next(list, &key, nullptr, nullptr)) == 0) {
        *read += std::string(key) + "\n";
        if (keys)
            keys->emplace_back(key);
    }
    orvo_list_free(list);
    return status == ORVO_E_END ? 0 : status;
}

/* chunk 0 reads the whole list at once. */
uint32_t list_rows(orvo_handle *handle, const char *path, uint32_t chunk, std::string *read)
{
    struct orvo_datalist *list = nullptr;
    uint32_t count = 0;
    uint32_t status = chunk ? orvo_chunk_datalist(handle, path, "", chunk, &list, 0)
                            : orvo_datalist(handle, path, "", &count, &list, 0);
    if (status)
        return status;
    const char *name = nullptr;
    uint32_t type = 0;
    const void *data = nullptr;
    uint32_t length = 0;
    while ((status = orvo_datalist_next(list, &name, &type, &data, &length, nullptr)) == 0)
        *read += std::string(name) + " " + std::to_string(type) + " " +
                 std::string(static_cast<const char *>(data), length) + "\n";
    const uint32_t freed = orvo_datalist_free(list);
    return status == ORVO_E_END ? freed : status;
}

/* One transaction: on a store that may be created, or one that exists. */
template <class Changes>
uint32_t write_txn(bool create, Changes changes)
{
    orvo_txn *txn = nullptr;
    if (uint32_t status = create ? orvo_txn_begin(&txn) : orvo_txn_begin_existing(&txn))
        return status;
    if (uint32_t status = changes(txn)) {
        orvo_txn_abort(txn);
        return status;
    }
    return orvo_txn_commit(txn);
}

uint32_t put(orvo_txn *txn, const char *path, std::string_view data)
{
    return orvo_txn_put(txn, path, ORVO_ITEM_TYPE_BAG, data.data(), static_cast<uint32_t>(data.size()));
}

/* What an operation does to the store. A first write meets no store; the
 * others meet the store that the fixture fills. */
enum class Kind { first_write, write, read };

/* Every item and list below prefix, one a line, into *read: what a scan
 * saw, to compare with the store's state. */
uint32_t scan_into(const char *prefix, std::string *read)
{
    return orvo_scan(
        prefix,
        [](void *ctx, const char *path, const uint32_t *, uint32_t, uint32_t type, const void *data, uint32_t length) {
            *static_cast<std::string *>(ctx) += std::string(path) + " " + std::to_string(type) + " " +
                                                std::string(static_cast<const char *>(data), length) + "\n";
            return 0u;
        },
        [](void *ctx, const char *path, const uint32_t *, uint32_t) {
            *static_cast<std::string *>(ctx) += std::string(path) + "\n";
            return 0u;
        },
        read);
}

struct Case {
    const char *name;
    Kind kind;
    Operation operation;
};

/* A failure names the case. */
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

const Case kCases[] = {
    {"FirstWriteCreatingTheStore", Kind::first_write,
     [](std::string *) {
         return write_txn(true, [](orvo_txn *txn) {
             uint32_t status = put(txn, "/r/a/x", "new");
             if (status == 0)
                 status = put(txn, "/r/b/y", "new");
             return status ? status : orvo_txn_declare_list(txn, "/r/l/");
         });
     }},
    {"WriteToAnExistingStore", Kind::write,
     [](std::string *) {
         return write_txn(true, [](orvo_txn *txn) {
             uint32_t status = put(txn, "/r/a/x", "replaced");
             return status ? status : put(txn, "/r/a/w", "added");
         });
     }},
    {"DeclareAList", Kind::write,
     [](std::string *) {
         return write_txn(false, [](orvo_txn *txn) { return orvo_txn_declare_list(txn, "/r/declared/"); });
     }},
    {"RemoveASubtree", Kind::write,
     [](std::string *) {
         return write_txn(false, [](orvo_txn *txn) { return orvo_txn_remove(txn, "/r/a/", nullptr); });
     }},
    {"HoldTheStore", Kind::read, [](std::string *) { return orvo_store_hold(); }},
    {"BindAndUnbind", Kind::read, [](std::string *) { return in_session([](orvo_handle *) { return 0u; }); }},
    {"ItemGet", Kind::read,
     [](std::string *read) { return in_session([&](orvo_handle *handle) { return get_item(handle, "a/z", read); }); }},
    {"KeyList", Kind::read,
     [](std::string *read) { return in_session([&](orvo_handle *handle) { return list_keys(handle, "", read); }); }},
    {"DataList", Kind::read,
     [](std::string *read) {
         return in_session([&](orvo_handle *handle) { return list_rows(handle, "a/", 0, read); });
     }},
    {"ChunkedDataList", Kind::read,
     [](std::string *read) {
         return in_session([&](orvo_handle *handle) { return list_rows(handle, "big/", 16, read); });
     }},
    {"ChunkedNumericDataList", Kind::read,
     [](std::string *read) {
         return in_session([&](orvo_handle *handle) { return list_rows(handle, "n__list_u/", 8, read); });
     }},
    // A show's walk: a key list, then a get of each key's item, which the
    // session answers from the rows that it holds around them.
    {"KeyListThenGetEachItem", Kind::read,
     [](std::string *read) {
         return in_session([&](orvo_handle *handle) {
             std::vector<std::string> keys;
             uint32_t status = list_keys(handle, "a/", read, &keys);
             for (std::size_t at = 0; status == 0 && at < keys.size(); ++at)
                 status = get_item(handle, "a/" + keys[at], read);
             return status;
         });
     }},
    {"Scan", Kind::read, [](std::string *read) { return scan_into("/r/", read); }},
};

/* What a run of an operation gave. */
struct Outcome {
    int exit = -1; // of the child: its exit status, 128 + a signal that ended it
    uint32_t status = 0;
    long calls = 0;
    long writes = 0;
    int injected = SQLITE_OK;
    std::string read;
};

const char *const kStoreFiles[] = {"orvo.db", "orvo.db-wal", "orvo.db-shm"};

class StorageFaultTest : public StoreTest, public ::testing::WithParamInterface<Case> {
protected:
    static void SetUpTestSuite() { register_fault_vfs(); }

    void SetUp() override
    {
        StoreTest::SetUp();
        if (GetParam().kind != Kind::first_write) {
            ASSERT_NO_FATAL_FAILURE(fill());
        }
        for (const char *name : kStoreFiles)
            if (fs::exists(folder() / name))
                saved_[name] = test_files::read_file(folder() / name);
        before_ = held_state();
        restore();
    }

    fs::path folder() const { return fs::path(store_).parent_path(); }

    /* Items in every kind of list, a declared list without keys, and a last
     * commit that stays in the WAL because a reader held its snapshot
     * while it was made: readers meet the WAL index and its frames. The
     * lists big/ and n__list_u/ span several pages of the store file, so
     * that a walk reads pages as it goes (a chunk's reload among them). */
    void fill()
    {
        std::vector<Item> items = {{"/r/a/x", "ax"}, {"/r/a/y", "ay"}, {"/r/b/c/d", "bcd"}};
        for (int i = 0; i < 60; ++i)
            items.push_back({"/r/big/k" + std::to_string(100 + i), std::string(200, static_cast<char>('a' + i % 26))});
        for (const char *key : {"0", "00", "007", "z"})
            items.push_back({std::string("/r/n__list_u/") + key, std::string(100, key[0])});
        for (int i = 1; i <= 30; ++i)
            items.push_back({"/r/n__list_u/" + std::to_string(i), std::string(100, static_cast<char>('0' + i % 10))});
        ASSERT_NO_FATAL_FAILURE(write(items, {"/r/empty/"}));
        orvo_handle *reader = bind();
        ASSERT_NO_FATAL_FAILURE(write({{"/r/a/x", "ax2"}, {"/r/a/z", "az"}, {"/r/b/e", "be"}}));
        EXPECT_EQ(_orvo_unbind(reader), 0u);
        ASSERT_GT(fs::file_size(store_ + "-wal"), 0u);
    }

    /* Puts the store's files back as the operation found them. */
    void restore() const
    {
        for (const char *name : kStoreFiles)
            fs::remove(folder() / name);
        for (const auto &[name, bytes] : saved_)
            std::ofstream(folder() / name, std::ios::binary) << bytes;
    }

    /* Runs the operation in a child with the fault at call `at`. */
    static Outcome run(Operation operation, Fault fault, long at)
    {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0)
            return {};
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipe_fds[0]);
            injection = {fault, at, 0, 0};
            std::string read;
            const uint32_t status = operation(&read);
            const Injection counts = injection;
            injection.at = 0;
            const std::string report = std::to_string(status) + " " + std::to_string(counts.calls) + " " +
                                       std::to_string(counts.writes) + " " + std::to_string(counts.injected) + "\n" +
                                       read;
            const bool sent = write_all(pipe_fds[1], report);
            // _exit: a leak check at the end of each of hundreds of
            // children would take minutes under the sanitizers; the
            // address checks still end a child that breaks them.
            _exit(sent ? 0 : 1);
        }
        close(pipe_fds[1]);
        std::string report;
        char buffer[4096];
        for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
            report.append(buffer, static_cast<std::size_t>(got));
        close(pipe_fds[0]);
        Outcome outcome;
        int wait_status = 0;
        if (pid < 0 || waitpid(pid, &wait_status, 0) != pid)
            return outcome;
        outcome.exit = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
        std::istringstream parts(report);
        parts >> outcome.status >> outcome.calls >> outcome.writes >> outcome.injected;
        parts.ignore(1);
        outcome.read.assign(std::istreambuf_iterator<char>(parts), {});
        return outcome;
    }

    static bool write_all(int fd, const std::string &text)
    {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
            if (wrote <= 0)
                return false;
            done += static_cast<std::size_t>(wrote);
        }
        return true;
    }

    /* The items and declared lists that the store holds, as a reader sees
     * them: none when there is no store. Checks on the way that the folder
     * holds nothing but the store's files (no store: nothing at all), that
     * the store is sound, and that a writer can take it. */
    std::string held_state() const
    {
        std::string state;
        const uint32_t status = scan_into("/", &state);
        for (const fs::directory_entry &entry : fs::directory_iterator(folder()))
            EXPECT_TRUE(std::any_of(std::begin(kStoreFiles), std::end(kStoreFiles),
                                    [&](const char *name) { return entry.path().filename() == name; }))
                << "left behind: " << entry.path();
        if (status == ORVO_E_STORE_MISSING) {
            EXPECT_TRUE(fs::is_empty(folder())) << "a store's -wal or -shm without the store";
            return state;
        }
        EXPECT_EQ(status, 0u) << std::hex << status;
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(store_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *check = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_step(check), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)), "ok");
        sqlite3_finalize(check);
        sqlite3_close(db);
        orvo_txn *txn = nullptr;
        EXPECT_EQ(orvo_txn_begin_existing(&txn), 0u);
        orvo_txn_abort(txn);
        return state;
    }

    std::map<std::string, std::string> saved_;
    std::string before_;
};

TEST_P(StorageFaultTest, EachIoCallFailedInTurnEndsClearlyAndLeavesTheLastCommittedState)
{
    const Operation operation = GetParam().operation;
    const Outcome clean = run(operation, Fault::io_error, 0);
    ASSERT_EQ(clean.exit, 0);
    ASSERT_EQ(clean.status, 0u) << std::hex << clean.status;
    ASSERT_GT(clean.calls, 0) << "the client's SQLite calls go through the test VFS";
    const std::string after = held_state();
    if (GetParam().kind == Kind::read) {
        EXPECT_EQ(clean.writes, 0) << "a reader writes nothing";
        EXPECT_EQ(after, before_);
    } else {
        EXPECT_NE(after, before_);
    }
    std::map<uint32_t, long> statuses;
    for (const Fault fault : {Fault::io_error, Fault::disk_full}) {
        const long count = fault == Fault::io_error ? clean.calls : clean.writes;
        for (long at = 1; at <= count; ++at) {
            SCOPED_TRACE((fault == Fault::io_error ? "I/O error at call " : "disk full from write ") +
                         std::to_string(at));
            restore();
            const Outcome got = run(operation, fault, at);
            ASSERT_EQ(got.exit, 0);
            ++statuses[got.status];
            const std::string now = held_state();
            if (got.status == 0) {
                EXPECT_EQ(got.read, clean.read);
                EXPECT_EQ(now, after);
            } else {
                EXPECT_EQ(got.status, status_for(got.injected))
                    << std::hex << got.status << " for " << std::dec << got.injected;
                EXPECT_TRUE(now == before_ || now == after) << now;
            }
        }
    }
    std::printf("%s: %ld I/O calls, %ld writes;", GetParam().name, clean.calls, clean.writes);
    for (const auto &[status, runs] : statuses)
        std::printf(" status 0x%x: %ld runs;", status, runs);
    std::printf("\n");
}

INSTANTIATE_TEST_SUITE_P(Operations, StorageFaultTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &c) { return c.param.name; });

} // namespace
