/*
 * orvo_internal.h - what the datastore client's sources share: statement
 * and connection handles, ordered range walks over the store, the key order
 * of lists, failpoints, and the hooks that the unit tests use.
 *
 * The tables and their rules are orvo_store.h's. Keys are only ever bound
 * parameters; a prefix is a range [prefix, prefix_end(prefix)), never a
 * pattern.
 */
#ifndef ORVO_INTERNAL_H
#define ORVO_INTERNAL_H

#include <sqlite3.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvo.h"
#include "orvo_store.h"

namespace orvo {

/* The store file when ORVO_STORE is not set: a build setting. */
inline constexpr const char *kDefaultStore = ORVO_DEFAULT_STORE;

struct StmtFinalizer {
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

/* This process's use of one store file, from its check until the
 * connection that it was checked for is closed. While the file is in use,
 * check_store looks at it without opening it: closing any descriptor of a
 * file drops every lock that the process holds on it, and so would take
 * away the locks of the connections that use it (the WAL index's and their
 * snapshots'). */
class StoreUse {
public:
    StoreUse() = default;
    ~StoreUse() { end(); }
    StoreUse(StoreUse &&other) noexcept : id_(std::exchange(other.id_, std::nullopt)) {}
    StoreUse &operator=(StoreUse &&other) noexcept;

    /* Counts the file (device, inode) as in use; ends any earlier use. */
    void begin(dev_t device, ino_t inode);
    /* Whether file names the file in use still: an upgrade renames a new
     * file over it. */
    bool names(const std::string &file) const;

private:
    void end();

    std::optional<std::pair<dev_t, ino_t>> id_;
};

/* A file descriptor, closed with its owner (-1: none). Closing one drops
 * every lock that the process holds on its file (see StoreUse). */
struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
};

struct DbCloser {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};

/* A connection to the store, and the use of the store file that its check
 * began, which ends only after the connection is closed. */
class Db {
public:
    Db() = default;
    explicit Db(sqlite3 *db) : connection_(db) {}

    sqlite3 *get() const { return connection_.get(); }
    explicit operator bool() const { return connection_ != nullptr; }
    void reset(sqlite3 *db) { connection_.reset(db); }
    StoreUse *use() { return &use_; }

private:
    StoreUse use_; // declared first, so destroyed last
    std::unique_ptr<sqlite3, DbCloser> connection_;
};

/* Opens a connection to file with flags (SQLITE_OPEN_READONLY or
 * SQLITE_OPEN_READWRITE), used by one thread only, into db, with extended
 * result codes. Fails with the status that sql_status gives. */
uint32_t open_connection(const std::string &file, int flags, Db &db);

/* The status of a failed SQLite call on db: the cause that the result code
 * or the failed system call names, else STORE_IO. */
uint32_t sql_status(sqlite3 *db, int rc);

/* The cause that a failed system call's errno names, else STORE_OPEN. */
uint32_t errno_status(int error);

/* A new private file beside file, with this mode and owner, filled by
 * fill(name) and then put in place by place(name) (a rename, or a link),
 * each closing every connection and file that it opened; the temporary
 * name (".NAME.new-XXXXXX") is gone afterwards whatever happens. From its
 * creation until then it is locked (an open file description's lock on
 * its first byte, which SQLite never locks): how a store's leftovers are
 * told from one that a killed process left. The first failed step's
 * status; errors of the steps before fill are errno_status's. */
uint32_t build_beside(const std::filesystem::path &file, mode_t mode, std::optional<std::pair<uid_t, gid_t>> owner,
                      const std::function<uint32_t(const std::string &)> &fill,
                      const std::function<uint32_t(const std::string &)> &place);

enum class Access { read, write };

/* Checks the store file, and its -wal and -shm where they exist, before
 * SQLite opens any of them: each a regular file that is no link, opened
 * without blocking (a FIFO answers at once) for the access asked, and the
 * store stamped as an Orvo store of a format this client reads. A database
 * without the stamp is never handed to SQLite, so it stays untouched. A
 * store file that this process already uses was checked when its use
 * began: it is looked at by path only, as a regular file that is no link,
 * and so are its -wal and -shm. On success, *use covers the file. */
uint32_t check_store(const std::string &file, Access access, StoreUse *use);

/* Opens the store read-only, checked as above, with no transaction. */
uint32_t open_reader(Db &db);

/* Opens the store read-only and starts the read snapshot that every later
 * statement on the connection reads, until it is closed; the probe that
 * starts it reads at near (see probe_schema). Never creates. */
uint32_t open_snapshot(Db &db, std::string_view near = {});

/* Reads the schema and the items from the root of their tree down to the
 * first path at or after near: a stamped file without them, or with them
 * damaged, is NOT_A_STORE. A connection that will read below a path probes
 * there, so that the probe reads pages that its own reads need next. */
uint32_t probe_schema(sqlite3 *db, std::string_view near = {});

/* The status of a statement on the store's tables that failed to prepare
 * with status: a stamped file without the table (SQLite's plain error) is
 * NOT_A_STORE; a read of the schema that failed is the error that it is,
 * not a damaged store that someone might then throw away. */
uint32_t schema_status(sqlite3 *db, uint32_t status);

/* Prepares sql into slot unless it is prepared already. */
uint32_t prepare_once(sqlite3 *db, Stmt &slot, const char *sql, sqlite3_stmt **out);

/* The statements of one connection on the store's tables (orvo_store.h),
 * each prepared on its first use. */
class Statements {
public:
    /* Prepares on db unless prepared already; fails as prepare_once does. */
    uint32_t get(sqlite3 *db, Sql which, sqlite3_stmt **out)
    {
        return prepare_once(db, slots_[static_cast<std::size_t>(which)], sql_text(which), out);
    }
    bool prepared(Sql which) const { return slots_[static_cast<std::size_t>(which)] != nullptr; }

private:
    Stmt slots_[static_cast<std::size_t>(Sql::count)];
};

/* Binds text that outlives the statement's run, as text even when empty:
 * an empty view may have no bytes at all, and SQLite binds those as NULL,
 * which no path equals or follows. */
void bind_text(sqlite3_stmt *stmt, int index, std::string_view text);

/* The positions of keys, given in byte order, in the order of a numeric
 * list: keys that are decimal numbers (a final "/" aside) first, by value,
 * then the others; ties in byte order. */
std::vector<std::size_t> numeric_order(const std::vector<std::string_view> &keys);

/* Steps through the rows of a statement whose first column is a path, in
 * path order, and whose parameters are ?1, the lowest path (inclusive),
 * and, when it has a second, ?2, the end of the range (exclusive). A
 * statement without ?2 leaves the end to the cursor, which compares each
 * row's path with it: cheaper than the statement comparing its records.
 * seek() moves to a new lower bound, which is how a walk skips a whole
 * subtree in one index descent. */
class RangeCursor {
public:
    RangeCursor(sqlite3_stmt *stmt, std::optional<std::string> end);
    ~RangeCursor();
    RangeCursor(const RangeCursor &) = delete;
    RangeCursor &operator=(const RangeCursor &) = delete;

    uint32_t seek(std::string lowest);
    uint32_t next();
    bool valid() const { return valid_; }
    std::string_view path() const { return path_; }
    uint32_t type() const;
    /* The data column as a pointer that is never null, with its length. */
    const void *data(uint32_t *length) const;
    /* The reading of the row's path, from the statement's last column;
     * NOT_A_STORE when that holds no reading of the path. */
    uint32_t joins(Joins *out) const;

private:
    uint32_t step();

    sqlite3_stmt *stmt_;
    std::string lowest_;
    std::optional<std::string> end_;
    bool end_in_statement_ = false;
    bool valid_ = false;
    std::string_view path_;
};

/* Every API call runs its body through this: no exception leaves the C
 * interface. */
template <class Body>
uint32_t guarded(Body &&body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return ORVO_E_NO_MEMORY;
    } catch (...) {
        return ORVO_E_STORE_IO;
    }
}

enum class Op {
    bind,
    unbind,
    item_get,
    list,
    list_start,
    list_next,
    datalist,
    chunk_datalist,
    datalist_next,
    datalist_free,
};

/* Whether ORVO_FAILPOINTS sets any rule: unread until the first call reads
 * it, so that a process without rules pays one test a call. */
enum class Failpoints : unsigned char { unread, none, some };
extern Failpoints failpoints;
uint32_t failpoint_by_rules(Op op, std::string_view path);

/* The status that ORVO_FAILPOINTS makes op return for a call on path, or 0
 * when no rule fires. Counts the call for every rule that it matches. */
inline uint32_t failpoint(Op op, std::string_view path)
{
    return failpoints == Failpoints::none ? 0 : failpoint_by_rules(op, path);
}

namespace testing {
/* Forgets the parsed rules and their counts: the next call reads
 * ORVO_FAILPOINTS again. */
void reload_failpoints();
/* Parses setting as ORVO_FAILPOINTS: the number of rules taken, with those
 * refused counted in *malformed. Reports nothing and keeps nothing. */
std::size_t parse_failpoints(std::string_view setting, std::size_t *malformed);
/* The most entries that the data list has held in memory at once. */
std::size_t datalist_peak_entries(const struct orvo_datalist *datalist);
/* The most keys a key list has held at once. */
std::size_t list_peak_keys(const struct orvo_list *list);
} // namespace testing

} // namespace orvo

#endif
