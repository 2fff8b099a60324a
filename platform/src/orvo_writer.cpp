/*
 * orvo_writer.cpp - the write side of the store for the tools: creating a
 * store, one IMMEDIATE transaction per writer that keeps every path's
 * reading (orvo_store.h) single, the scan that dumps a prefix from one
 * snapshot, and the upgrade of an older format.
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

constexpr mode_t kStoreMode = 0640;
// A load in progress holds the lock for its whole commit.
constexpr int kWriterBusyMs = 10000;

uint32_t exec(sqlite3 *db, const char *sql)
{
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? 0 : sql_status(db, rc);
}

/* The items and declared lists of the older store `file`, copied into the
 * new private file `temp`, stamped with this format. The older store is
 * held exclusively while it is read, its WAL folded into it first and kept
 * (empty) when it closes: the new store must never meet frames of the old
 * one's WAL under its name. */
uint32_t copy_older(const std::string &file, const std::string &temp)
{
    Db connection;
    if (uint32_t status = open_connection(temp, SQLITE_OPEN_READWRITE, connection))
        return status;
    sqlite3 *db = connection.get();
    {
        Stmt slot;
        sqlite3_stmt *attach = nullptr;
        if (uint32_t status = prepare_once(db, slot, kAttachOlder, &attach))
            return status;
        bind_text(attach, 1, file);
        if (const int rc = sqlite3_step(attach); rc != SQLITE_DONE)
            return sql_status(db, rc);
    }
    int persist = 1;
    sqlite3_file_control(db, "older", SQLITE_FCNTL_PERSIST_WAL, &persist);
    // Exclusive: no other process may read or write the older store while
    // it is copied; one that has it open makes the upgrade STORE_BUSY.
    if (uint32_t status = exec(db, kHoldOlder))
        return status;
    if (const int rc = sqlite3_wal_checkpoint_v2(db, "older", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        rc != SQLITE_OK)
        return sql_status(db, rc);
    return exec(db, copy_format_1_sql().c_str());
}

/* Syncs the folder that holds path, so that a rename in it lasts. */
uint32_t sync_folder(const std::filesystem::path &file)
{
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno_status(errno);
    const int error = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return error ? errno_status(error) : 0;
}

/* A new private file beside file, with this mode and owner, filled by
 * fill(name) and then put in place by place(name); the temporary name is
 * gone afterwards whatever happens. */
template <class Fill, class Place>
uint32_t build_beside(const std::filesystem::path &file, mode_t mode, std::optional<std::pair<uid_t, gid_t>> owner,
                      Fill &&fill, Place &&place)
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
    int error = fchmod(fd, mode) == 0 ? 0 : errno;
    if (!error && owner && fchown(fd, owner->first, owner->second) != 0)
        error = errno;
    close(fd);
    if (error)
        return errno_status(error);
    if (uint32_t status = fill(temp))
        return status;
    return place(temp);
}

/* Builds a store under a temporary name, without a journal (a failure
 * leaves only the temporary file, which goes; each commit syncs the file,
 * so what is linked is on disk), and links it to file; a store that
 * another writer linked there first is as good. */
uint32_t create_store(const std::filesystem::path &file)
{
    return build_beside(
        file, kStoreMode, std::nullopt,
        [](const std::string &temp) -> uint32_t {
            Db db;
            if (uint32_t status = open_connection(temp, SQLITE_OPEN_READWRITE, db))
                return status;
            return exec(db.get(), new_store_sql().c_str());
        },
        [&](const std::string &temp) -> uint32_t {
            if (link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST)
                return errno_status(errno);
            return 0;
        });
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
        sqlite3_exec(db, kRollback, nullptr, nullptr, nullptr);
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
    Statements stmts;
    JoinedSlashes joined; // the store's, with this transaction's changes
    std::string conflict; // the text of the last PATH_CONFLICT

    uint32_t change(Sql which, sqlite3_stmt **out) { return stmts.get(db.get(), which, out); }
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
        if (uint32_t failed = open_connection(file, SQLITE_OPEN_READWRITE, writer->db))
            return failed;
        sqlite3 *raw = writer->db.get();
        sqlite3_busy_timeout(raw, kWriterBusyMs);
        int persist = 1;
        sqlite3_file_control(raw, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        if (uint32_t failed = exec(raw, kWriterSync))
            return failed;
        if (uint32_t failed = exec(raw, kBeginWrite))
            return failed;
        if (uint32_t failed = probe_schema(raw))
            return failed;
        if (uint32_t failed = writer->joined.load(writer->stmts, raw))
            return failed;
        *txn = writer.release();
        return 0;
    });
}

/* Runs the statement `which`, whose one parameter is a path. */
uint32_t change_at(orvo_txn &txn, Sql which, std::string_view path)
{
    sqlite3_stmt *stmt = nullptr;
    if (uint32_t status = txn.change(which, &stmt))
        return status;
    bind_text(stmt, 1, path);
    return run(stmt);
}

/* The first stored path, item or declared list, that begins with prefix;
 * empty when there is none. */
uint32_t stored_below(orvo_txn &txn, std::string_view prefix, std::string *found)
{
    found->clear();
    for (Sql which : {Sql::item_range, Sql::list_range}) {
        sqlite3_stmt *stmt = nullptr;
        if (uint32_t status = txn.change(which, &stmt))
            return status;
        RangeCursor rows(stmt, prefix_end(prefix));
        if (uint32_t status = rows.seek(std::string(prefix)))
            return status;
        if (rows.valid()) {
            found->assign(rows.path());
            return 0;
        }
    }
    return 0;
}

/* Makes path read as the elements that its joined "/" (offsets in
 * `wanted`, ascending) give, when no stored path reads any of its prefixes
 * otherwise: a "/" it separates must not be joined, and one it joins must
 * not already separate a stored path. Else PATH_CONFLICT, with the text
 * that names both. A path without joined "/" on a store without any costs
 * nothing. */
uint32_t settle_reading(orvo_txn &txn, std::string_view path, const std::vector<uint32_t> &wanted)
{
    if (txn.joined.empty() && wanted.empty())
        return 0;
    std::vector<std::string_view> added;
    auto next_wanted = wanted.begin();
    // The leading "/" always separates.
    for (std::size_t slash = path.find('/', 1); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        const bool join = next_wanted != wanted.end() && *next_wanted == slash;
        if (join)
            ++next_wanted;
        const std::string_view prefix = path.substr(0, slash + 1);
        if (join == txn.joined.joined(prefix))
            continue;
        std::string stored;
        if (uint32_t status = stored_below(txn, prefix, &stored))
            return status;
        if (stored.empty() && join) {
            added.push_back(prefix);
            continue;
        }
        txn.conflict = "the path " + elements_text(path, wanted) + " reads the \"/\" that ends " + std::string(prefix) +
                       (join ? " as inside a key" : " as a separator") + ", the stored path " +
                       elements_text(stored, txn.joined.offsets(stored)) + " otherwise";
        return ORVO_E_PATH_CONFLICT;
    }
    for (std::string_view prefix : added) {
        if (uint32_t status = change_at(txn, Sql::join, prefix))
            return status;
        txn.joined.add(prefix);
    }
    return 0;
}

uint32_t put(orvo_txn &txn, std::string_view path, const std::vector<uint32_t> &joined, uint32_t item_type,
             const void *data, uint32_t length)
{
    if (uint32_t status = settle_reading(txn, path, joined))
        return status;
    sqlite3_stmt *stmt = nullptr;
    if (uint32_t status = txn.change(Sql::put, &stmt))
        return status;
    bind_text(stmt, 1, path);
    sqlite3_bind_int64(stmt, 2, item_type);
    // An empty item is an empty blob, not NULL.
    if (length)
        sqlite3_bind_blob64(stmt, 3, data, length, SQLITE_STATIC);
    else
        sqlite3_bind_zeroblob(stmt, 3, 0);
    return run(stmt);
}

uint32_t declare(orvo_txn &txn, std::string_view dir, const std::vector<uint32_t> &joined)
{
    if (uint32_t status = settle_reading(txn, dir, joined))
        return status;
    return change_at(txn, Sql::declare, dir);
}

/* The raw path of elements (with a final "/" for a list) and the offsets
 * of the "/" inside them; false for no elements or a null one. */
bool raw_path(const char *const *elements, uint32_t count, bool list, std::string *path, std::vector<uint32_t> *joined)
{
    if (!elements || count == 0)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!elements[i])
            return false;
        *path += '/';
        for (const char *c = elements[i]; *c; ++c) {
            if (*c == '/')
                joined->push_back(static_cast<uint32_t>(path->size()));
            *path += *c;
        }
    }
    if (list)
        *path += '/';
    return true;
}

/* After a removal of path: the joined prefixes that no stored path holds
 * any more go, so that a later path may separate there. */
uint32_t forget_unused_joins(orvo_txn &txn, std::string_view path, const std::optional<std::string> &end)
{
    if (txn.joined.empty())
        return 0;
    if (path.back() == '/') {
        sqlite3_stmt *stmt = nullptr;
        if (uint32_t status = txn.change(Sql::remove_joins, &stmt))
            return status;
        bind_text(stmt, 1, path);
        bind_text(stmt, 2, *end);
        if (uint32_t status = run(stmt))
            return status;
        txn.joined.forget_below(path);
    }
    for (uint32_t slash : txn.joined.offsets(path)) {
        const std::string_view prefix = path.substr(0, slash + 1);
        std::string stored;
        if (uint32_t status = stored_below(txn, prefix, &stored))
            return status;
        if (!stored.empty())
            continue;
        if (uint32_t status = change_at(txn, Sql::unjoin, prefix))
            return status;
        txn.joined.forget(prefix);
    }
    return 0;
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
    return guarded([&]() -> uint32_t { return put(*txn, key, {}, item_type, data, length); });
}

uint32_t orvo_txn_put_elements(orvo_txn *txn, const char *const *elements, uint32_t count, uint32_t item_type,
                               const void *data, uint32_t length)
{
    if (!txn || (!data && length))
        return ORVO_E_INVALID;
    return guarded([&]() -> uint32_t {
        std::string path;
        std::vector<uint32_t> joined;
        if (!raw_path(elements, count, false, &path, &joined) || path.back() == '/')
            return ORVO_E_INVALID;
        return put(*txn, path, joined, item_type, data, length);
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
        return declare(*txn, dir, {});
    });
}

uint32_t orvo_txn_declare_list_elements(orvo_txn *txn, const char *const *elements, uint32_t count)
{
    if (!txn)
        return ORVO_E_INVALID;
    return guarded([&]() -> uint32_t {
        std::string dir;
        std::vector<uint32_t> joined;
        if (!raw_path(elements, count, true, &dir, &joined))
            return ORVO_E_INVALID;
        return declare(*txn, dir, joined);
    });
}

const char *orvo_txn_conflict(const orvo_txn *txn)
{
    return txn ? txn->conflict.c_str() : "";
}

uint32_t orvo_txn_remove(orvo_txn *txn, const char *path, uint64_t *removed)
{
    if (!txn || !absolute(path))
        return ORVO_E_INVALID;
    std::string_view key = path;
    return guarded([&]() -> uint32_t {
        const bool subtree = key.back() == '/';
        sqlite3_stmt *items = nullptr;
        if (uint32_t status = txn->change(subtree ? Sql::remove_items : Sql::remove_item, &items))
            return status;
        bind_text(items, 1, key);
        std::optional<std::string> end;
        if (subtree) {
            end = prefix_end(key);
            bind_text(items, 2, *end);
        }
        if (uint32_t status = run(items))
            return status;
        if (removed)
            *removed = static_cast<uint64_t>(sqlite3_changes64(txn->db.get()));
        if (subtree) {
            sqlite3_stmt *lists = nullptr;
            if (uint32_t status = txn->change(Sql::remove_lists, &lists))
                return status;
            bind_text(lists, 1, key);
            bind_text(lists, 2, *end);
            if (uint32_t status = run(lists))
                return status;
        }
        return forget_unused_joins(*txn, key, end);
    });
}

uint32_t orvo_txn_commit(orvo_txn *txn)
{
    if (!txn)
        return ORVO_E_INVALID;
    std::unique_ptr<orvo_txn> writer(txn);
    const uint32_t status = exec(writer->db.get(), kCommit);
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
        Statements stmts;
        JoinedSlashes joined;
        if (uint32_t status = joined.load(stmts, db.get()))
            return status;
        sqlite3_stmt *item_stmt = nullptr;
        sqlite3_stmt *list_stmt = nullptr;
        if (uint32_t status = stmts.get(db.get(), Sql::item_range, &item_stmt))
            return status;
        if (uint32_t status = stmts.get(db.get(), Sql::list_range, &list_stmt))
            return status;
        const std::optional<std::string> end = prefix_end(prefix);
        RangeCursor items(item_stmt, end);
        RangeCursor lists(list_stmt, end);
        uint32_t status = items.seek(prefix);
        if (status == 0)
            status = lists.seek(prefix);
        Merged walk(items, &lists);
        while (status == 0 && walk.valid()) {
            const bool item = walk.on_item();
            if (item ? on_item != nullptr : on_list != nullptr) {
                const std::string path(walk.path());
                const std::vector<uint32_t> slashes = joined.offsets(path);
                const auto count = static_cast<uint32_t>(slashes.size());
                uint32_t stop = 0;
                if (item) {
                    uint32_t length = 0;
                    const void *data = items.data(&length);
                    stop = on_item(ctx, path.c_str(), slashes.data(), count, items.type(), data, length);
                } else {
                    stop = on_list(ctx, path.c_str(), slashes.data(), count);
                }
                if (stop)
                    return stop;
            }
            status = walk.next();
        }
        return status;
    });
}

uint32_t orvo_store_upgrade(const char *file, int *upgraded)
{
    if (!file || !*file || !upgraded)
        return ORVO_E_INVALID;
    *upgraded = 0;
    return guarded([&]() -> uint32_t {
        const std::string name = file;
        {
            StoreUse use;
            const uint32_t status = check_store(name, Access::write, &use);
            if (status != ORVO_E_STORE_OLDER)
                return status; // 0: already of this format
        }
        struct stat info;
        if (stat(name.c_str(), &info) != 0)
            return errno_status(errno);
        // Only the owner's uid and gid differ from a new file's when
        // another account runs the upgrade; the mode is set either way.
        std::optional<std::pair<uid_t, gid_t>> owner;
        if (info.st_uid != geteuid() || info.st_gid != getegid())
            owner.emplace(info.st_uid, info.st_gid);
        const uint32_t status = build_beside(
            name, info.st_mode & 07777, owner, [&](const std::string &temp) { return copy_older(name, temp); },
            [&](const std::string &temp) -> uint32_t {
                if (rename(temp.c_str(), name.c_str()) != 0)
                    return errno_status(errno);
                return sync_folder(name);
            });
        *upgraded = status == 0;
        return status;
    });
}

} // extern "C"
