/*
 * orvo_client.cpp - the read side's C interface: bind, item get, key lists
 * and data lists, all read from the one snapshot that the bind opens. The
 * row window is orvo_window.cpp's, the numeric walk orvo_numeric.cpp's;
 * which "/" end an element is orvo_store.h's rule.
 *
 * Key lists: the keys of P are the distinct next elements of the items below
 * P and of the declared lists below P (a declared list names a subtree, so
 * its element is a subtree key ending in "/"). The walk takes one index
 * descent per key: it reads the first path of the range, derives the key and
 * seeks past that key's whole subtree. A non-empty filter is a shell glob
 * matched against the key without its final "/". A list opened for its
 * count holds all its keys; one opened without it, unless numeric (whose
 * order needs every key), holds one chunk of keys and reads the next from
 * the row where the last stopped, so that a walk over a large list holds
 * little whatever the router's size. A key that orvo_list_next gave stays
 * valid only until the next call.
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
#include <limits>
#include <set>
#include <vector>

#include "orvo_reader.h"

namespace orvo {

bool filter_matches(const std::string &filter, std::string_view name)
{
    if (filter.empty())
        return true;
    return fnmatch(filter.c_str(), std::string(name).c_str(), 0) == 0;
}

namespace {

std::string as_dir(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

/* Whether the store holds anything at or below dir: a declared list whose
 * path separates at the final "/" of dir. (Items below dir are known to the
 * caller from its own walk.) */
uint32_t declared_at_or_below(Session &session, const std::string &dir, bool *found)
{
    bool any = false;
    *found = false;
    if (uint32_t status = session.declares_lists(&any); status != 0 || !any)
        return status;
    sqlite3_stmt *stmt = nullptr;
    if (uint32_t status = session.query(Sql::list_range, &stmt))
        return status;
    RangeCursor lists(stmt, prefix_end(dir));
    uint32_t status = lists.seek(dir);
    while (status == 0 && lists.valid()) {
        Joins joins;
        if ((status = lists.joins(&joins)) != 0)
            break;
        if (joins.below(dir.size())) {
            *found = true;
            break;
        }
        status = lists.next();
    }
    return status;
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
    std::string path;              // as opened, for failpoints
    std::vector<std::string> keys; // all of them, or the chunk now read
    std::size_t next = 0;
    // A list read in chunks: where its range lies and where the next chunk
    // begins (unset: this chunk is the last).
    std::shared_ptr<Session> session;
    std::string dir;
    std::optional<std::string> end;
    bool joined = false;
    std::vector<std::string> open; // the walk's (KeyWalk)
    std::string filter;
    std::optional<std::string> resume;
    bool first_chunk = true;
    std::size_t peak = 0;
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
    else if (whole || list.joined) // a range with joins is read whole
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

/* What a key list or a data list of path (below the handle's root) reads:
 * its folder (with the final "/"), the first path past it, whether any path
 * in that range has joins, and the rows of it that the session holds. */
struct ListRange {
    std::string dir;
    std::optional<std::string> end;
    bool joined = false;
    std::optional<WindowCursor> held;
};

/* Fills range for path; NOT_FOUND when nothing lies below it. (A path
 * whose final "/" lies inside the keys of all paths that begin with it
 * is found missing by the walk, which skips them.) */
uint32_t open_range(orvo_handle *handle, const char *path, ListRange &range)
{
    Session &session = *handle->session;
    range.dir = as_dir(concat(handle->root, path));
    range.end = prefix_end(range.dir);
    if (uint32_t status = session.range_joined(range.dir, range.end, &range.joined))
        return status;
    if (!range.joined)
        session.held_rows(range.dir, range.end, range.held);
    bool nothing = false;
    if (uint32_t status = session.holds_nothing(range.held, &nothing))
        return status;
    return nothing ? ORVO_E_NOT_FOUND : 0;
}

uint32_t open_datalist(orvo_handle *handle, const char *path, const char *filter, std::size_t chunk,
                       struct orvo_datalist **out)
{
    ListRange range;
    if (uint32_t status = open_range(handle, path, range))
        return status;
    auto list = std::make_unique<struct orvo_datalist>();
    list->session = handle->session;
    list->path = path;
    list->dir = std::move(range.dir);
    list->end = std::move(range.end);
    list->joined = range.joined;
    list->filter = filter ? filter : "";
    list->numeric = is_numeric_list(list->dir);
    list->chunk = chunk;
    if (uint32_t status = load_chunk(*list, range.held ? &*range.held : nullptr))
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

/* The keys a list read in chunks holds at a time: few enough that the
 * store pages which a chunk's walk read are still cached when a show reads
 * the rows of its keys. */
constexpr std::size_t kChunkKeys = 32;

/* A walk of the keys of dir: at most `most` keys, from the row at `from`
 * (unset: from the start of dir); `from` ends up on the row of the next key
 * when the walk stopped for `most`, else unset. found tells whether any key
 * exists before the filter. In a range where some path has joins (joined),
 * the walk reads every row, since paths of one raw prefix may read it as
 * different keys, and gives each key once, where it first meets it: every
 * path between two of one subtree key begins with that key, so the keys
 * given that begin the current path (open, nested, as many as it has "/")
 * are all that a later row can give again. */
struct KeyWalk {
    KeyWalk(const std::string &dir_, bool joined_, const std::string &filter_, std::vector<std::string> &open_)
        : dir(dir_), joined(joined_), filter(filter_), open(open_)
    {
    }
    const std::string &dir;
    const bool joined;
    const std::string &filter;
    std::vector<std::string> &open;
    std::size_t most = std::numeric_limits<std::size_t>::max();
    std::optional<std::string> from;
    std::vector<std::string> keys;
    bool found = false;
};

/* Collects the keys of a walk from rows of items that end at the end of
 * dir, which stand on the walk's first row, and from the declared lists
 * (none: no list is declared). With walked, the items directly below dir
 * are kept there while they are few; *walked_all tells whether all of them
 * are. */
template <class Items>
uint32_t collect_from(Items &items, RangeCursor *lists, KeyWalk &kw, WalkedItems *walked, bool *walked_all)
{
    const std::string &dir = kw.dir;
    bool keep_walked = walked != nullptr;
    uint32_t status = 0;
    if (lists) {
        status = lists->seek(kw.from ? *kw.from : dir);
        // The declared list dir itself has no element below dir.
        if (status == 0 && lists->valid() && lists->path() == dir)
            status = lists->next();
    }
    kw.from.reset();
    Merged walk(items, lists);
    while (status == 0 && walk.valid()) {
        const std::string_view path = walk.path();
        if (kw.keys.size() >= kw.most) {
            kw.from = std::string(path);
            keep_walked = false;
            break;
        }
        const bool from_items = walk.on_item();
        Joins joins;
        if (kw.joined && (status = walk.joins(&joins)) != 0)
            break;
        if (!joins.below(dir.size())) {
            status = walk.next();
            continue;
        }
        const std::size_t slash = joins.separator(path, dir.size());
        const std::string_view rest = path.substr(dir.size());
        const std::string_view element = slash == std::string_view::npos ? rest : rest.substr(0, slash - dir.size());
        const std::string_view key = slash == std::string_view::npos ? rest : rest.substr(0, element.size() + 1);
        kw.found = true;
        bool given = false;
        if (kw.joined) {
            while (!kw.open.empty() && !rest.starts_with(kw.open.back()))
                kw.open.pop_back();
            given = std::find(kw.open.begin(), kw.open.end(), key) != kw.open.end();
        }
        if (!given && filter_matches(kw.filter, element)) {
            kw.keys.emplace_back(key);
            if (kw.joined && slash != std::string_view::npos)
                kw.open.emplace_back(key);
        }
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
        status = kw.joined ? walk.next() : walk.seek(past_subtree(path, slash));
    }
    if (walked_all)
        *walked_all = keep_walked;
    return status;
}

/* Collects the keys of a walk: from held, the window's rows of dir, when
 * it holds the whole of dir, else from the store, keeping the items
 * directly below dir, when few and all walked, in the session for the data
 * list of dir. */
uint32_t collect_keys(Session &session, const std::optional<std::string> &end, std::optional<WindowCursor> &held,
                      KeyWalk &kw)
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
        kw.keys.reserve(held->rows_left()); // at most a key a row
        return collect_from(*held, declared, kw, nullptr, nullptr);
    }
    sqlite3_stmt *item_stmt = nullptr;
    if (uint32_t status = session.query(kw.joined ? Sql::item_range_joins : Sql::item_range, &item_stmt))
        return status;
    RangeCursor items(item_stmt, end);
    if (uint32_t status = items.seek(kw.from ? *kw.from : kw.dir))
        return status;
    // Only a walk from the start of dir sees all the items directly below.
    const bool from_start = !kw.from;
    WalkedItems walked;
    walked.dir = kw.dir;
    bool walked_all = false;
    uint32_t status = collect_from(items, declared, kw, from_start ? &walked : nullptr, &walked_all);
    if (status == 0 && walked_all)
        session.walked = std::move(walked);
    return status;
}

/* Reads the next chunk of a list read in chunks: the first when it has
 * read none or is started again. */
uint32_t read_chunk(struct orvo_list &list, std::optional<std::string> from)
{
    list.first_chunk = !from;
    list.keys.clear();
    list.next = 0;
    if (!from)
        list.open.clear();
    KeyWalk kw(list.dir, list.joined, list.filter, list.open);
    kw.most = kChunkKeys;
    kw.from = std::move(from);
    std::optional<WindowCursor> none;
    uint32_t status = collect_keys(*list.session, list.end, none, kw);
    list.keys = std::move(kw.keys);
    list.resume = std::move(kw.from);
    list.peak = std::max(list.peak, list.keys.size());
    if (status != 0) {
        list.keys.clear();
        list.resume.reset();
    }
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
        std::string full = concat(handle->root, path);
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
        ListRange range;
        if (uint32_t status = open_range(handle, path, range))
            return status;
        auto keys = std::make_unique<struct orvo_list>();
        keys->path = path;
        const bool numeric = is_numeric_list(range.dir);
        const std::string filter_text = filter ? filter : "";
        KeyWalk kw(range.dir, range.joined, filter_text, keys->open);
        // A list held by the window is whole at no cost; the others are
        // read in chunks unless their count or numeric order needs them all.
        if (!count && !numeric && !range.held)
            kw.most = kChunkKeys;
        if (uint32_t status = collect_keys(session, range.end, range.held, kw))
            return status;
        if (!kw.found) {
            bool declared = false;
            if (uint32_t status = declared_at_or_below(session, range.dir, &declared))
                return status;
            if (!declared)
                return ORVO_E_NOT_FOUND;
        }
        keys->keys = std::move(kw.keys);
        keys->peak = keys->keys.size();
        if (numeric)
            sort_numerically(keys->keys);
        if (kw.most != std::numeric_limits<std::size_t>::max()) {
            keys->session = handle->session;
            keys->dir = std::move(range.dir);
            keys->end = std::move(range.end);
            keys->joined = range.joined;
            keys->filter = filter_text;
            keys->resume = std::move(kw.from);
        }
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
        if (!list->first_chunk)
            return read_chunk(*list, std::nullopt);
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
        if (list->next >= list->keys.size()) {
            if (!list->resume)
                return ORVO_E_END;
            if (uint32_t status = read_chunk(*list, std::move(list->resume)))
                return status;
            if (list->keys.empty())
                return ORVO_E_END;
        }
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

std::size_t orvo::testing::list_peak_keys(const struct orvo_list *list)
{
    return list->peak;
}
