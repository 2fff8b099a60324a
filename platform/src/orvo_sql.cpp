/*
 * orvo_sql.cpp - the store plumbing that the reader, the writer and the scan
 * share: checking the store's files and stamp, opening a read snapshot, the
 * causes of failures, statements and range walks.
 *
 * A link in place of the store, -wal or -shm is refused: SQLite would write
 * the -shm (and a writer everything) through it. A link to the store's
 * folder is how a store is put on another disk. Between the check and
 * SQLite's own open the files could still be swapped by whoever can write
 * the folder; the folder is therefore the store owner's alone.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "orvo_internal.h"
#include "regular_file.h"

namespace orvo {

namespace {

constexpr std::size_t kHeaderSize = 100;
constexpr char kSqliteMagic[16] = "SQLite format 3";
// Reader waits for a writer's commit; longer is a stuck store.
constexpr int kReaderBusyMs = 2000;

uint32_t big_endian32(const unsigned char *bytes)
{
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

/* Opens file as a regular file for the access asked, and gives what fstat
 * tells of it; *fd is -1 when it does not exist and missing_ok. */
uint32_t open_regular(const std::string &file, Access access, bool missing_ok, Fd *fd, struct stat *info)
{
    const int mode = access == Access::write ? O_RDWR : O_RDONLY;
    fd->fd = regular_file::open(file.c_str(), mode, 0, info);
    if (fd->fd == regular_file::kNotRegular)
        return ORVO_E_STORE_TYPE;
    if (fd->fd < 0)
        return missing_ok && errno == ENOENT ? 0 : errno_status(errno);
    return 0;
}

uint32_t check_stamp(int fd)
{
    unsigned char header[kHeaderSize];
    std::size_t total = 0;
    while (total < sizeof header) {
        ssize_t got = pread(fd, header + total, sizeof header - total, static_cast<off_t>(total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ORVO_E_STORE_IO;
        if (got == 0)
            return ORVO_E_NOT_A_STORE;
        total += static_cast<std::size_t>(got);
    }
    if (std::memcmp(header, kSqliteMagic, sizeof kSqliteMagic) != 0 || big_endian32(header + 68) != kApplicationId)
        return ORVO_E_NOT_A_STORE;
    uint32_t version = big_endian32(header + 60);
    if (version > kFormatVersion)
        return ORVO_E_STORE_NEWER;
    if (version == 0)
        return ORVO_E_NOT_A_STORE;
    return version < kFormatVersion ? ORVO_E_STORE_OLDER : 0;
}

/* A reader process lives for one request and holds few pages, a walk's
 * included (kWalkSettings): SQLite's up-front allocations (the page
 * cache's bulk block and each connection's lookaside slots, which it links
 * through every page of them) would cost more page faults than the rest of
 * the request. Settable only before SQLite starts, so a process whose
 * first connection writes keeps them. */
void configure_for_short_reads()
{
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
        return true;
    }();
    (void)configured;
}

/* SQLite's tally of the memory it holds, which nothing here reads, costs a
 * lock and a count at every allocation: about nine for each row a load
 * writes. Off before SQLite starts in any process, reader or writer. */
void configure_without_tally()
{
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
}

} // namespace

uint32_t errno_status(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR: return ORVO_E_STORE_MISSING;
    case EACCES:
    case EPERM:
    case EROFS: return ORVO_E_STORE_ACCESS;
    case ELOOP:
    case EISDIR:
    case ENXIO: return ORVO_E_STORE_TYPE;
    case ENOSPC:
    case EDQUOT: return ORVO_E_NO_SPACE;
    case ENOMEM: return ORVO_E_NO_MEMORY;
    default: return ORVO_E_STORE_OPEN;
    }
}

uint32_t sql_status(sqlite3 *db, int rc)
{
    const int error = db ? sqlite3_system_errno(db) : 0;
    switch (rc & 0xff) {
    case SQLITE_NOMEM: return ORVO_E_NO_MEMORY;
    case SQLITE_FULL: return ORVO_E_NO_SPACE;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ORVO_E_STORE_BUSY;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return ORVO_E_NOT_A_STORE;
    case SQLITE_PERM:
    case SQLITE_READONLY: return ORVO_E_STORE_ACCESS;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
        if (error == ENOSPC || error == EDQUOT)
            return ORVO_E_NO_SPACE;
        if (error == EACCES || error == EPERM)
            return ORVO_E_STORE_ACCESS;
        return (rc & 0xff) == SQLITE_CANTOPEN ? ORVO_E_STORE_OPEN : ORVO_E_STORE_IO;
    default: return ORVO_E_STORE_IO;
    }
}

namespace {

/* How many uses each store file of this process has. */
struct FilesInUse {
    std::mutex lock;
    std::map<std::pair<dev_t, ino_t>, std::size_t> uses;
};

FilesInUse &files_in_use()
{
    static FilesInUse files;
    return files;
}

bool in_use(const struct stat &info)
{
    FilesInUse &files = files_in_use();
    std::lock_guard<std::mutex> hold(files.lock);
    return files.uses.count({info.st_dev, info.st_ino}) != 0;
}

/* Whether this process uses any store file: most never use a second. */
bool any_in_use()
{
    FilesInUse &files = files_in_use();
    std::lock_guard<std::mutex> hold(files.lock);
    return !files.uses.empty();
}

/* The check of a file in use, which opens nothing. */
uint32_t look_at_regular(const std::string &file, bool missing_ok)
{
    struct stat info;
    if (lstat(file.c_str(), &info) != 0)
        return missing_ok && errno == ENOENT ? 0 : errno_status(errno);
    return S_ISREG(info.st_mode) ? 0 : ORVO_E_STORE_TYPE;
}

} // namespace

StoreUse &StoreUse::operator=(StoreUse &&other) noexcept
{
    if (this != &other) {
        end();
        id_ = std::exchange(other.id_, std::nullopt);
    }
    return *this;
}

bool StoreUse::names(const std::string &file) const
{
    struct stat info;
    return id_ && lstat(file.c_str(), &info) == 0 && info.st_dev == id_->first && info.st_ino == id_->second;
}

void StoreUse::begin(dev_t device, ino_t inode)
{
    end();
    FilesInUse &files = files_in_use();
    std::lock_guard<std::mutex> hold(files.lock);
    ++files.uses[{device, inode}];
    id_.emplace(device, inode);
}

void StoreUse::end()
{
    if (!id_)
        return;
    FilesInUse &files = files_in_use();
    std::lock_guard<std::mutex> hold(files.lock);
    if (auto it = files.uses.find(*id_); it != files.uses.end() && --it->second == 0)
        files.uses.erase(it);
    id_.reset();
}

uint32_t check_store(const std::string &file, Access access, StoreUse *use)
{
    struct stat info;
    if (any_in_use() && lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && in_use(info)) {
        for (const char *suffix : {"-wal", "-shm"})
            if (uint32_t status = look_at_regular(file + suffix, true))
                return status;
        use->begin(info.st_dev, info.st_ino);
        return 0;
    }
    Fd store{-1};
    if (uint32_t status = open_regular(file, access, false, &store, &info))
        return status;
    if (uint32_t status = check_stamp(store.fd))
        return status;
    for (const char *suffix : {"-wal", "-shm"}) {
        Fd companion{-1};
        struct stat companion_info;
        if (uint32_t status = open_regular(file + suffix, access, true, &companion, &companion_info))
            return status;
    }
    use->begin(info.st_dev, info.st_ino);
    return 0;
}

uint32_t open_reader(Db &db)
{
    const std::string file = orvo_store_file();
    if (uint32_t status = check_store(file, Access::read, db.use()))
        return status;
    configure_for_short_reads();
    if (uint32_t status = open_connection(file, SQLITE_OPEN_READONLY, db))
        return status;
    sqlite3_busy_timeout(db.get(), kReaderBusyMs);
    // A read-only connection cannot checkpoint: at its close it would only
    // ask for the write lock to try.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return 0;
}

uint32_t open_connection(const std::string &file, int flags, Db &db)
{
    configure_without_tally();
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    db.reset(raw);
    if (rc != SQLITE_OK)
        return sql_status(raw, rc);
    sqlite3_extended_result_codes(raw, 1);
    return 0;
}

uint32_t open_snapshot(Db &db, std::string_view near)
{
    if (uint32_t status = open_reader(db))
        return status;
    if (int rc = sqlite3_exec(db.get(), kBeginRead, nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return sql_status(db.get(), rc);
    // The first read fixes the snapshot.
    return probe_schema(db.get(), near);
}

uint32_t probe_schema(sqlite3 *db, std::string_view near)
{
    Stmt probe;
    sqlite3_stmt *stmt = nullptr;
    if (uint32_t status = prepare_once(db, probe, sql_text(Sql::probe), &stmt))
        return schema_status(db, status);
    bind_text(stmt, 1, near);
    const int rc = sqlite3_step(stmt);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? 0 : sql_status(db, rc);
}

uint32_t schema_status(sqlite3 *db, uint32_t status)
{
    return (sqlite3_errcode(db) & 0xff) == SQLITE_ERROR ? ORVO_E_NOT_A_STORE : status;
}

uint32_t prepare_once(sqlite3 *db, Stmt &slot, const char *sql, sqlite3_stmt **out)
{
    if (!slot) {
        sqlite3_stmt *stmt = nullptr;
        int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return sql_status(db, rc);
        }
        slot.reset(stmt);
    }
    *out = slot.get();
    return 0;
}

void bind_text(sqlite3_stmt *stmt, int index, std::string_view text)
{
    sqlite3_bind_text(stmt, index, text.empty() ? "" : text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

RangeCursor::RangeCursor(sqlite3_stmt *stmt, std::optional<std::string> end) : stmt_(stmt), end_(std::move(end))
{
    end_in_statement_ = end_ && sqlite3_bind_parameter_count(stmt_) >= 2;
    if (end_in_statement_)
        bind_text(stmt_, 2, *end_);
}

RangeCursor::~RangeCursor()
{
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

uint32_t RangeCursor::seek(std::string lowest)
{
    lowest_ = std::move(lowest);
    sqlite3_reset(stmt_);
    bind_text(stmt_, 1, lowest_);
    return step();
}

uint32_t RangeCursor::next()
{
    return step();
}

uint32_t RangeCursor::step()
{
    int rc = sqlite3_step(stmt_);
    valid_ = rc == SQLITE_ROW;
    if (valid_) {
        // Read as a blob: the text needs no terminating copy. Its bytes and
        // length come from the one column value, which a connection of one
        // thread (no mutex) may read without the per-call checks.
        sqlite3_value *column = sqlite3_column_value(stmt_, 0);
        const auto *text = static_cast<const char *>(sqlite3_value_blob(column));
        path_ = {text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(column))};
        if (end_ && !end_in_statement_ && path_ >= *end_)
            valid_ = false;
    }
    if (!valid_)
        path_ = {};
    if (rc == SQLITE_ROW || rc == SQLITE_DONE)
        return 0;
    return sql_status(sqlite3_db_handle(stmt_), rc);
}

uint32_t RangeCursor::type() const
{
    return static_cast<uint32_t>(sqlite3_column_int64(stmt_, 1));
}

const void *RangeCursor::data(uint32_t *length) const
{
    static const unsigned char empty = 0;
    sqlite3_value *column = sqlite3_column_value(stmt_, 2);
    const void *blob = sqlite3_value_blob(column);
    *length = static_cast<uint32_t>(sqlite3_value_bytes(column));
    return blob ? blob : &empty;
}

uint32_t RangeCursor::joins(Joins *out) const
{
    sqlite3_value *column = sqlite3_column_value(stmt_, sqlite3_column_count(stmt_) - 1);
    if (sqlite3_value_type(column) == SQLITE_NULL) {
        *out = Joins();
        return 0;
    }
    const void *bytes = sqlite3_value_blob(column);
    const auto size = static_cast<std::size_t>(sqlite3_value_bytes(column));
    return Joins::read(path_, bytes, size, out) == 0 ? 0 : ORVO_E_NOT_A_STORE;
}

} // namespace orvo
