/*
 * orvo_reader.h - what the read side's sources share: the session (one
 * connection in its snapshot, with its row window), the data list, the walk
 * of the items directly below a list path, and the numeric walk's entry
 * points (orvo_numeric.cpp).
 */
#ifndef ORVO_READER_H
#define ORVO_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvo_internal.h"
#include "orvo_window.h"

namespace orvo {

/* The items directly below a path that a key list has just walked: the
 * data list of the same path, which a show opens next, takes them from
 * here instead of walking the path again. Kept only for short lists. */
struct WalkedItems {
    static constexpr std::size_t kMostEntries = 256;
    std::string dir;
    bool saw_items = false;
    std::vector<Entry> entries;
    std::string arena;
};

/* One connection in its read snapshot, with its statements prepared on
 * first use. */
struct Session {
    Db db;
    Statements stmts;
    Stmt window_stmt; // the row window's own range read, which stays where it stopped

    uint32_t query(Sql which, sqlite3_stmt **out)
    {
        // A session that walks ranges reads many pages: from its first walk
        // on, it reads them as a walk does (kWalkSettings). A session that
        // only gets items spares itself the settings.
        if ((which == Sql::item_range || which == Sql::item_range_joins) && !walks_ranges())
            sqlite3_exec(db.get(), kWalkSettings, nullptr, nullptr, nullptr);
        return stmts.get(db.get(), which, out);
    }

    /* Whether the session has walked a range of items. */
    bool walks_ranges() const { return stmts.prepared(Sql::item_range) || stmts.prepared(Sql::item_range_joins); }

    /* Whether any item or declared list in [dir, end) has joins (a key of
     * its path holds "/"): one probe of each partial index, none once the
     * snapshot is known to hold no joins at all. */
    uint32_t range_joined(const std::string &dir, const std::optional<std::string> &end, bool *any)
    {
        *any = false;
        if (!any_joins) {
            bool found = false;
            if (uint32_t status = joined_in("", std::nullopt, &found))
                return status;
            any_joins = found;
        }
        if (!*any_joins)
            return 0;
        return joined_in(dir, end, any);
    }

    /* Whether the snapshot declares any list: most stores declare none,
     * and then no walk needs to look at them. */
    uint32_t declares_lists(bool *any)
    {
        if (!any_declared) {
            sqlite3_stmt *stmt = nullptr;
            if (uint32_t status = query(Sql::list_range, &stmt))
                return status;
            RangeCursor lists(stmt, std::nullopt);
            if (uint32_t status = lists.seek(""))
                return status;
            any_declared = lists.valid();
        }
        *any = *any_declared;
        return 0;
    }

    /* A session that walks ranges holds the rows around an item that it
     * gets: the rows of the item's parent, or when the gets go through a
     * long list in path order, the rows from where the window ended. */
    uint32_t hold_around(const std::string &item)
    {
        if (window.covers(item) || !walks_ranges())
            return 0;
        // The parent as if every "/" separated: the window is only held
        // rows, which lists read only where no path has joins.
        const std::size_t slash = item.rfind('/');
        std::string parent = item.substr(0, slash == std::string::npos ? 0 : slash + 1);
        const std::size_t shared = parent.size();
        std::optional<std::string> end = prefix_end(parent);
        const std::optional<std::string> &held_end = window.hi();
        std::string start = held_end && parent < *held_end && *held_end <= item ? *held_end : std::move(parent);
        sqlite3_stmt *stmt = nullptr;
        if (uint32_t status = prepare_once(db.get(), window_stmt, sql_text(Sql::item_range), &stmt))
            return status;
        return window.fill(stmt, std::move(start), std::move(end), shared);
    }

    /* The window's rows of dir, whose range ends at end, into held when
     * it holds the whole range. */
    void held_rows(const std::string &dir, const std::optional<std::string> &end,
                   std::optional<WindowCursor> &held) const
    {
        if (window.covers(dir, end))
            held.emplace(window, dir, end);
    }

    /* Whether the store is known to hold nothing at or below a path whose
     * held rows are these: no list is declared, and the window holds the
     * whole range and no row in it. Such a list is missing at no cost. */
    uint32_t holds_nothing(const std::optional<WindowCursor> &held, bool *nothing)
    {
        *nothing = false;
        if (!held || held->valid())
            return 0;
        bool any_lists = false;
        if (uint32_t status = declares_lists(&any_lists))
            return status;
        *nothing = !any_lists;
        return 0;
    }

    std::optional<WalkedItems> walked;
    // After the statements: its cursor resets its statement when destroyed.
    RowWindow window;

private:
    uint32_t joined_in(std::string_view dir, const std::optional<std::string> &end, bool *any)
    {
        *any = false;
        for (Sql which : {Sql::joined_item_range, Sql::joined_list_range}) {
            sqlite3_stmt *stmt = nullptr;
            if (uint32_t status = stmts.get(db.get(), which, &stmt))
                return schema_status(db.get(), status);
            RangeCursor rows(stmt, end);
            if (uint32_t status = rows.seek(std::string(dir)))
                return status;
            if (rows.valid()) {
                *any = true;
                return 0;
            }
        }
        return 0;
    }

    std::optional<bool> any_declared;
    std::optional<bool> any_joins;
};
/* a followed by b, in one allocation that leaves room for one more byte. */
inline std::string concat(std::string_view a, std::string_view b)
{
    std::string whole;
    whole.reserve(a.size() + b.size() + 1);
    whole.append(a).append(b);
    return whole;
}

/* Whether a key or name passes a filter: a shell glob, empty for all. */
bool filter_matches(const std::string &filter, std::string_view name);

} // namespace orvo

struct orvo_datalist {
    std::shared_ptr<orvo::Session> session;
    std::string path;               // as opened, for failpoints
    std::string dir;                // absolute, ending in "/"
    std::optional<std::string> end; // of the range of dir
    bool joined = false;            // some path in the range has joins
    std::string filter;
    bool numeric = false;
    std::size_t chunk = 0;
    std::vector<orvo::Entry> entries;
    std::string arena;                       // the names and data of entries
    std::shared_ptr<const std::string> held; // instead: the window bytes they lie in
    std::size_t next = 0;
    std::optional<std::string> last; // name of the last entry loaded
    bool exhausted = false;
    bool saw_items = false; // the walk met items at or below dir
    std::size_t peak = 0;
    // Where a chunked numeric walk stands: its class, the significant
    // digits of the numbers now read, whether longer numbers may follow,
    // and the last key read in this class.
    enum class Class { start, zeros, digits, others, done } walk_class = Class::start;
    std::size_t digits = 1;
    bool longer = false;
    std::size_t zero_run = 0; // the longest run of leading zeros of a key
    std::optional<std::string> resume;
    std::vector<orvo::Stmt> stream_stmts; // one statement per run of leading zeros

    const char *base() const { return held ? held->data() : arena.data(); }
    std::string_view name(const orvo::Entry &entry) const { return {base() + entry.name_at, entry.name_length}; }
};

namespace orvo {

/* Walks the items directly below dir after `after` (when set), in path
 * order, from rows that end at the end of dir, which stand on the first
 * row where the walk begins; visit(name, row) returns false to stop. A
 * path below dir that separates after dir begins a subtree, skipped in one
 * seek, unless some path of the range has joins: then another path of that
 * subtree may join the "/" and be directly below, and every row is read. */
template <class Rows, class Visit>
uint32_t walk_rows(struct orvo_datalist &list, Rows &items, const std::optional<std::string> &after, Visit &&visit)
{
    uint32_t status = 0;
    while (status == 0 && items.valid()) {
        const std::string_view path = items.path();
        Joins joins;
        if (list.joined && (status = items.joins(&joins)) != 0)
            break;
        if (!joins.below(list.dir.size())) {
            status = items.next();
            continue;
        }
        list.saw_items = true;
        const std::size_t slash = joins.separator(path, list.dir.size());
        if (slash != std::string_view::npos) {
            status = list.joined ? items.next() : items.seek(past_subtree(path, slash));
            continue;
        }
        const std::string_view name = path.substr(list.dir.size());
        if ((!after || name != *after) && filter_matches(list.filter, name) && !visit(name, items))
            break;
        status = items.next();
    }
    return status;
}

template <class Visit>
uint32_t walk_children(struct orvo_datalist &list, const std::optional<std::string> &after, Visit &&visit)
{
    sqlite3_stmt *stmt = nullptr;
    if (uint32_t status = list.session->query(list.joined ? Sql::item_range_joins : Sql::item_range, &stmt))
        return status;
    RangeCursor items(stmt, list.end);
    if (uint32_t status = after ? items.seek(concat(list.dir, *after)) : items.seek(list.dir))
        return status;
    return walk_rows(list, items, after, std::forward<Visit>(visit));
}

inline void add_entry(struct orvo_datalist &list, std::string_view name, uint32_t type, const void *data,
                      std::size_t length)
{
    append_entry(list.entries, list.arena, name, type, data, length);
}

template <class Row>
void add_row(struct orvo_datalist &list, std::string_view name, const Row &row)
{
    uint32_t length = 0;
    const void *data = row.data(&length);
    add_entry(list, name, row.type(), data, length);
}

/* Loads the next chunk of a numeric list read in chunks. */
uint32_t load_numeric_chunk(struct orvo_datalist &list);
/* Loads the whole of a numeric list: read in byte order, sorted once. */
uint32_t load_all_in_numeric_order(struct orvo_datalist &list);
/* Puts the entries, in byte order, in numeric order. */
void sort_entries_numerically(struct orvo_datalist &list);
/* Puts keys, in byte order, in numeric order. */
void sort_numerically(std::vector<std::string> &keys);

} // namespace orvo

#endif
