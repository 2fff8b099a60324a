/*
 * orvo_writer.cpp - the write side of the store for the tools: creating a
 * store, one IMMEDIATE transaction per writer, and the scan that dumps a
 * prefix from one snapshot.
 *
 * A new store is built whole under a temporary name in its folder (mode
 * 0640, stamped, schema, WAL mode) and then linked to its name, which never
 * replaces anything that stands there: a store is either absent or
 * complete, and nothing is created through a link. The folder is never
 * created. The store keeps a persistent WAL, so that its -wal and -shm files
 * stay beside it and readers never need to create them; SQLite gives them
 * the store's mode.
 *
 * Every transaction ends, committed or not, with a truncating checkpoint:
 * the WAL of even the largest load is given back at once, so a store never
 * needs twice its size for long, and a write that ran out of space leaves
 * no WAL behind that would keep the disk full.
 *
 * The process that owns the store holds one idle connection to it for its
 * lifetime (orvo_store_hold). The first connection to a store that no one
 * holds open has to rebuild the WAL's shared index; with one held, every
 * show's connection finds the index built and only maps it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "orvo_internal.h"

namespace orvo {
namespace {

enum Change : std::size_t {
    kPut,
    kDeclare,
    kRemoveItem,
    kRemoveItems,
    kRemoveLists,
    kChangeCount,
};

constexpr const char *kChanges[kChangeCount] = {
    "INSERT OR REPLACE INTO items(path, type, data) VALUES(?1, ?2, ?3)",
    "INSERT OR IGNORE INTO lists(path) VALUES(?1)",
    "DELETE FROM items WHERE path = ?1",
    "DELETE FROM items WHERE path >= ?1 AND path < ?2",
    "DELETE FROM lists WHERE path >= ?1 AND path < ?2",
};

constexpr mode_t kStoreMode = 0640;
// A load in progress holds the lock for its whole commit.
constexpr int kWriterBusyMs = 10000;

uint32_t exec(sqlite3 *db, const char *sql)
{
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? 0 : sql_status(db, rc);
}

/* The stamp and the schema in one transaction. The file is new, private
 * and linked to its name only when complete, so it needs no journal: a
 * failure leaves only the temporary file, which goes. Each commit syncs
 * the file, so what is linked is on disk. */
std::string stamped_schema()
{
    return "PRAGMA journal_mode=OFF;BEGIN;"
           "PRAGMA application_id=" +
           std::to_string(kApplicationId) + ";PRAGMA user_version=" + std::to_string(kFormatVersion) +
           ";CREATE TABLE items(path TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL,"
           " data BLOB NOT NULL) WITHOUT ROWID;"
           "CREATE TABLE lists(path TEXT PRIMARY KEY NOT NULL) WITHOUT ROWID;"
           "COMMIT;PRAGMA journal_mode=WAL;";
}

/* Builds a store under a temporary name and links it to file; a store that
 * another writer linked there first is as good. */
uint32_t create_store(const std::filesystem::path &file)
{
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    std::string temp = (folder / ("." + file.filename().string() + ".new-XXXXXX")).string();
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno_status(errno);
    struct RemoveTemp {
        const std::string &temp;
        ~RemoveTemp()
        {
            for (const char *suffix : {"", "-journal", "-wal", "-shm"})
                unlink((temp + suffix).c_str());
        }
    } remove_temp{temp};
    const int mode_error = fchmod(fd, kStoreMode) == 0 ? 0 : errno;
    close(fd);
    if (mode_error)
        return errno_status(mode_error);
    uint32_t status = 0;
    {
        sqlite3 *raw = nullptr;
        int rc = sqlite3_open_v2(temp.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        Db db(raw);
        if (rc != SQLITE_OK)
            return sql_status(raw, rc);
        sqlite3_extended_result_codes(raw, 1);
        status = exec(raw, stamped_schema().c_str());
    }
    if (status)
        return status;
    if (link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST)
        return errno_status(errno);
    return 0;
}

/* Gives back the WAL, unless a reader in its snapshot still needs it; then
 * it stays as it is, without waiting for that reader. */
void empty_wal(sqlite3 *db)
{
    sqlite3_busy_timeout(db, 0);
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void roll_back(sqlite3 *db)
{
    if (!sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    empty_wal(db);
}

bool absolute(const char *path)
{
    return path && path[0] == '/';
}

/* Runs a prepared change to its end and leaves it ready for the next. */
uint32_t run(sqlite3_stmt *stmt)
{
    int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return rc == SQLITE_DONE ? 0 : sql_status(sqlite3_db_handle(stmt), rc);
}

} // namespace
} // namespace orvo

using namespace orvo;

struct orvo_txn {
    Db db;
    Stmt stmts[kChangeCount];

    uint32_t change(Change which, sqlite3_stmt **out)
    {
        return prepare_once(db.get(), stmts[which], kChanges[which], out);
    }
};

namespace {

uint32_t begin(orvo_txn **txn, bool create)
{
    if (!txn)
        return ORVO_E_INVALID;
    *txn = nullptr;
    return guarded([&]() -> uint32_t {
        const std::string file = orvo_store_file();
        auto writer = std::make_unique<orvo_txn>();
        uint32_t status = check_store(file, Access::write, writer->db.use());
        if (status == ORVO_E_STORE_MISSING && create) {
            if ((status = create_store(file)) == 0)
                status = check_store(file, Access::write, writer->db.use());
        }
        if (status)
            return status;
        sqlite3 *raw = nullptr;
        int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        writer->db.reset(raw);
        if (rc != SQLITE_OK)
            return sql_status(raw, rc);
        sqlite3_extended_result_codes(raw, 1);
        sqlite3_busy_timeout(raw, kWriterBusyMs);
        int persist = 1;
        sqlite3_file_control(raw, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        // In WAL mode a commit that a power loss takes back leaves the store
        // consistent; syncing only at checkpoints keeps loads quick.
        if (uint32_t failed = exec(raw, "PRAGMA synchronous=NORMAL"))
            return failed;
        if (uint32_t failed = exec(raw, "BEGIN IMMEDIATE"))
            return failed;
        if (uint32_t failed = probe_schema(raw))
            return failed;
        *txn = writer.release();
        return 0;
    });
}

} // namespace

extern "C" {

const char *orvo_store_file(void)
{
    const char *file = std::getenv("ORVO_STORE");
    return file && *file ? file : kDefaultStore;
}

uint32_t orvo_store_hold(void)
{
    return guarded([]() -> uint32_t {
        static Db held;
        if (held)
            return 0;
        Db db;
        if (uint32_t status = open_reader(db))
            return status;
        // One read maps the shared index; the statement ends with the
        // call, so the connection keeps no snapshot that a checkpoint
        // would have to wait for.
        if (uint32_t status = probe_schema(db.get()))
            return status;
        held = std::move(db);
        return 0;
    });
}

uint32_t orvo_txn_begin(orvo_txn **txn)
{
    return begin(txn, true);
}

uint32_t orvo_txn_begin_existing(orvo_txn **txn)
{
    return begin(txn, false);
}

uint32_t orvo_txn_put(orvo_txn *txn, const char *path, uint32_t item_type, const void *data, uint32_t length)
{
    if (!txn || !absolute(path) || (!data && length))
        return ORVO_E_INVALID;
    std::string_view key = path;
    if (key.back() == '/')
        return ORVO_E_INVALID;
    return guarded([&]() -> uint32_t {
        sqlite3_stmt *stmt = nullptr;
        if (uint32_t status = txn->change(kPut, &stmt))
            return status;
        bind_text(stmt, 1, key);
        sqlite3_bind_int64(stmt, 2, item_type);
        // An empty item is an empty blob, not NULL.
        if (length)
            sqlite3_bind_blob64(stmt, 3, data, length, SQLITE_STATIC);
        else
            sqlite3_bind_zeroblob(stmt, 3, 0);
        return run(stmt);
    });
}

uint32_t orvo_txn_declare_list(orvo_txn *txn, const char *path)
{
    if (!txn || !absolute(path))
        return ORVO_E_INVALID;
    return guarded([&]() -> uint32_t {
        std::string dir = path;
        if (dir.back() != '/')
            dir += '/';
        sqlite3_stmt *stmt = nullptr;
        if (uint32_t status = txn->change(kDeclare, &stmt))
            return status;
        bind_text(stmt, 1, dir);
        return run(stmt);
    });
}

uint32_t orvo_txn_remove(orvo_txn *txn, const char *path, uint64_t *removed)
{
    if (!txn || !absolute(path))
        return ORVO_E_INVALID;
    std::string_view key = path;
    return guarded([&]() -> uint32_t {
        sqlite3_stmt *items = nullptr;
        if (uint32_t status = txn->change(key.back() == '/' ? kRemoveItems : kRemoveItem, &items))
            return status;
        bind_text(items, 1, key);
        std::string end;
        if (key.back() == '/') {
            end = *prefix_end(key);
            bind_text(items, 2, end);
        }
        if (uint32_t status = run(items))
            return status;
        if (removed)
            *removed = static_cast<uint64_t>(sqlite3_changes64(txn->db.get()));
        if (key.back() != '/')
            return 0;
        sqlite3_stmt *lists = nullptr;
        if (uint32_t status = txn->change(kRemoveLists, &lists))
            return status;
        bind_text(lists, 1, key);
        bind_text(lists, 2, end);
        return run(lists);
    });
}

uint32_t orvo_txn_commit(orvo_txn *txn)
{
    if (!txn)
        return ORVO_E_INVALID;
    std::unique_ptr<orvo_txn> writer(txn);
    const uint32_t status = exec(writer->db.get(), "COMMIT");
    // A commit that failed (no space) is rolled back whole.
    roll_back(writer->db.get());
    return status;
}

void orvo_txn_abort(orvo_txn *txn)
{
    if (!txn)
        return;
    std::unique_ptr<orvo_txn> writer(txn);
    roll_back(writer->db.get());
}

uint32_t orvo_scan(const char *prefix, orvo_item_visitor on_item, orvo_list_visitor on_list, void *ctx)
{
    if (!prefix)
        return ORVO_E_INVALID;
    return guarded([&]() -> uint32_t {
        Db db;
        if (uint32_t status = open_snapshot(db))
            return status;
        std::optional<std::string> end = prefix_end(prefix);
        Stmt item_slot;
        Stmt list_slot;
        sqlite3_stmt *item_stmt = nullptr;
        sqlite3_stmt *list_stmt = nullptr;
        if (uint32_t status = prepare_once(db.get(), item_slot,
                                           end ? "SELECT path, type, data FROM items WHERE path >= ?1 AND path < ?2 "
                                                 "ORDER BY path"
                                               : "SELECT path, type, data FROM items WHERE path >= ?1 ORDER BY path",
                                           &item_stmt))
            return status;
        if (uint32_t status = prepare_once(db.get(), list_slot,
                                           end ? "SELECT path FROM lists WHERE path >= ?1 AND path < ?2 ORDER BY path"
                                               : "SELECT path FROM lists WHERE path >= ?1 ORDER BY path",
                                           &list_stmt))
            return status;
        RangeCursor items(item_stmt, end);
        RangeCursor lists(list_stmt, end);
        uint32_t status = items.seek(prefix);
        if (status == 0)
            status = lists.seek(prefix);
        while (status == 0 && (items.valid() || lists.valid())) {
            if (items.valid() && (!lists.valid() || items.path() < lists.path())) {
                if (on_item) {
                    std::string path(items.path());
                    uint32_t length = 0;
                    const void *data = items.data(&length);
                    if (uint32_t stop = on_item(ctx, path.c_str(), items.type(), data, length))
                        return stop;
                }
                status = items.next();
            } else {
                if (on_list) {
                    std::string path(lists.path());
                    if (uint32_t stop = on_list(ctx, path.c_str()))
                        return stop;
                }
                status = lists.next();
            }
        }
        return status;
    });
}

} // extern "C"
