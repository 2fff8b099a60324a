/*
 * orvo_store.h - the store's rules, each written once: the stamp and the
 * schema of its format, every SQL text that reads or changes it, the element
 * rule (which "/" of a raw path separate elements), and the merge of items
 * and declared lists into one walk in path order. The reader, the writer,
 * the upgrade, the tools and the benchmarks all go through here.
 *
 * Format 2 holds three tables, each keyed by raw path text in byte order:
 *   items(path, type, data)  every item under its raw path;
 *   lists(path)              the declared lists, each path ending in "/";
 *   joined(prefix)           every raw prefix that ends in a "/" lying
 *                            inside a key, e.g. "/if/Ethernet0/" for the
 *                            key "Ethernet0/1" below "/if/".
 * A "/" of a raw path separates elements unless the path up to and with it
 * is in joined. So every path that holds a prefix reads its last "/" alike,
 * and plain SQL on items still reads the store. A store without keys that
 * hold "/" has an empty joined table, and its paths cost nothing more.
 * Format 1 had no joined table: every "/" separated elements.
 */
#ifndef ORVO_STORE_H
#define ORVO_STORE_H

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

/* The stamp of a store: SQLite's application_id ("ORVO") and its
 * user_version, the format version. */
inline constexpr uint32_t kApplicationId = 0x4f52564fu;
inline constexpr uint32_t kFormatVersion = 2;

/* Creates the tables of the format in an empty database; the stamp is the
 * caller's. */
inline constexpr const char *kSchema =
    "CREATE TABLE items(path TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE lists(path TEXT PRIMARY KEY NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE joined(prefix TEXT PRIMARY KEY NOT NULL) WITHOUT ROWID;";

/* A new store, built in a private file that is linked to its name only
 * when complete and so needs no journal: the stamp and the tables in one
 * transaction, then WAL mode. */
std::string new_store_sql();

/* The upgrade of a format 1 store: attached as "older" to the new file
 * (?1: its name) in exclusive locking mode, which kHoldAlone sets for main
 * and every database attached after it, and copied into the empty tables
 * of this format as it is, since in format 1 every "/" separated elements.
 * Only main's journal mode changes: the older store keeps its own. It stays
 * attached: the connection's close lets it go. */
inline constexpr const char *kHoldAlone = "PRAGMA locking_mode=EXCLUSIVE";
inline constexpr const char *kAttachOlder = "ATTACH ?1 AS older";
inline constexpr const char *kOlderVersion = "PRAGMA older.user_version";
std::string copy_format_1_sql();

/* Transactions and connection settings. */
inline constexpr const char *kBeginRead = "BEGIN"; // the snapshot is fixed by its first read
inline constexpr const char *kBeginWrite = "BEGIN IMMEDIATE";
inline constexpr const char *kCommit = "COMMIT";
inline constexpr const char *kRollback = "ROLLBACK";
/* In WAL mode a commit that a power loss takes back leaves the store
 * consistent; syncing only at checkpoints keeps loads quick. */
inline constexpr const char *kWriterSync = "PRAGMA synchronous=NORMAL";
/* Up to 1 GiB of the store read through a mapping of the page cache. */
inline constexpr const char *kMapStore = "PRAGMA mmap_size=1073741824";

/* Every statement on the store. Range reads take ?1, the lowest path, and
 * leave their end to the cursor that steps them (RangeCursor). */
enum class Sql : std::size_t {
    probe,        // the first item at or after ?1
    item_get,     // type, data of the item ?1
    item_range,   // path, type, data from ?1 on
    list_range,   // declared list paths from ?1 on
    joined_range, // joined prefixes from ?1 on
    put,          // item ?1 of type ?2 with data ?3
    declare,      // declared list ?1
    join,         // joined prefix ?1
    remove_item,  // the item ?1
    remove_items, // the items in [?1, ?2)
    remove_lists, // the declared lists in [?1, ?2)
    remove_joins, // the joined prefixes in [?1, ?2)
    unjoin,       // the joined prefix ?1
    count,
};

const char *sql_text(Sql which);

class Statements;

/* The element rule: the raw prefixes that end in a joined "/". */
class JoinedSlashes {
public:
    /* Most stores hold no joined "/" at all. */
    bool empty() const { return prefixes_.empty(); }
    bool joined(std::string_view prefix) const { return !empty() && prefixes_.find(prefix) != prefixes_.end(); }
    void add(std::string_view prefix) { prefixes_.emplace(prefix); }
    void forget(std::string_view prefix);
    /* Forgets every prefix that begins with dir. */
    void forget_below(std::string_view dir);

    /* The offset of the first separating "/" of path at or after from;
     * npos when there is none. */
    std::size_t separator(std::string_view path, std::size_t from) const
    {
        std::size_t slash = path.find('/', from);
        while (slash != std::string_view::npos && joined(path.substr(0, slash + 1)))
            slash = path.find('/', slash + 1);
        return slash;
    }
    /* The offset of the last separating "/" of path before `before`; npos
     * when there is none. */
    std::size_t last_separator(std::string_view path, std::size_t before) const;
    /* The offsets of the joined "/" of path, ascending. */
    std::vector<uint32_t> offsets(std::string_view path) const;

    /* Reads the joined prefixes of the store (bounded: a store with more is
     * damaged). Fails with NOT_A_STORE, STORE_IO or NO_MEMORY. */
    uint32_t load(Statements &statements, sqlite3 *db);

private:
    std::set<std::string, std::less<>> prefixes_;
};

/* The elements of path, whose joined "/" (count of them) lie at these
 * offsets, ascending: a leading "/" begins no element and a list path's
 * final "/" ends its last one. */
std::vector<std::string_view> split_elements(std::string_view path, const uint32_t *joined, std::size_t count);

/* The elements of path, whose joined "/" lie at these offsets, as a JSON
 * array of texts: how messages name a path whose keys may hold "/". */
std::string elements_text(std::string_view path, const std::vector<uint32_t> &joined);

/* Whether the list at path (with or without a final "/") sorts its keys as
 * numbers: its last element contains "__list_u". */
bool is_numeric_list(std::string_view path, const JoinedSlashes &joined);

/* The first text above every text that begins with prefix; none when there
 * is no such text (an empty prefix, or one of 0xff bytes only). */
std::optional<std::string> prefix_end(std::string_view prefix);

/* The first raw path after the subtree of the element that ends at `end`
 * (exclusive) in path: its prefix with "0", the byte after "/". */
std::string past_subtree(std::string_view path, std::size_t end);

/* Items and declared lists as one walk in path order. Items is a cursor
 * over item rows (valid, path, next, seek); lists, when there are any
 * declared, one over list paths. An item path never ends in "/" and a list
 * path always does, so no path is in both. */
template <class Items, class Lists>
class Merged {
public:
    Merged(Items &items, Lists *lists) : items_(items), lists_(lists) {}

    bool valid() const { return items_.valid() || lists_valid(); }
    bool on_item() const { return items_.valid() && (!lists_valid() || items_.path() < lists_->path()); }
    std::string_view path() const { return on_item() ? items_.path() : lists_->path(); }
    uint32_t next() { return on_item() ? items_.next() : lists_->next(); }
    /* Moves both past everything below lowest. */
    uint32_t seek(const std::string &lowest)
    {
        if (items_.valid() && items_.path() < lowest)
            if (uint32_t status = items_.seek(lowest))
                return status;
        if (lists_valid() && lists_->path() < lowest)
            return lists_->seek(lowest);
        return 0;
    }

private:
    bool lists_valid() const { return lists_ && lists_->valid(); }

    Items &items_;
    Lists *lists_;
};

} // namespace orvo

#endif
