/*
 * orvo_store.h - the store's rules, each written once: the stamp and the
 * schema of its format, every SQL text that reads or changes it, the element
 * rule (which "/" of a raw path separate elements), and the merge of items
 * and declared lists into one walk in path order. The reader, the writer,
 * the upgrade, the tools and the benchmarks all go through here.
 *
 * Format 3 holds two tables, each keyed by raw path text in byte order,
 * and with each row the reading of its own path:
 *   items(path, type, data, joins)  every item under its raw path;
 *   lists(path, joins)              the declared lists, each path ending
 *                                   in "/";
 * joins is NULL when every "/" of the path separates elements, else the
 * offsets of the "/" that lie inside a key, ascending, each four bytes
 * little-endian: the key "Ethernet0/1" below "/if/" gives the item
 * "/if/Ethernet0/1/state" the joins {13}. A partial index of each table
 * holds the paths whose joins are not NULL, so that a walk learns with one
 * probe whether a range holds any. The extra structure is at most four
 * bytes per "/" of a path; plain SQL on items still reads the store, and
 * an item get is one probe of the raw path.
 * Format 2 had a joined(prefix) table that read one "/" alike for every
 * path of the store; format 1 had neither: every "/" separated elements.
 */
#ifndef ORVO_STORE_H
#define ORVO_STORE_H

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

/* The stamp of a store: SQLite's application_id ("ORVO") and its
 * user_version, the format version. */
inline constexpr uint32_t kApplicationId = 0x4f52564fu;
inline constexpr uint32_t kFormatVersion = 3;

/* Creates the tables of the format in an empty database; the stamp is the
 * caller's. */
inline constexpr const char *kSchema =
    "CREATE TABLE items(path TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, joins BLOB)"
    " WITHOUT ROWID;"
    "CREATE TABLE lists(path TEXT PRIMARY KEY NOT NULL, joins BLOB) WITHOUT ROWID;"
    "CREATE INDEX items_joined ON items(path) WHERE joins IS NOT NULL;"
    "CREATE INDEX lists_joined ON lists(path) WHERE joins IS NOT NULL;";

/* A new store, built in a private file that is linked or renamed to its
 * name only when complete and so needs no journal: a transaction begun
 * without one, with the stamp and the tables, then the rows, ended by
 * kFinishNew (commit, then WAL mode). */
std::string new_store_sql();
inline constexpr const char *kFinishNew = "COMMIT;PRAGMA main.journal_mode=WAL;";

/* The upgrade of an older store: attached as "older" to the new file
 * (?1: its name) in exclusive locking mode, which kHoldAlone sets for main
 * and every database attached after it; its items and lists copied into
 * the empty tables of this format with every "/" separating (as format 1
 * read them), then, from a format 2 store, the joins of the paths below its
 * joined prefixes set (older_joined_range, set_item_joins, set_list_joins),
 * then the copy finished (kFinishNew). Only main's journal mode changes: the older store
 * keeps its own. It stays attached: the connection's close lets it go. */
inline constexpr const char *kHoldAlone = "PRAGMA locking_mode=EXCLUSIVE";
inline constexpr const char *kAttachOlder = "ATTACH ?1 AS older";
inline constexpr const char *kOlderVersion = "PRAGMA older.user_version";
std::string copy_older_sql();

/* Transactions and connection settings. */
inline constexpr const char *kBeginRead = "BEGIN"; // the snapshot is fixed by its first read
inline constexpr const char *kBeginWrite = "BEGIN IMMEDIATE";
inline constexpr const char *kCommit = "COMMIT";
inline constexpr const char *kRollback = "ROLLBACK";
/* In WAL mode a commit that a power loss takes back leaves the store
 * consistent; syncing only at checkpoints keeps loads quick. */
inline constexpr const char *kWriterSync = "PRAGMA synchronous=NORMAL";
/* A session that walks ranges reads the store in path order, each page
 * about once: a few cached pages, which stay warm in the processor's
 * caches and grow the heap little, and read calls rather than a mapping,
 * whose first touch of each page costs more than the copy (and a mapped
 * store that another process truncates would fault the reader). */
inline constexpr const char *kWalkSettings = "PRAGMA mmap_size=0; PRAGMA cache_size=64";

/* Every statement on the store. Range reads take ?1, the lowest path, and
 * leave their end to the cursor that steps them (RangeCursor); the last
 * column of a range read of items or lists is the path's joins. */
enum class Sql : std::size_t {
    probe,              // the first item at or after ?1
    item_get,           // type, data of the item ?1
    item_range,         // path, type, data, NULL from ?1 on: for a range without joins
    item_range_joins,   // path, type, data, joins from ?1 on
    list_range,         // declared list paths, joins from ?1 on
    joined_item_range,  // path, joins of the items with joins from ?1 on
    joined_list_range,  // path, joins of the declared lists with joins from ?1 on
    item_joins,         // the joins of the item ?1
    list_joins,         // the joins of the declared list ?1
    put,                // item ?1 of type ?2 with data ?3 and joins ?4; an item ?1 of other joins stays
    declare,            // declared list ?1 with joins ?2; a list ?1 of other joins stays
    remove_item,        // the item ?1
    remove_list,        // the declared list ?1
    remove_items,       // the items without joins in [?1, ?2)
    remove_lists,       // the declared lists without joins in [?1, ?2)
    older_joined_range, // the joined prefixes of a format 2 store from ?1 on
    older_item_range,   // path of the older store's items from ?1 on
    older_list_range,   // path of the older store's lists from ?1 on
    set_item_joins,     // joins ?2 of the copied item ?1
    set_list_joins,     // joins ?2 of the copied list ?1
    count,
};

const char *sql_text(Sql which);

/* The reading of one raw path: the offsets of its "/" that lie inside a
 * key, ascending, as a row's joins column holds them. Empty: every "/"
 * separates elements. A view of the column's bytes, valid while the row
 * is. */
class Joins {
public:
    Joins() = default;

    /* The joins of path read from a column of `size` bytes: INVALID for
     * bytes that are no reading of path (not whole offsets, not ascending,
     * not each on a "/" that a key can hold, i.e. neither the leading one
     * nor the last byte). */
    static uint32_t read(std::string_view path, const void *bytes, std::size_t size, Joins *out);

    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    uint32_t operator[](std::size_t i) const;
    /* Whether the "/" at offset lies inside a key. */
    bool joined(std::size_t offset) const;
    /* The offset of the first separating "/" of path at or after from;
     * npos when there is none. */
    std::size_t separator(std::string_view path, std::size_t from) const;
    /* Whether path, which begins with dir (ending in "/"), lies below it:
     * the final "/" of dir separates in path. */
    bool below(std::size_t dir_size) const { return empty() || !joined(dir_size - 1); }
    std::vector<uint32_t> offsets() const;

private:
    const unsigned char *bytes_ = nullptr;
    std::size_t count_ = 0;
};

/* The column bytes of joins (ascending offsets): empty for none. */
std::string joins_column(const std::vector<uint32_t> &offsets);

/* The elements of path, whose joined "/" (count of them) lie at these
 * offsets, ascending: a leading "/" begins no element and a list path's
 * final "/" ends its last one. */
std::vector<std::string_view> split_elements(std::string_view path, const uint32_t *joined, std::size_t count);

/* The elements of path, whose joined "/" lie at these offsets, as a JSON
 * array of texts: how messages name a path whose keys may hold "/". */
std::string elements_text(std::string_view path, const std::vector<uint32_t> &joined);

/* Whether the list at path (with or without a final "/") sorts its keys as
 * numbers: the text after its last inner "/" contains "__list_u". That
 * text is in the last element whatever "/" a key holds, and a key that
 * holds "/" is no number. */
bool is_numeric_list(std::string_view path);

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
    uint32_t joins(Joins *out) const { return on_item() ? items_.joins(out) : lists_->joins(out); }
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
