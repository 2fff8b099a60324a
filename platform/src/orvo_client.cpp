/*
 * orvo_client.cpp - the read side of the Orvo client: bind, item get, key
 * lists and data lists, all read from the one snapshot that the bind opens.
 *
 * Key lists: the keys of P are the distinct next elements of the items below
 * P and of the declared lists below P (a declared list names a subtree, so
 * its element is a subtree key ending in "/"). The walk takes one index
 * descent per key: it reads the first path of the range, derives the key and
 * seeks past that key's whole subtree. A non-empty filter is a shell glob
 * matched against the key without its final "/".
 *
 * Data lists: the items directly below P. A data list with no entries is
 * status 0 with count 0 when P still exists, i.e. holds deeper items or
 * declared lists or is declared itself; else 0x40818600. A filter matching
 * nothing leaves an existing list empty, not missing. A chunked data list
 * holds at most one chunk of entries: it reloads the next chunk from the
 * snapshot when the current one is used up, so a name or data pointer that
 * orvo_datalist_next gave stays valid only until the next call loads a new
 * chunk. Each chunk continues from where the last one ended (the last key
 * read), so a walk reads every row about once whatever the chunk size.
 *
 * A numeric ("__list_u") list is not in byte order in the store. Read whole,
 * it is sorted once. Read in chunks, it is walked by classes that the store
 * does keep in order: the keys of zeros alone, then for each count L of
 * significant digits the numbers with L digits, merged over their counts of
 * leading zeros (each count a run of the index in byte order, from which
 * keys of other lengths are skipped by seeking past their prefix), then the
 * keys that are no numbers, in byte order.
 *
 * A session that walks ranges reads the parent of an item that it gets in
 * one forward run and holds those rows: the key lists and whole data lists
 * inside them are answered from memory, the data lists pointing into the
 * held rows, which they keep.
 *
 * A list keeps the snapshot alive: freeing it after the unbind is safe.
 *
 * A session or data list whose release was refused (a failpoint) ends with
 * the process, as an unreleased session does on the router: what is still
 * open at exit is released then.
 */
#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <set>
#include <vector>

#include "orvo_internal.h"

namespace orvo {
namespace {

/* An entry of a loaded chunk: its name (NUL-terminated) and data sit in
 * the chunk's arena. */
struct Entry {
    std::size_t name_at;
    std::size_t name_length;
    uint32_t type;
    std::size_t data_at;
    std::size_t data_length;
};

/* Appends an entry: its name and its data, the data aligned as an
 * allocation would be. */
/* Where the data of an entry whose name is appended at name_at begins. */
std::size_t data_offset(std::size_t name_at, std::size_t name_length)
{
    return (name_at + name_length + 1 + 15) & ~std::size_t{15};
}

void append_entry(std::vector<Entry> &entries, std::string &arena, std::string_view name, uint32_t type,
                  const void *data, std::size_t length)
{
    const std::size_t name_at = arena.size();
    const std::size_t data_at = data_offset(name_at, name.size());
    arena.resize(data_at + length);
    std::memcpy(arena.data() + name_at, name.data(), name.size());
    if (length)
        std::memcpy(arena.data() + data_at, data, length);
    entries.push_back({name_at, name.size(), type, data_at, length});
}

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

/* The rows of the snapshot in one range of paths [lo, hi) (hi unset: to
 * the end of the store), read in one forward run and held, so that item
 * gets, key lists and whole data lists inside the range are answered from
 * memory. A show gets a record and then lists what lies beside it: one run
 * over the record's parent takes the place of an index descent per call.
 *
 * The statement that reads the runs stays on the row where the last run
 * stopped. No row lies between what that run passed (the floor) and that
 * row, so a run that starts in between reads on from there without a
 * descent: a show that goes through its records in path order descends
 * once, not once per record. */
class RowWindow {
public:
    static constexpr std::size_t kMostRows = 256;
    static constexpr std::size_t kMostBytes = 64 * 1024;

    bool covers(std::string_view path) const { return held_ && path >= lo_ && (!hi_ || path < *hi_); }
    /* Whether every row of [from, to) (to unset: to the end) is held. */
    bool covers(std::string_view from, const std::optional<std::string> &to) const
    {
        return held_ && from >= lo_ && (!hi_ || (to && *to <= *hi_));
    }
    const std::optional<std::string> &hi() const { return hi_; }

    std::size_t size() const { return rows_.size(); }
    std::string_view path(std::size_t at) const { return {bytes_->data() + rows_[at].name_at, rows_[at].name_length}; }
    uint32_t type(std::size_t at) const { return rows_[at].type; }
    const void *data(std::size_t at, uint32_t *length) const
    {
        *length = static_cast<uint32_t>(rows_[at].data_length);
        return bytes_->data() + rows_[at].data_at;
    }
    /* The held bytes, which a data list keeps to point into: each path is
     * followed by a NUL, each data begins 16-byte aligned, as an
     * allocation would. */
    std::shared_ptr<const std::string> bytes() const { return bytes_; }
    std::size_t path_at(std::size_t at) const { return rows_[at].name_at; }
    std::size_t data_at(std::size_t at) const { return rows_[at].data_at; }
    /* The first held row at or above path. */
    std::size_t lower_bound(std::string_view path) const
    {
        // Every held row begins with the shared prefix: past a path that
        // does too, only the rest is compared.
        if (rows_.empty())
            return 0;
        const std::string_view shared(this->path(0).data(), shared_);
        if (const int order = path.substr(0, shared_).compare(shared); order != 0 || path.size() < shared_)
            return order <= 0 ? 0 : rows_.size();
        path.remove_prefix(shared_);
        std::size_t low = 0;
        std::size_t high = rows_.size();
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            std::string_view rest = this->path(middle);
            rest.remove_prefix(shared_); // unchecked: every held path is that long
            if (rest < path)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }

    /* Holds the rows of [start, end) instead, as many as fit from start on,
     * all of which begin with the first `shared` bytes of start; stmt is the
     * window's statement. On failure nothing is held. */
    uint32_t fill(sqlite3_stmt *stmt, std::string start, std::optional<std::string> end, std::size_t shared)
    {
        held_ = false;
        rows_.clear();
        // Bytes that a data list still points into stay with it.
        if (!bytes_ || bytes_.use_count() > 1)
            bytes_ = std::make_shared<std::string>();
        bytes_->clear();
        shared_ = shared;
        if (!cursor_)
            cursor_.emplace(stmt, std::nullopt);
        uint32_t status = 0;
        const bool reads_on = positioned_ && (floor_exclusive_ ? floor_ < start : floor_ <= start) &&
                              (!cursor_->valid() || start <= cursor_->path());
        if (!reads_on) {
            positioned_ = false;
            floor_ = start;
            floor_exclusive_ = false;
            if ((status = cursor_->seek(start)) != 0)
                return status;
            positioned_ = true;
        }
        lo_ = std::move(start);
        hi_.reset();
        while (cursor_->valid()) {
            const std::string_view path = cursor_->path();
            if (end && path >= *end) {
                hi_ = std::move(end);
                break;
            }
            uint32_t length = 0;
            const void *data = cursor_->data(&length);
            if (rows_.size() == kMostRows || data_offset(bytes_->size(), path.size()) + length > kMostBytes) {
                hi_ = std::string(path);
                break;
            }
            append_entry(rows_, *bytes_, path, cursor_->type(), data, length);
            if ((status = cursor_->next()) != 0) {
                positioned_ = false;
                rows_.clear();
                return status;
            }
        }
        if (!rows_.empty()) {
            floor_.assign(this->path(rows_.size() - 1));
            floor_exclusive_ = true;
        }
        held_ = true;
        return 0;
    }

private:
    bool held_ = false;
    std::size_t shared_ = 0; // the bytes that every held path begins with
    std::string lo_;
    std::optional<std::string> hi_;
    std::vector<Entry> rows_;            // each named by its whole path
    std::shared_ptr<std::string> bytes_; // the paths and data of rows_
    std::optional<RangeCursor> cursor_;
    bool positioned_ = false; // the cursor stands where the last run stopped
    std::string floor_;
    bool floor_exclusive_ = false;
};

/* Steps through the held rows of a window in [from, end), as a RangeCursor
 * steps through the store; it starts on the first of them. */
class WindowCursor {
public:
    WindowCursor(const RowWindow &window, std::string_view from, const std::optional<std::string> &end)
        : window_(window), at_(window.lower_bound(from))
    {
        // A range without rows ends where it begins, with no second search.
        if (at_ == window.size() || (end && window.path(at_) >= *end))
            end_at_ = at_;
        else
            end_at_ = end ? window.lower_bound(*end) : window.size();
        settle();
    }

    uint32_t seek(std::string_view lowest)
    {
        at_ = window_.lower_bound(lowest);
        settle();
        return 0;
    }
    uint32_t next()
    {
        ++at_;
        settle();
        return 0;
    }
    bool valid() const { return valid_; }
    /* The held rows from the cursor's to the end. */
    std::size_t rows_left() const { return at_ < end_at_ ? end_at_ - at_ : 0; }
    std::size_t at() const { return at_; }
    std::string_view path() const { return window_.path(at_); }
    uint32_t type() const { return window_.type(at_); }
    const void *data(uint32_t *length) const { return window_.data(at_, length); }

private:
    void settle() { valid_ = at_ < end_at_; }

    const RowWindow &window_;
    std::size_t at_;
    std::size_t end_at_ = 0; // the first held row at or past the end
    bool valid_ = false;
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
        // on, they come straight from the page cache through a mapping of
        // up to 1 GiB of the store, not one read call each. A session that
        // only gets items spares itself setting up the mapping.
        if (which == Sql::item_range && !stmts.prepared(which))
            sqlite3_exec(db.get(), "PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr);
        return stmts.get(db.get(), which, out);
    }

    /* The joined "/" of the snapshot, read on first use: a session that
     * only gets items never needs them. */
    uint32_t slashes(const JoinedSlashes **out)
    {
        if (!joined) {
            JoinedSlashes read;
            if (uint32_t status = read.load(stmts, db.get()))
                return status;
            joined = std::move(read);
        }
        *out = &*joined;
        return 0;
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
        if (window.covers(item) || !stmts.prepared(Sql::item_range))
            return 0;
        const JoinedSlashes *elements = nullptr;
        if (uint32_t status = slashes(&elements))
            return status;
        const std::size_t slash = elements->last_separator(item, item.size());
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

    /* The window's rows of dir, whose range ends at end, when it holds
     * the whole range. */
    std::optional<WindowCursor> held_rows(const std::string &dir, const std::optional<std::string> &end) const
    {
        if (!window.covers(dir, end))
            return std::nullopt;
        return std::optional<WindowCursor>(std::in_place, window, dir, end);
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
    std::optional<bool> any_declared;
    std::optional<JoinedSlashes> joined;
};

bool filter_matches(const std::string &filter, std::string_view name)
{
    if (filter.empty())
        return true;
    return fnmatch(filter.c_str(), std::string(name).c_str(), 0) == 0;
}

/* a followed by b, in one allocation that leaves room for one more byte. */
std::string joined(std::string_view a, std::string_view b)
{
    std::string whole;
    whole.reserve(a.size() + b.size() + 1);
    whole.append(a).append(b);
    return whole;
}

std::string as_dir(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

/* Whether the store holds anything at or below dir: a declared list. (Items
 * below dir are known to the caller from its own walk.) */
uint32_t declared_at_or_below(Session &session, const std::string &dir, bool *found)
{
    *found = false;
    if (uint32_t status = session.declares_lists(found); status != 0 || !*found)
        return status;
    sqlite3_stmt *stmt = nullptr;
    if (uint32_t status = session.query(Sql::list_range, &stmt))
        return status;
    RangeCursor lists(stmt, prefix_end(dir));
    if (uint32_t status = lists.seek(dir))
        return status;
    *found = lists.valid();
    return 0;
}

/* Gives the caller its own copy of an item: a buffer even for an empty
 * one, as callers take a null buffer as none. */
uint32_t hand_out_copy(const void *bytes, uint32_t size, uint32_t type, uint32_t *item_type, void **data,
                       uint32_t *length)
{
    void *copy = std::malloc(size ? size : 1);
    if (!copy)
        return ORVO_E_NO_MEMORY;
    if (size)
        std::memcpy(copy, bytes, size);
    if (item_type)
        *item_type = type;
    *data = copy;
    *length = size;
    return 0;
}

} // namespace
} // namespace orvo

using namespace orvo;

struct orvo_handle {
    std::shared_ptr<Session> session;
    std::string root;
};

struct orvo_list {
    std::string path;
    std::vector<std::string> keys;
    std::size_t next = 0;
};

struct orvo_datalist {
    std::shared_ptr<Session> session;
    std::string path;                      // as opened, for failpoints
    std::string dir;                       // absolute, ending in "/"
    std::optional<std::string> end;        // of the range of dir
    const JoinedSlashes *joined = nullptr; // the session's
    std::string filter;
    bool numeric = false;
    std::size_t chunk = 0;
    std::vector<Entry> entries;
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
    std::vector<Stmt> stream_stmts; // one statement per run of leading zeros

    const char *base() const { return held ? held->data() : arena.data(); }
    std::string_view name(const Entry &entry) const { return {base() + entry.name_at, entry.name_length}; }
};

namespace {

/* Sessions and data lists not yet released, released at exit. */
struct OpenObjects {
    std::set<orvo_handle *> handles;
    std::set<struct orvo_datalist *> datalists;
    OpenObjects() = default;
    OpenObjects(const OpenObjects &) = delete;
    OpenObjects &operator=(const OpenObjects &) = delete;
    ~OpenObjects()
    {
        for (struct orvo_datalist *list : datalists)
            delete list;
        for (orvo_handle *handle : handles)
            delete handle;
    }
};

OpenObjects &open_objects()
{
    static OpenObjects objects;
    return objects;
}

} // namespace

namespace orvo {
namespace {

/* Walks the items directly below dir after `after` (when set), in path
 * order, from rows that end at the end of dir, which stand on the first
 * row where the walk begins; visit(name, row) returns false to stop. */
template <class Rows, class Visit>
uint32_t walk_rows(struct orvo_datalist &list, Rows &items, const std::optional<std::string> &after, Visit &&visit)
{
    uint32_t status = 0;
    while (status == 0 && items.valid()) {
        list.saw_items = true;
        const std::string_view path = items.path();
        const std::size_t slash = list.joined->separator(path, list.dir.size());
        if (slash != std::string_view::npos) {
            status = items.seek(past_subtree(path, slash));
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
    if (uint32_t status = list.session->query(Sql::item_range, &stmt))
        return status;
    RangeCursor items(stmt, list.end);
    if (uint32_t status = after ? items.seek(joined(list.dir, *after)) : items.seek(list.dir))
        return status;
    return walk_rows(list, items, after, std::forward<Visit>(visit));
}

void add_entry(struct orvo_datalist &list, std::string_view name, uint32_t type, const void *data, std::size_t length)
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

/* Loads the next chunk in byte order: the entries after the last one. */
uint32_t load_in_path_order(struct orvo_datalist &list)
{
    bool full = false;
    uint32_t status = walk_children(list, list.last, [&](std::string_view name, const RangeCursor &row) {
        add_row(list, name, row);
        full = list.entries.size() >= list.chunk;
        return !full;
    });
    list.exhausted = !full;
    return status;
}

/* Puts the entries, in byte order, in numeric order. */
void sort_entries_numerically(struct orvo_datalist &list)
{
    std::vector<std::string_view> names;
    names.reserve(list.entries.size());
    for (const Entry &entry : list.entries)
        names.push_back(list.name(entry));
    std::vector<Entry> sorted;
    sorted.reserve(list.entries.size());
    for (std::size_t at : numeric_order(names))
        sorted.push_back(list.entries[at]);
    list.entries = std::move(sorted);
}

/* Loads the whole list in numeric order: read in byte order, sorted once. */
uint32_t load_all_in_numeric_order(struct orvo_datalist &list)
{
    uint32_t status = walk_children(list, std::nullopt, [&](std::string_view name, const RangeCursor &row) {
        add_row(list, name, row);
        return true;
    });
    sort_entries_numerically(list);
    list.exhausted = true;
    return status;
}

/* Loads a whole list from the session's window, which holds all of it:
 * these rows. */
void load_held(struct orvo_datalist &list, WindowCursor &rows)
{
    const RowWindow &window = list.session->window;
    // The entries point into the window's bytes, which the list keeps.
    list.held = window.bytes();
    list.entries.reserve(rows.rows_left()); // at most an entry a row
    walk_rows(list, rows, std::nullopt, [&](std::string_view name, const WindowCursor &row) {
        uint32_t length = 0;
        window.data(row.at(), &length);
        list.entries.push_back(
            {window.path_at(row.at()) + list.dir.size(), name.size(), row.type(), window.data_at(row.at()), length});
        return true;
    });
    if (list.numeric)
        sort_entries_numerically(list);
    list.exhausted = true;
}

/* Loads a whole list from the items that the key list of its path walked:
 * the same rows of the same snapshot. */
void load_walked(struct orvo_datalist &list, WalkedItems &walked)
{
    list.saw_items = walked.saw_items;
    if (list.filter.empty()) {
        list.entries = std::move(walked.entries);
        list.arena = std::move(walked.arena);
    } else {
        for (const Entry &entry : walked.entries) {
            std::string_view name(walked.arena.data() + entry.name_at, entry.name_length);
            if (filter_matches(list.filter, name))
                add_entry(list, name, entry.type, walked.arena.data() + entry.data_at, entry.data_length);
        }
    }
    if (list.numeric)
        sort_entries_numerically(list);
    list.exhausted = true;
}

std::size_t leading_digits(std::string_view text)
{
    std::size_t count = 0;
    while (count < text.size() && text[count] >= '0' && text[count] <= '9')
        ++count;
    return count;
}

/* The numbers of one count of leading zeros and `digits` significant
 * digits, in order: the keys "0"*zeros + S with S of that many digits, S
 * not beginning with 0. They lie in byte order in the index range
 * [dir + zeros + "1", dir + zeros + ":"), among keys of other lengths and
 * keys that are no numbers, which the stream steps over or seeks past. */
class DigitStream {
public:
    DigitStream(sqlite3_stmt *stmt, const std::string &dir, std::size_t zeros, std::size_t digits, bool *longer)
        : run_(dir + std::string(zeros, '0')), zeros_(zeros), digits_(digits), longer_(longer),
          cursor_(stmt, run_ + ':')
    {
    }

    /* Moves to the first number whose digits follow `after` (or equal it,
     * when `inclusive`); to the first number when there is no `after`. */
    uint32_t start(const std::optional<std::string_view> &after, bool inclusive)
    {
        std::string lowest = run_;
        lowest += after ? *after : "1";
        skip_ = after && !inclusive ? std::optional<std::string>(lowest) : std::nullopt;
        if (uint32_t status = cursor_.seek(std::move(lowest)))
            return status;
        return settle();
    }

    uint32_t advance()
    {
        if (uint32_t status = cursor_.next())
            return status;
        return settle();
    }

    bool valid() const { return cursor_.valid(); }
    std::size_t zeros() const { return zeros_; }
    /* The significant digits of the current number. */
    std::string_view digits() const { return cursor_.path().substr(run_.size()); }
    const RangeCursor &row() const { return cursor_; }

private:
    /* Moves from the current row to the first that is a number of the
     * stream. */
    uint32_t settle()
    {
        while (cursor_.valid()) {
            std::string_view rest = cursor_.path().substr(run_.size());
            std::size_t count = leading_digits(rest);
            uint32_t status = 0;
            if (count == digits_ && rest.size() == digits_) {
                if (!skip_ || cursor_.path() != *skip_)
                    return 0;
                status = cursor_.next();
            } else if (count >= digits_) {
                // Every key that begins with these digits is longer: the
                // longer numbers among them belong to a later pass.
                if (count > digits_ || rest[digits_] < '0')
                    *longer_ = true;
                status = cursor_.seek(*prefix_end(std::string(run_) += rest.substr(0, digits_)));
            } else if (rest.size() == count) {
                status = cursor_.next(); // a shorter number
            } else if (rest[count] < '0') {
                status = cursor_.seek((std::string(run_) += rest.substr(0, count)) += '0');
            } else {
                status = cursor_.seek(*prefix_end(std::string(run_) += rest.substr(0, count)));
            }
            if (status != 0)
                return status;
        }
        return 0;
    }

    std::string run_; // dir and the leading zeros
    std::size_t zeros_;
    std::size_t digits_;
    bool *longer_;
    RangeCursor cursor_;
    std::optional<std::string> skip_;
};

/* Reads the item at dir + name into the chunk when the filter takes it. */
uint32_t load_exact(struct orvo_datalist &list, const std::string &name)
{
    sqlite3_stmt *stmt = nullptr;
    if (uint32_t status = list.session->query(Sql::item_get, &stmt))
        return status;
    std::string path = list.dir + name;
    bind_text(stmt, 1, path);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW && filter_matches(list.filter, name)) {
        static const unsigned char empty = 0;
        const void *data = sqlite3_column_blob(stmt, 1);
        add_entry(list, name, static_cast<uint32_t>(sqlite3_column_int64(stmt, 0)), data ? data : &empty,
                  static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1)));
    }
    sqlite3_reset(stmt);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? 0 : sql_status(list.session->db.get(), rc);
}

/* The first chunk of a numeric walk: whether the list holds items, and the
 * longest run of leading zeros of its keys, which bounds the zero classes. */
uint32_t start_numeric_walk(struct orvo_datalist &list)
{
    sqlite3_stmt *stmt = nullptr;
    if (uint32_t status = list.session->query(Sql::item_range, &stmt))
        return status;
    RangeCursor items(stmt, list.end);
    if (uint32_t status = items.seek(list.dir))
        return status;
    list.saw_items = items.valid();
    std::string zeros = list.dir;
    while (items.valid()) {
        zeros += '0';
        if (uint32_t status = items.seek(zeros))
            return status;
        if (!items.valid() || !items.path().starts_with(zeros))
            break;
        list.zero_run = zeros.size() - list.dir.size();
    }
    return 0;
}

/* The keys of zeros alone, "0", "00", ..., in that order. */
uint32_t load_zero_keys(struct orvo_datalist &list)
{
    std::size_t from = list.resume ? list.resume->size() + 1 : 1;
    for (std::size_t count = from; count <= list.zero_run && list.entries.size() < list.chunk; ++count) {
        std::string name(count, '0');
        if (uint32_t status = load_exact(list, name))
            return status;
        list.resume = std::move(name);
    }
    if (list.entries.size() < list.chunk) {
        list.walk_class = orvo_datalist::Class::digits;
        list.resume.reset();
    }
    return 0;
}

/* The numbers of list.digits significant digits after list.resume: a merge
 * of one stream per count of leading zeros, by value, then more zeros
 * first (byte order). */
uint32_t load_numbers(struct orvo_datalist &list)
{
    std::size_t last_zeros = 0;
    std::optional<std::string_view> after;
    if (list.resume) {
        NumericKey last = numeric_key(*list.resume);
        after = last.digits;
        last_zeros = list.resume->size() - last.digits.size();
    }
    std::deque<DigitStream> streams;
    for (std::size_t zeros = 0; zeros <= list.zero_run; ++zeros) {
        if (list.stream_stmts.size() <= zeros)
            list.stream_stmts.emplace_back();
        sqlite3_stmt *stmt = nullptr;
        if (uint32_t status =
                prepare_once(list.session->db.get(), list.stream_stmts[zeros], sql_text(Sql::item_range), &stmt))
            return status;
        streams.emplace_back(stmt, list.dir, zeros, list.digits, &list.longer);
        // A number with fewer zeros than the last one read and the same
        // value comes after it.
        if (uint32_t status = streams.back().start(after, zeros < last_zeros))
            return status;
    }
    while (list.entries.size() < list.chunk) {
        DigitStream *head = nullptr;
        for (DigitStream &stream : streams) {
            if (!stream.valid())
                continue;
            if (!head) {
                head = &stream;
                continue;
            }
            int order = stream.digits().compare(head->digits());
            if (order < 0 || (order == 0 && stream.zeros() > head->zeros()))
                head = &stream;
        }
        if (!head) {
            // This length is done: the next, if a longer number was seen.
            list.resume.reset();
            if (list.longer) {
                ++list.digits;
                list.longer = false;
            } else {
                list.walk_class = orvo_datalist::Class::others;
            }
            return 0;
        }
        std::string_view name = head->row().path().substr(list.dir.size());
        if (filter_matches(list.filter, name))
            add_row(list, name, head->row());
        list.resume = std::string(name);
        if (uint32_t status = head->advance())
            return status;
    }
    return 0;
}

/* The keys that are no numbers, in byte order, after list.resume. */
uint32_t load_others(struct orvo_datalist &list)
{
    bool full = false;
    uint32_t status = walk_children(list, list.resume, [&](std::string_view name, const RangeCursor &row) {
        list.resume = std::string(name);
        if (numeric_key(name).number)
            return true;
        add_row(list, name, row);
        full = list.entries.size() >= list.chunk;
        return !full;
    });
    if (status == 0 && !full)
        list.walk_class = orvo_datalist::Class::done;
    return status;
}

/* Loads the next chunk of a numeric list read in chunks. */
uint32_t load_numeric_chunk(struct orvo_datalist &list)
{
    using Class = orvo_datalist::Class;
    if (list.walk_class == Class::start) {
        if (uint32_t status = start_numeric_walk(list))
            return status;
        list.walk_class = Class::zeros;
    }
    while (list.entries.size() < list.chunk && list.walk_class != Class::done) {
        uint32_t status = 0;
        switch (list.walk_class) {
        case Class::zeros: status = load_zero_keys(list); break;
        case Class::digits: status = load_numbers(list); break;
        case Class::others: status = load_others(list); break;
        case Class::start:
        case Class::done: break;
        }
        if (status != 0)
            return status;
    }
    list.exhausted = list.walk_class == Class::done;
    return 0;
}

/* Loads the next chunk of a list; the first of a whole list from held, the
 * window's rows of the list, when it holds them. */
uint32_t load_chunk(struct orvo_datalist &list, WindowCursor *held)
{
    list.entries.clear();
    list.arena.clear();
    list.held.reset();
    list.next = 0;
    uint32_t status = 0;
    std::optional<WalkedItems> &walked = list.session->walked;
    const bool whole = list.chunk == std::numeric_limits<std::size_t>::max();
    if (whole && walked && walked->dir == list.dir) {
        load_walked(list, *walked);
        walked.reset();
    } else if (whole && held) {
        load_held(list, *held);
    } else if (!list.numeric)
        status = load_in_path_order(list);
    else if (list.chunk == std::numeric_limits<std::size_t>::max())
        status = load_all_in_numeric_order(list);
    else
        status = load_numeric_chunk(list);
    if (status != 0) {
        list.entries.clear();
        return status;
    }
    if (!list.entries.empty())
        list.last = std::string(list.name(list.entries.back()));
    list.peak = std::max(list.peak, list.entries.size());
    return 0;
}

uint32_t open_datalist(orvo_handle *handle, const char *path, const char *filter, std::size_t chunk,
                       struct orvo_datalist **out)
{
    std::string dir = as_dir(joined(handle->root, path));
    const JoinedSlashes *slashes = nullptr;
    if (uint32_t status = handle->session->slashes(&slashes))
        return status;
    if (slashes->joined(dir))
        return ORVO_E_NOT_FOUND; // its final "/" lies inside a key
    std::optional<std::string> end = prefix_end(dir);
    std::optional<WindowCursor> held = handle->session->held_rows(dir, end);
    bool nothing = false;
    if (uint32_t status = handle->session->holds_nothing(held, &nothing))
        return status;
    if (nothing)
        return ORVO_E_NOT_FOUND;
    auto list = std::make_unique<struct orvo_datalist>();
    list->session = handle->session;
    list->path = path;
    list->dir = std::move(dir);
    list->end = std::move(end);
    list->joined = slashes;
    list->filter = filter ? filter : "";
    list->numeric = is_numeric_list(list->dir, *slashes);
    list->chunk = chunk;
    if (uint32_t status = load_chunk(*list, held ? &*held : nullptr))
        return status;
    if (list->entries.empty() && !list->saw_items) {
        bool declared = false;
        if (uint32_t status = declared_at_or_below(*list->session, list->dir, &declared))
            return status;
        if (!declared)
            return ORVO_E_NOT_FOUND;
    }
    *out = list.release();
    open_objects().datalists.insert(*out);
    return 0;
}

/* Puts keys, in byte order, in numeric order. */
void sort_numerically(std::vector<std::string> &keys)
{
    std::vector<std::string_view> views(keys.begin(), keys.end());
    std::vector<std::string> sorted;
    sorted.reserve(keys.size());
    for (std::size_t at : numeric_order(views))
        sorted.push_back(std::move(keys[at]));
    keys = std::move(sorted);
}

/* Collects the keys of dir from rows of items that end at the end of dir,
 * which stand on the first row of dir, and from the declared lists (none:
 * no list is declared); *found tells whether any key exists before the
 * filter. With walked, the items directly below dir are kept there while
 * they are few; *walked_all tells whether all of them are. */
template <class Items>
uint32_t collect_from(Items &items, RangeCursor *lists, const std::string &dir, const JoinedSlashes &joined,
                      const std::string &filter, std::vector<std::string> *keys, bool *found, WalkedItems *walked,
                      bool *walked_all)
{
    bool keep_walked = walked != nullptr;
    uint32_t status = 0;
    if (lists) {
        status = lists->seek(dir);
        // The declared list dir itself has no element below dir.
        if (status == 0 && lists->valid() && lists->path() == dir)
            status = lists->next();
    }
    Merged walk(items, lists);
    while (status == 0 && walk.valid()) {
        const bool from_items = walk.on_item();
        const std::string_view path = walk.path();
        const std::size_t slash = joined.separator(path, dir.size());
        const std::string_view rest = path.substr(dir.size());
        const std::string_view element = slash == std::string_view::npos ? rest : rest.substr(0, slash - dir.size());
        *found = true;
        if (filter_matches(filter, element))
            keys->emplace_back(slash == std::string_view::npos ? rest : rest.substr(0, element.size() + 1));
        if (from_items && walked)
            walked->saw_items = true;
        if (slash == std::string_view::npos) {
            if (from_items && keep_walked) {
                keep_walked = walked->entries.size() < WalkedItems::kMostEntries;
                uint32_t length = 0;
                const void *data = items.data(&length);
                if (keep_walked)
                    append_entry(walked->entries, walked->arena, rest, items.type(), data, length);
            }
            status = walk.next();
            continue;
        }
        status = walk.seek(past_subtree(path, slash));
    }
    if (walked_all)
        *walked_all = keep_walked;
    return status;
}

/* Collects the keys of dir: from held, the window's rows of dir, when it
 * holds the whole of dir, else from the store, keeping the items directly
 * below dir, when few, in the session for the data list of dir. */
uint32_t collect_keys(Session &session, const std::string &dir, const std::optional<std::string> &end,
                      std::optional<WindowCursor> &held, const JoinedSlashes &joined, const std::string &filter,
                      std::vector<std::string> *keys, bool *found)
{
    bool any_lists = false;
    if (uint32_t status = session.declares_lists(&any_lists))
        return status;
    std::optional<RangeCursor> lists;
    if (any_lists) {
        sqlite3_stmt *list_stmt = nullptr;
        if (uint32_t status = session.query(Sql::list_range, &list_stmt))
            return status;
        lists.emplace(list_stmt, end);
    }
    RangeCursor *declared = lists ? &*lists : nullptr;
    if (held) {
        keys->reserve(held->rows_left()); // at most a key a row
        return collect_from(*held, declared, dir, joined, filter, keys, found, nullptr, nullptr);
    }
    sqlite3_stmt *item_stmt = nullptr;
    if (uint32_t status = session.query(Sql::item_range, &item_stmt))
        return status;
    RangeCursor items(item_stmt, end);
    if (uint32_t status = items.seek(dir))
        return status;
    WalkedItems walked;
    walked.dir = dir;
    bool walked_all = false;
    uint32_t status = collect_from(items, declared, dir, joined, filter, keys, found, &walked, &walked_all);
    if (status == 0 && walked_all)
        session.walked = std::move(walked);
    return status;
}

} // namespace
} // namespace orvo

extern "C" {

uint32_t _orvo_bind(orvo_handle **handle, const char *root, uint32_t flags)
{
    (void)flags;
    if (!handle)
        return ORVO_E_INVALID;
    return guarded([&]() -> uint32_t {
        if (uint32_t status = failpoint(Op::bind, root ? root : ""))
            return status;
        auto session = std::make_shared<Session>();
        if (uint32_t status = open_snapshot(session->db, root ? root : ""))
            return status;
        *handle = new orvo_handle{std::move(session), root ? root : ""};
        open_objects().handles.insert(*handle);
        return 0;
    });
}

uint32_t _orvo_unbind(orvo_handle *handle)
{
    if (!handle)
        return ORVO_E_NOT_BOUND;
    return guarded([&]() -> uint32_t {
        if (uint32_t status = failpoint(Op::unbind, handle->root))
            return status;
        // Closing the connection ends the snapshot; a list still open keeps
        // it until the list is freed.
        open_objects().handles.erase(handle);
        delete handle;
        return 0;
    });
}

uint32_t orvo_item_get(orvo_handle *handle, const char *path, uint32_t *item_type, void **data, uint32_t *length,
                       uint32_t flags)
{
    (void)flags;
    if (!handle)
        return ORVO_E_NOT_BOUND;
    if (!path || !data || !length)
        return ORVO_E_INVALID;
    *data = nullptr;
    *length = 0;
    return guarded([&]() -> uint32_t {
        if (uint32_t status = failpoint(Op::item_get, path))
            return status;
        Session &session = *handle->session;
        std::string full = joined(handle->root, path);
        if (uint32_t status = session.hold_around(full))
            return status;
        if (session.window.covers(full)) {
            const std::size_t at = session.window.lower_bound(full);
            if (at == session.window.size() || session.window.path(at) != full)
                return ORVO_E_NOT_FOUND;
            uint32_t size = 0;
            const void *held = session.window.data(at, &size);
            return hand_out_copy(held, size, session.window.type(at), item_type, data, length);
        }
        sqlite3_stmt *stmt = nullptr;
        if (uint32_t status = session.query(Sql::item_get, &stmt))
            return status;
        bind_text(stmt, 1, full);
        struct Reset {
            sqlite3_stmt *stmt;
            ~Reset() { sqlite3_reset(stmt); }
        } reset{stmt};
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            return ORVO_E_NOT_FOUND;
        if (rc != SQLITE_ROW)
            return sql_status(session.db.get(), rc);
        // The blob first, then its size, as SQLite asks.
        const void *bytes = sqlite3_column_blob(stmt, 1);
        const auto size = static_cast<uint32_t>(sqlite3_column_bytes(stmt, 1));
        return hand_out_copy(bytes, size, static_cast<uint32_t>(sqlite3_column_int64(stmt, 0)), item_type, data,
                             length);
    });
}

uint32_t orvo_list(orvo_handle *handle, const char *path, const char *filter, uint32_t *count, struct orvo_list **list,
                   uint32_t flags)
{
    (void)flags;
    if (!handle)
        return ORVO_E_NOT_BOUND;
    if (!path || !list)
        return ORVO_E_INVALID;
    *list = nullptr;
    return guarded([&]() -> uint32_t {
        if (uint32_t status = failpoint(Op::list, path))
            return status;
        Session &session = *handle->session;
        session.walked.reset();
        const std::string dir = as_dir(joined(handle->root, path));
        const JoinedSlashes *slashes = nullptr;
        if (uint32_t status = session.slashes(&slashes))
            return status;
        if (slashes->joined(dir))
            return ORVO_E_NOT_FOUND; // its final "/" lies inside a key
        const std::optional<std::string> end = prefix_end(dir);
        std::optional<WindowCursor> held = session.held_rows(dir, end);
        bool nothing = false;
        if (uint32_t status = session.holds_nothing(held, &nothing))
            return status;
        if (nothing)
            return ORVO_E_NOT_FOUND;
        auto keys = std::make_unique<struct orvo_list>();
        keys->path = path;
        bool found = false;
        if (uint32_t status =
                collect_keys(session, dir, end, held, *slashes, filter ? filter : "", &keys->keys, &found))
            return status;
        if (!found) {
            bool declared = false;
            if (uint32_t status = declared_at_or_below(*handle->session, dir, &declared))
                return status;
            if (!declared)
                return ORVO_E_NOT_FOUND;
        }
        if (is_numeric_list(dir, *slashes))
            sort_numerically(keys->keys);
        if (count)
            *count = static_cast<uint32_t>(keys->keys.size());
        *list = keys.release();
        return 0;
    });
}

uint32_t orvo_list_start(struct orvo_list *list)
{
    if (!list)
        return ORVO_E_INVALID;
    return guarded([&]() -> uint32_t {
        if (uint32_t status = failpoint(Op::list_start, list->path))
            return status;
        list->next = 0;
        return 0;
    });
}

uint32_t orvo_list_next(struct orvo_list *list, const char **key, uint32_t *unused1, uint32_t *unused2)
{
    if (unused1)
        *unused1 = 0;
    if (unused2)
        *unused2 = 0;
    if (!list || !key)
        return ORVO_E_INVALID;
    *key = nullptr;
    return guarded([&]() -> uint32_t {
        if (uint32_t status = failpoint(Op::list_next, list->path))
            return status;
        if (list->next >= list->keys.size())
            return ORVO_E_END;
        *key = list->keys[list->next++].c_str();
        return 0;
    });
}

void orvo_list_free(struct orvo_list *list)
{
    delete list;
}

uint32_t orvo_datalist(orvo_handle *handle, const char *path, const char *filter, uint32_t *count,
                       struct orvo_datalist **datalist, uint32_t flags)
{
    (void)flags;
    if (!handle)
        return ORVO_E_NOT_BOUND;
    if (!path || !datalist)
        return ORVO_E_INVALID;
    *datalist = nullptr;
    return guarded([&]() -> uint32_t {
        if (uint32_t status = failpoint(Op::datalist, path))
            return status;
        if (uint32_t status = open_datalist(handle, path, filter, std::numeric_limits<std::size_t>::max(), datalist))
            return status;
        if (count)
            *count = static_cast<uint32_t>((*datalist)->entries.size());
        return 0;
    });
}

uint32_t orvo_chunk_datalist(orvo_handle *handle, const char *path, const char *filter, uint32_t chunk_size,
                             struct orvo_datalist **datalist, uint32_t flags)
{
    (void)flags;
    if (!handle)
        return ORVO_E_NOT_BOUND;
    if (!path || !datalist || chunk_size == 0)
        return ORVO_E_INVALID;
    *datalist = nullptr;
    return guarded([&]() -> uint32_t {
        if (uint32_t status = failpoint(Op::chunk_datalist, path))
            return status;
        return open_datalist(handle, path, filter, chunk_size, datalist);
    });
}

uint32_t orvo_datalist_next(struct orvo_datalist *datalist, const char **name, uint32_t *item_type, const void **data,
                            uint32_t *length, uint32_t *unused)
{
    if (unused)
        *unused = 0;
    if (!datalist || !name || !data || !length)
        return ORVO_E_INVALID;
    *name = nullptr;
    *data = nullptr;
    *length = 0;
    return guarded([&]() -> uint32_t {
        if (uint32_t status = failpoint(Op::datalist_next, datalist->path))
            return status;
        if (datalist->next >= datalist->entries.size()) {
            if (datalist->exhausted)
                return ORVO_E_END;
            if (uint32_t status = load_chunk(*datalist, nullptr))
                return status;
            if (datalist->entries.empty())
                return ORVO_E_END;
        }
        const Entry &entry = datalist->entries[datalist->next++];
        *name = datalist->base() + entry.name_at;
        if (item_type)
            *item_type = entry.type;
        *data = datalist->base() + entry.data_at;
        *length = static_cast<uint32_t>(entry.data_length);
        return 0;
    });
}

uint32_t orvo_datalist_free(struct orvo_datalist *datalist)
{
    if (!datalist)
        return ORVO_E_INVALID;
    return guarded([&]() -> uint32_t {
        if (uint32_t status = failpoint(Op::datalist_free, datalist->path))
            return status;
        open_objects().datalists.erase(datalist);
        delete datalist;
        return 0;
    });
}

} // extern "C"

std::size_t orvo::testing::datalist_peak_entries(const struct orvo_datalist *datalist)
{
    return datalist->peak;
}
