/*
 * orvo_writer.cpp - the write side of the store for the tools: creating a
 * store, one IMMEDIATE transaction per writer that keeps each raw path to
 * one reading (orvo_store.h), the scan that dumps a prefix from one
 * snapshot, and the upgrade of an older format.
 *
 * A new store is built whole by the transaction that finds it missing,
 * under a temporary name in its folder (mode 0640, stamped, schema, the
 * transaction's rows written once, without a journal, then WAL mode), and
 * linked to its name at the commit, which never replaces anything that
 * stands there: a store is either absent or complete, and nothing is
 * created through a link. Should another writer have created the store
 * meanwhile, the rows go into that one. The folder is never
 * created. The store keeps a persistent WAL, so that its -wal and -shm files
 * stay beside it and readers never need to create them; SQLite gives them
 * the store's mode.
 *
 * Every transaction ends, committed or not, with a truncating checkpoint:
 * the WAL of even the largest load is given back at once, so a store never
 * needs twice its size for long, and a write that ran out of space leaves
 * no WAL behind that would keep the disk full. A reader whose snapshot still
 * needs the log makes that checkpoint give up; while the log is short it
 * does at once, and the log is emptied after a later transaction. Readers
 * that overlap without a gap (a capture that outlasts a tick, run back to
 * back) would keep it from ever restarting, so past kWalBoundFrames the
 * checkpoint waits for the readers of older snapshots to finish: the
 * writer's next transaction is delayed, never refused, and no reader loses
 * its snapshot (new readers go on from the store file meanwhile).
 *
 * The process that owns the store holds one idle connection to it for its
 * lifetime (orvo_store_hold). The first connection to a store that no one
 * holds open has to rebuild the WAL's shared index; with one held, every
 * show's connection finds the index built and only maps it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>

#include "orvo_internal.h"
#include "regular_file.h"

namespace orvo {
namespace {

constexpr mode_t kStoreMode = 0640;
// How build_beside names its temporary file ("." NAME ".new-XXXXXX"), and
// the suffixes of the files that SQLite may put beside it.
constexpr const char *kLeftoverMark = ".new-";
constexpr std::string_view kCompanions[] = {"", "-journal", "-wal", "-shm"};
// How often a temporary file is made again when a sweep took it first.
constexpr int kCreateTries = 8;
// A load in progress holds the lock for its whole commit.
constexpr int kWriterBusyMs = 10000;
// The log past which a commit waits for it to be emptied: 16 MiB of the
// store's 4 KiB pages. A tick of te_control at 10,000 tunnels and sessions
// writes about as much, so the log stays under twice that.
constexpr int kWalBoundFrames = 4096;
// How long that checkpoint waits for readers: a whole capture of a large
// router. One that reads longer leaves the log to the next commit.
constexpr int kWalWaitMs = 10000;
// A log that restarts from its beginning, instead of being truncated, is
// cut back to this size at its next commit.
constexpr const char *kWalSizeLimit = "PRAGMA journal_size_limit=16777216";

uint32_t exec(sqlite3 *db, const char *sql)
{
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? 0 : sql_status(db, rc);
}

/* Runs a prepared change to its end and leaves it ready for the next. */
uint32_t run(sqlite3_stmt *stmt)
{
    int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return rc == SQLITE_DONE ? 0 : sql_status(sqlite3_db_handle(stmt), rc);
}

/* The joined prefixes of the attached format 2 store, in path order. */
uint32_t older_prefixes(sqlite3 *db, Statements &stmts, std::set<std::string, std::less<>> *prefixes)
{
    sqlite3_stmt *stmt = nullptr;
    if (uint32_t status = stmts.get(db, Sql::older_joined_range, &stmt))
        return schema_status(db, status);
    RangeCursor rows(stmt, std::nullopt);
    uint32_t status = rows.seek("");
    while (status == 0 && rows.valid()) {
        if (!rows.path().ends_with('/'))
            return ORVO_E_NOT_A_STORE;
        prefixes->emplace_hint(prefixes->end(), rows.path());
        status = rows.next();
    }
    return status;
}

/* Sets the joins of the copied paths (items or lists: `paths` reads the
 * older store's, `set` writes the new one's) below the joined prefixes of
 * a format 2 store: a "/" was joined where the path up to it was one. */
uint32_t set_joins(sqlite3 *db, Statements &stmts, Sql paths, Sql set,
                   const std::set<std::string, std::less<>> &prefixes)
{
    sqlite3_stmt *read = nullptr;
    sqlite3_stmt *write = nullptr;
    if (uint32_t status = stmts.get(db, paths, &read))
        return status;
    if (uint32_t status = stmts.get(db, set, &write))
        return status;
    // Every path that holds a joined prefix begins with the shortest one
    // that it holds: each such prefix's range is read once.
    std::string range;
    for (const std::string &prefix : prefixes) {
        if (!range.empty() && prefix.starts_with(range))
            continue;
        range = prefix;
        RangeCursor rows(read, prefix_end(range));
        uint32_t status = rows.seek(range);
        while (status == 0 && rows.valid()) {
            const std::string_view path = rows.path();
            std::vector<uint32_t> offsets;
            for (std::size_t slash = path.find('/', 1); slash != std::string_view::npos && slash + 1 < path.size();
                 slash = path.find('/', slash + 1))
                if (prefixes.contains(path.substr(0, slash + 1)))
                    offsets.push_back(static_cast<uint32_t>(slash));
            if (!offsets.empty()) {
                const std::string column = joins_column(offsets);
                bind_text(write, 1, path);
                sqlite3_bind_blob64(write, 2, column.data(), column.size(), SQLITE_STATIC);
                if ((status = run(write)) != 0)
                    return status;
            }
            status = rows.next();
        }
        if (status)
            return status;
    }
    return 0;
}

/* Copies the older store of `format` attached to db into its empty new
 * file: items and lists as they are, then, from format 2, the joins that
 * its joined prefixes gave them. */
uint32_t copy_rows(sqlite3 *db, sqlite3_int64 format)
{
    if (uint32_t status = exec(db, copy_older_sql().c_str()))
        return status;
    if (format == 2) {
        Statements stmts;
        std::set<std::string, std::less<>> prefixes;
        uint32_t status = older_prefixes(db, stmts, &prefixes);
        if (status == 0)
            status = set_joins(db, stmts, Sql::older_item_range, Sql::set_item_joins, prefixes);
        if (status == 0)
            status = set_joins(db, stmts, Sql::older_list_range, Sql::set_list_joins, prefixes);
        if (status)
            return status;
    }
    return exec(db, kFinishNew);
}

/* The older store, held alone by the upgrade. A connection to a WAL store
 * holds a shared lock on the store file from its first read until it
 * closes, idle or not, in any process (the lock by which the last one to
 * close knows that it may remove the WAL). The upgrade's connection reads
 * the older store in exclusive locking mode: its first read, the ATTACH,
 * takes the file's exclusive lock at once or fails, and keeps it, with the
 * WAL index in its own memory instead of the -shm, until the connection
 * closes after the new file is in place. So while any connection that has
 * read the store is open the upgrade is STORE_BUSY and has changed nothing,
 * and while it runs every other connection waits for it, or is refused as
 * busy. Nothing weaker shows an idle connection: in WAL mode a reader
 * locks the store file per connection, not per transaction; the -shm's
 * read locks show only connections inside a transaction; a lock file of
 * our own would not be seen by another program's connection.
 *
 * The limit: a connection that opened the store file but has not read it
 * holds no lock and cannot be seen. Should it first read after the rename,
 * it would read the old file with the new one's -wal and -shm. This
 * project's writers check, once their lock is taken, that the file they
 * opened is still the one named (StoreUse::names), and start again if not;
 * its readers do not (a stale one reads wrongly but writes nothing).
 *
 * Of two upgrades at once, one takes the lock and the other is refused; or
 * the other opened the old file before the first renamed the new one over
 * it and takes its lock afterwards, and then finds it no longer named:
 * `named` (from a descriptor held open since before the ATTACH, so that its
 * inode is not reused) must still be what file names once the lock is
 * held, and still of an older format. */
uint32_t hold_older(sqlite3 *db, const std::string &file, const struct stat &named, sqlite3_int64 *format)
{
    sqlite3_busy_timeout(db, 0);
    // Before the ATTACH: a locking mode set for "older" after it would come
    // after its first read.
    if (uint32_t status = exec(db, kHoldAlone))
        return status;
    Stmt slot;
    sqlite3_stmt *attach = nullptr;
    if (uint32_t status = prepare_once(db, slot, kAttachOlder, &attach))
        return status;
    bind_text(attach, 1, file);
    if (const int rc = sqlite3_step(attach); rc != SQLITE_DONE)
        return sql_status(db, rc);
    struct stat now;
    if (lstat(file.c_str(), &now) != 0 || now.st_dev != named.st_dev || now.st_ino != named.st_ino)
        return ORVO_E_STORE_BUSY;
    Stmt version_slot;
    sqlite3_stmt *version = nullptr;
    if (uint32_t status = prepare_once(db, version_slot, kOlderVersion, &version))
        return status;
    if (const int rc = sqlite3_step(version); rc != SQLITE_ROW)
        return sql_status(db, rc);
    *format = sqlite3_column_int64(version, 0);
    sqlite3_reset(version); // a checkpoint waits for no read of its own
    if (*format >= kFormatVersion)
        return ORVO_E_STORE_BUSY; // upgraded by another since it was checked
    // Its WAL goes into it, and stays under its name, empty, when this
    // connection closes: the new store must never meet frames of the old
    // one's WAL, nor find its -wal gone while it uses it.
    int persist = 1;
    sqlite3_file_control(db, "older", SQLITE_FCNTL_PERSIST_WAL, &persist);
    if (const int rc = sqlite3_wal_checkpoint_v2(db, "older", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        rc != SQLITE_OK)
        return sql_status(db, rc);
    return 0;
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

/* Creates a private file named after pattern (its XXXXXX replaced; the
 * name in *temp) and locks its first byte, which SQLite never locks. A
 * sweep of another process (remove_leftovers) may take the file between
 * its creation and its lock, holding it and removing it: then it is made
 * again under a new name. Returns the descriptor, or -1 with *error set. */
int create_locked(const std::string &pattern, std::string *temp, int *error)
{
    for (int tries = 0; tries < kCreateTries; ++tries) {
        *temp = pattern;
        const int fd = mkostemp(temp->data(), O_CLOEXEC);
        if (fd < 0) {
            *error = errno;
            return -1;
        }
        struct flock building {};
        building.l_type = F_WRLCK;
        building.l_whence = SEEK_SET;
        building.l_len = 1;
        struct stat info;
        if (fcntl(fd, F_OFD_SETLK, &building) == 0) {
            if (fstat(fd, &info) == 0 && info.st_nlink > 0)
                return fd;
        } else if (errno != EAGAIN && errno != EACCES) {
            *error = errno;
            unlink(temp->c_str());
            close(fd);
            return -1;
        }
        // The sweep holds it, or has removed it: it goes.
        close(fd);
    }
    *error = EBUSY;
    return -1;
}

/* Whether path is a regular file of one of owners that nothing holds: no
 * process has it locked, in SQLite's way or build_beside's. With remove
 * set, it is then removed while this holds it. */
bool unheld(const std::string &path, uid_t owner, bool remove)
{
    struct stat info;
    const Fd file{regular_file::open(path.c_str(), O_RDWR, 0, &info)};
    if (file.fd < 0 || (info.st_uid != owner && info.st_uid != geteuid()))
        return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET; // length 0: the whole file
    return fcntl(file.fd, F_OFD_SETLK, &probe) == 0 && (!remove || unlink(path.c_str()) == 0);
}

/* The end of a name that build_beside made, after the mark: mkostemp's
 * six letters or digits, then nothing or a companion's suffix. */
bool leftover_tail(std::string_view tail)
{
    if (tail.size() < 6 || !std::all_of(tail.begin(), tail.begin() + 6,
                                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
        return false;
    tail.remove_prefix(6);
    return std::find(std::begin(kCompanions), std::end(kCompanions), tail) != std::end(kCompanions);
}

/* Calls on_file for every file beside `file` that build_beside began and a
 * killed process left: named as it names them, a regular file of the
 * store's owner (or this process's), and held by no one (a live upgrade or
 * store creation holds its own; a companion goes with its temporary file,
 * and stays while that is held). With remove set, each is removed first.
 * A folder that cannot be read has none. */
void leftovers(const std::string &file, uid_t owner, bool remove,
               const std::function<void(const std::string &)> &on_file)
{
    const std::filesystem::path path(file);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const std::string start = "." + path.filename().string() + kLeftoverMark;
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::end(it);
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.starts_with(start) && leftover_tail(std::string_view(name).substr(start.size())))
            names.push_back(std::move(name));
    }
    // A temporary file sorts before its companions.
    std::sort(names.begin(), names.end());
    std::vector<std::string> held;
    for (const std::string &name : names) {
        const std::string base = name.substr(0, start.size() + 6);
        if (std::find(held.begin(), held.end(), base) != held.end())
            continue;
        const std::string leftover = (folder / name).string();
        if (unheld(leftover, owner, remove))
            on_file(leftover);
        else if (name == base)
            held.push_back(base);
    }
}

/* Removes the leftovers beside file: of its owner's, or of this process's
 * while it is missing. */
void remove_leftovers(const std::string &file)
{
    struct stat info;
    leftovers(file, stat(file.c_str(), &info) == 0 ? info.st_uid : geteuid(), true, [](const std::string &) {});
}

/* Gives back the WAL, which holds `frames` frames. A short one stays as it
 * is while a reader in its snapshot still needs it; one past the bound is
 * given back once the readers of older snapshots are done, waiting for them
 * up to kWalWaitMs. */
void empty_wal(sqlite3 *db, int frames)
{
    sqlite3_busy_timeout(db, frames > kWalBoundFrames ? kWalWaitMs : 0);
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

/* Ends the transaction (rolled back unless committed) and gives back the
 * WAL, which the commit, if any, left at `frames` frames. */
void roll_back(sqlite3 *db, int frames)
{
    if (!sqlite3_get_autocommit(db))
        sqlite3_exec(db, kRollback, nullptr, nullptr, nullptr);
    empty_wal(db, frames);
}

/* SQLite's report of a commit: the frames that the WAL holds with it. */
int note_wal_frames(void *frames, sqlite3 *, const char *, int count)
{
    *static_cast<int *>(frames) = count;
    return SQLITE_OK;
}

bool absolute(const char *path)
{
    return path && path[0] == '/';
}

} // namespace

/* A private file under a temporary name beside a store's file, locked as
 * create_locked locks it from its creation until it goes, with its
 * companions, when this ends (by then placed under the store's name, or
 * not). Outside the file's anonymous namespace only because a transaction
 * (orvo_txn) holds one. */
class Beside {
public:
    Beside() = default;
    ~Beside()
    {
        if (fd_ < 0)
            return;
        for (std::string_view suffix : kCompanions)
            unlink((temp_ + std::string(suffix)).c_str());
        // Last: closing a descriptor of a file drops every lock that the
        // process holds on it.
        close(fd_);
    }
    Beside(const Beside &) = delete;
    Beside &operator=(const Beside &) = delete;

    /* Creates it beside file (".NAME.new-XXXXXX"), of mode and owner;
     * errno_status's errors. */
    uint32_t create(const std::filesystem::path &file, mode_t mode, std::optional<std::pair<uid_t, gid_t>> owner)
    {
        const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
        const std::string pattern = (folder / ("." + file.filename().string() + kLeftoverMark + "XXXXXX")).string();
        int error = 0;
        fd_ = create_locked(pattern, &temp_, &error);
        if (fd_ < 0)
            return errno_status(error);
        if (fchmod(fd_, mode) != 0 || (owner && fchown(fd_, owner->first, owner->second) != 0))
            return errno_status(errno);
        return 0;
    }
    const std::string &name() const { return temp_; }

private:
    std::string temp_;
    int fd_ = -1;
};

uint32_t build_beside(const std::filesystem::path &file, mode_t mode, std::optional<std::pair<uid_t, gid_t>> owner,
                      const std::function<uint32_t(const std::string &)> &fill,
                      const std::function<uint32_t(const std::string &)> &place)
{
    Beside temp;
    if (uint32_t status = temp.create(file, mode, owner))
        return status;
    if (uint32_t status = fill(temp.name()))
        return status;
    return place(temp.name());
}
} // namespace orvo

using namespace orvo;

struct orvo_txn {
    // The transaction that creates a missing store builds it here (begin_new):
    // declared first, so that the connection closes before it goes.
    std::unique_ptr<Beside> building;
    std::string file; // the store's name
    Db db;
    Statements stmts;
    std::string conflict; // the text of the last PATH_CONFLICT
    int wal_frames = 0;   // the WAL's length after the commit

    uint32_t change(Sql which, sqlite3_stmt **out) { return stmts.get(db.get(), which, out); }
};

namespace {

// How often a writer starts again on finding, once it holds the store,
// that an upgrade put a new file in place of the one it opened.
constexpr int kWriterTries = 3;
// Tries of an upgrade that finds the store busy (orvo_store_upgrade).
constexpr int kUpgradeTries = 4;

/* Begins the transaction on a store that is missing: in a new store built
 * beside it, stamped, with its schema, without a journal (no other
 * connection sees that file, and every page is written into it once, not
 * into the WAL and again by a checkpoint), which the commit links to the
 * store's name (commit_new). */
uint32_t begin_new(const std::string &file, orvo_txn &writer)
{
    writer.building = std::make_unique<Beside>();
    writer.file = file;
    if (uint32_t status = writer.building->create(file, kStoreMode, std::nullopt))
        return status;
    if (uint32_t status = open_connection(writer.building->name(), SQLITE_OPEN_READWRITE, writer.db))
        return status;
    // Its close, after the link, leaves the store's WAL alone.
    sqlite3_db_config(writer.db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return exec(writer.db.get(), new_store_sql().c_str());
}

/* One try of begin into writer; *moved when the file opened was replaced. */
uint32_t begin_once(const std::string &file, bool create, orvo_txn &writer, bool *moved)
{
    if (uint32_t status = check_store(file, Access::write, writer.db.use())) {
        if (status == ORVO_E_STORE_MISSING && create)
            return begin_new(file, writer);
        return status;
    }
    if (uint32_t failed = open_connection(file, SQLITE_OPEN_READWRITE, writer.db))
        return failed;
    sqlite3 *raw = writer.db.get();
    sqlite3_busy_timeout(raw, kWriterBusyMs);
    // Its close touches neither the store nor its WAL: each transaction
    // ended with its own checkpoint, and a connection to a file that an
    // upgrade replaced would checkpoint the new file's WAL into the old.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    int persist = 1;
    sqlite3_file_control(raw, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    // In place of the automatic checkpoint: each transaction ends with its
    // own (empty_wal).
    sqlite3_wal_hook(raw, note_wal_frames, &writer.wal_frames);
    if (uint32_t failed = exec(raw, kWriterSync))
        return failed;
    if (uint32_t failed = exec(raw, kWalSizeLimit))
        return failed;
    if (uint32_t failed = exec(raw, kBeginWrite))
        return failed;
    // The store is held from here on: an upgrade that had it first may
    // have replaced it while this waited (see hold_older).
    if (!writer.db.use()->names(file)) {
        *moved = true;
        return ORVO_E_STORE_BUSY;
    }
    return probe_schema(raw);
}

uint32_t begin(orvo_txn **txn, bool create)
{
    if (!txn)
        return ORVO_E_INVALID;
    *txn = nullptr;
    return guarded([&]() -> uint32_t {
        const std::string file = orvo_store_file();
        if (create)
            remove_leftovers(file);
        uint32_t status = 0;
        for (int tries = 0; tries < kWriterTries; ++tries) {
            auto writer = std::make_unique<orvo_txn>();
            bool moved = false;
            status = begin_once(file, create, *writer, &moved);
            if (status == 0)
                *txn = writer.release();
            if (!moved)
                break;
        }
        return status;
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

/* Binds joins as parameter index: NULL for none. */
void bind_joins(sqlite3_stmt *stmt, int index, const std::string &column)
{
    if (!column.empty())
        sqlite3_bind_blob64(stmt, index, column.data(), column.size(), SQLITE_STATIC);
}

/* After a write of path with these joins that changed nothing: the stored
 * path of the same raw text reads it otherwise (which, a lookup with
 * `stored`, tells how). PATH_CONFLICT, with the text that names both. */
uint32_t refuse_other_reading(orvo_txn &txn, Sql stored, std::string_view path, const std::vector<uint32_t> &joins)
{
    sqlite3_stmt *stmt = nullptr;
    if (uint32_t status = txn.change(stored, &stmt))
        return status;
    bind_text(stmt, 1, path);
    struct Reset {
        sqlite3_stmt *stmt;
        ~Reset() { sqlite3_reset(stmt); }
    } reset{stmt};
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? ORVO_E_STORE_IO : sql_status(txn.db.get(), rc);
    Joins other;
    if (sqlite3_column_type(stmt, 0) != SQLITE_NULL &&
        Joins::read(path, sqlite3_column_blob(stmt, 0), static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)),
                    &other) != 0)
        return ORVO_E_NOT_A_STORE;
    txn.conflict = "the path " + elements_text(path, joins) + " and the stored path " +
                   elements_text(path, other.offsets()) + " have the same raw path " + std::string(path);
    return ORVO_E_PATH_CONFLICT;
}

/* Writes path with its joins through `which` (put or declare, whose
 * parameters after ?1 bind() gives, and whose upsert changes no row of the
 * same path and other joins); a path stored with other joins is a
 * PATH_CONFLICT. */
template <class Bind>
uint32_t write_path(orvo_txn &txn, Sql which, Sql stored, std::string_view path, const std::vector<uint32_t> &joins,
                    Bind &&bind)
{
    sqlite3_stmt *stmt = nullptr;
    if (uint32_t status = txn.change(which, &stmt))
        return status;
    const std::string column = joins_column(joins);
    bind_text(stmt, 1, path);
    bind(stmt, column);
    if (uint32_t status = run(stmt))
        return status;
    if (sqlite3_changes64(txn.db.get()) != 0)
        return 0;
    return refuse_other_reading(txn, stored, path, joins);
}

uint32_t put(orvo_txn &txn, std::string_view path, const std::vector<uint32_t> &joins, uint32_t item_type,
             const void *data, uint32_t length)
{
    return write_path(txn, Sql::put, Sql::item_joins, path, joins, [&](sqlite3_stmt *stmt, const std::string &column) {
        sqlite3_bind_int64(stmt, 2, item_type);
        // An empty item is an empty blob, not NULL.
        if (length)
            sqlite3_bind_blob64(stmt, 3, data, length, SQLITE_STATIC);
        else
            sqlite3_bind_zeroblob(stmt, 3, 0);
        bind_joins(stmt, 4, column);
    });
}

uint32_t declare(orvo_txn &txn, std::string_view dir, const std::vector<uint32_t> &joins)
{
    return write_path(txn, Sql::declare, Sql::list_joins, dir, joins,
                      [&](sqlite3_stmt *stmt, const std::string &column) { bind_joins(stmt, 2, column); });
}

/* Writes the items and lists of the new store that `built` (a connection
 * to it) holds into the store, which another writer created meanwhile, in
 * a transaction of its own: refused whole as PATH_CONFLICT where the store
 * holds one of their paths read as other elements. */
uint32_t copy_new(sqlite3 *built)
{
    orvo_txn *opened = nullptr;
    if (uint32_t status = begin(&opened, false))
        return status;
    std::unique_ptr<orvo_txn> into(opened);
    Statements stmts;
    uint32_t status = 0;
    for (const Sql range : {Sql::item_range_joins, Sql::list_range}) {
        sqlite3_stmt *stmt = nullptr;
        if ((status = stmts.get(built, range, &stmt)) != 0)
            break;
        RangeCursor rows(stmt, std::nullopt);
        status = rows.seek("");
        while (status == 0 && rows.valid()) {
            Joins joins;
            if ((status = rows.joins(&joins)) != 0)
                break;
            if (range == Sql::list_range) {
                status = declare(*into, rows.path(), joins.offsets());
            } else {
                uint32_t length = 0;
                const void *data = rows.data(&length);
                status = put(*into, rows.path(), joins.offsets(), rows.type(), data, length);
            }
            if (status == 0)
                status = rows.next();
        }
        if (status)
            break;
    }
    if (status) {
        orvo_txn_abort(into.release());
        return status;
    }
    return orvo_txn_commit(into.release());
}

/* Commits a transaction that built a new store (begin_new) and links that
 * to the store's name, making the store's -wal and -shm as a writer leaves
 * them; when another writer created the store meanwhile, copies it there
 * instead (copy_new). */
uint32_t commit_new(orvo_txn &writer)
{
    if (uint32_t status = exec(writer.db.get(), kFinishNew))
        return status;
    if (link(writer.building->name().c_str(), writer.file.c_str()) != 0)
        return errno == EEXIST ? copy_new(writer.db.get()) : errno_status(errno);
    // Linked, the commit stands: what follows is done as well as it can
    // be, and a later writer makes the -wal and -shm as this one would.
    // Closed first: in one process, connections to one file share its WAL
    // index, which for this one is the temporary name's.
    writer.db.reset(nullptr);
    (void)sync_folder(writer.file);
    orvo_txn *companions = nullptr;
    if (begin(&companions, false) == 0)
        (void)orvo_txn_commit(companions);
    return 0;
}

/* The raw path of elements (with a final "/" for a list) and the offsets
 * of the "/" inside them; false for no elements, a null one or an empty
 * one (a path of elements that holds an empty one cannot be written as
 * elements again). */
bool raw_path(const char *const *elements, uint32_t count, bool list, std::string *path, std::vector<uint32_t> *joined)
{
    if (!elements || count == 0)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!elements[i] || !*elements[i])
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

/* Removes the paths in [dir, end) that lie below dir (whose reading
 * separates at the final "/" of dir) from the table that `joined` reads
 * (joined_item_range or joined_list_range): those without joins in one
 * range deletion (`plain`), those with joins one by one (`one`). Counts
 * what went in *removed. */
uint32_t remove_below(orvo_txn &txn, const std::string &dir, const std::string &end, Sql plain, Sql joined, Sql one,
                      uint64_t *removed)
{
    sqlite3_stmt *stmt = nullptr;
    if (uint32_t status = txn.change(plain, &stmt))
        return status;
    bind_text(stmt, 1, dir);
    bind_text(stmt, 2, end);
    if (uint32_t status = run(stmt))
        return status;
    *removed += static_cast<uint64_t>(sqlite3_changes64(txn.db.get()));
    std::vector<std::string> below;
    {
        sqlite3_stmt *read = nullptr;
        if (uint32_t status = txn.change(joined, &read))
            return status;
        RangeCursor rows(read, end);
        uint32_t status = rows.seek(dir);
        while (status == 0 && rows.valid()) {
            Joins joins;
            if ((status = rows.joins(&joins)) != 0)
                return status;
            if (joins.below(dir.size()))
                below.emplace_back(rows.path());
            status = rows.next();
        }
        if (status)
            return status;
    }
    for (const std::string &path : below) {
        if (uint32_t status = change_at(txn, one, path))
            return status;
        *removed += static_cast<uint64_t>(sqlite3_changes64(txn.db.get()));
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
        uint64_t items = 0;
        uint64_t lists = 0;
        if (key.back() != '/') {
            if (uint32_t status = change_at(*txn, Sql::remove_item, key))
                return status;
            items = static_cast<uint64_t>(sqlite3_changes64(txn->db.get()));
        } else {
            const std::string dir(key);
            const std::optional<std::string> end = prefix_end(dir);
            if (uint32_t status =
                    remove_below(*txn, dir, *end, Sql::remove_items, Sql::joined_item_range, Sql::remove_item, &items))
                return status;
            if (uint32_t status =
                    remove_below(*txn, dir, *end, Sql::remove_lists, Sql::joined_list_range, Sql::remove_list, &lists))
                return status;
        }
        if (removed)
            *removed = items + lists;
        return 0;
    });
}

uint32_t orvo_txn_commit(orvo_txn *txn)
{
    if (!txn)
        return ORVO_E_INVALID;
    std::unique_ptr<orvo_txn> writer(txn);
    if (writer->building)
        return guarded([&]() -> uint32_t { return commit_new(*writer); });
    const uint32_t status = exec(writer->db.get(), kCommit);
    // A commit that failed (no space) is rolled back whole.
    roll_back(writer->db.get(), writer->wal_frames);
    return status;
}

void orvo_txn_abort(orvo_txn *txn)
{
    if (!txn)
        return;
    std::unique_ptr<orvo_txn> writer(txn);
    roll_back(writer->db.get(), 0);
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
        sqlite3_stmt *item_stmt = nullptr;
        sqlite3_stmt *list_stmt = nullptr;
        if (uint32_t status = stmts.get(db.get(), Sql::item_range_joins, &item_stmt))
            return status;
        if (uint32_t status = stmts.get(db.get(), Sql::list_range, &list_stmt))
            return status;
        const std::optional<std::string> end = prefix_end(prefix);
        const std::size_t prefix_size = std::strlen(prefix);
        const bool dir = prefix_size != 0 && prefix[prefix_size - 1] == '/';
        RangeCursor items(item_stmt, end);
        RangeCursor lists(list_stmt, end);
        uint32_t status = items.seek(prefix);
        if (status == 0)
            status = lists.seek(prefix);
        Merged walk(items, &lists);
        while (status == 0 && walk.valid()) {
            const bool item = walk.on_item();
            Joins joins;
            if ((status = walk.joins(&joins)) != 0)
                return status;
            // Below a prefix that ends in "/": only the paths that separate there.
            const bool below = !dir || joins.below(prefix_size);
            if (below && (item ? on_item != nullptr : on_list != nullptr)) {
                const std::string path(walk.path());
                const std::vector<uint32_t> slashes = joins.offsets();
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
        // Held open until the upgrade's connection is closed, so that the
        // store's inode stays what hold_older compares.
        struct stat info;
        Fd pinned{regular_file::open(name.c_str(), O_RDONLY, 0, &info)};
        if (pinned.fd == regular_file::kNotRegular)
            return ORVO_E_NOT_A_STORE;
        if (pinned.fd < 0)
            return errno_status(errno);
        remove_leftovers(name);
        // Only the owner's uid and gid differ from a new file's when
        // another account runs the upgrade; the mode is set either way.
        std::optional<std::pair<uid_t, gid_t>> owner;
        if (info.st_uid != geteuid() || info.st_gid != getegid())
            owner.emplace(info.st_uid, info.st_gid);
        Db connection;
        // Two upgrades that start together can each take the shared lock
        // that comes before the exclusive one, and then each be refused the
        // exclusive one: tried again a few milliseconds apart, at random,
        // one of them takes it and the other is refused. A store held by
        // another connection stays held through every try.
        std::minstd_rand pause(
            static_cast<std::uint_fast32_t>(getpid() ^ std::chrono::steady_clock::now().time_since_epoch().count()));
        uint32_t status = ORVO_E_STORE_BUSY;
        for (int tries = 0; status == ORVO_E_STORE_BUSY && tries < kUpgradeTries; ++tries) {
            if (tries > 0)
                usleep(static_cast<useconds_t>(1000 + pause() % 9000));
            status = build_beside(
                name, info.st_mode & 07777, owner,
                [&](const std::string &temp) -> uint32_t {
                    uint32_t failed = open_connection(temp, SQLITE_OPEN_READWRITE, connection);
                    // Closed after the rename, it must leave the -wal, which
                    // is the new store's by then, as it is.
                    if (!failed)
                        sqlite3_db_config(connection.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
                    sqlite3_int64 format = 0;
                    if (!failed)
                        failed = hold_older(connection.get(), name, info, &format);
                    if (!failed)
                        failed = copy_rows(connection.get(), format);
                    if (failed)
                        connection.reset(nullptr);
                    return failed;
                },
                [&](const std::string &temp) -> uint32_t {
                    // Still holding the older store: no one can use it, nor
                    // its -wal and -shm, which the new store takes over.
                    uint32_t failed = rename(temp.c_str(), name.c_str()) == 0 ? 0 : errno_status(errno);
                    connection.reset(nullptr);
                    if (!failed)
                        failed = sync_folder(name);
                    return failed;
                });
        }
        *upgraded = status == 0;
        return status;
    });
}

uint32_t orvo_store_leftovers(const char *file, orvo_file_visitor on_file, void *ctx)
{
    if (!file || !*file || !on_file)
        return ORVO_E_INVALID;
    return guarded([&]() -> uint32_t {
        struct stat info;
        const uid_t owner = stat(file, &info) == 0 ? info.st_uid : geteuid();
        leftovers(file, owner, false, [&](const std::string &path) { on_file(ctx, path.c_str()); });
        return 0;
    });
}

} // extern "C"
