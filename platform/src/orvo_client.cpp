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
 * chunk. A numeric ("__list_u") list in chunks rescans the list for each
 * chunk, keeping the chunk's best entries in a bounded heap.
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

#include "orvo_internal.h"

namespace orvo {
namespace {

enum Query : std::size_t {
    kItemGet,
    kItemRange,
    kListRange,
    kListExact,
    kQueryCount,
};

constexpr const char *kQueries[kQueryCount] = {
    "SELECT type, data FROM items WHERE path = ?1",
    "SELECT path, type, data FROM items WHERE path >= ?1 AND path < ?2 ORDER BY path",
    "SELECT path FROM lists WHERE path >= ?1 AND path < ?2 ORDER BY path",
    "SELECT 1 FROM lists WHERE path = ?1",
};

/* One connection in its read snapshot, with its statements prepared on
 * first use. */
struct Session {
    Db db;
    Stmt stmts[kQueryCount];

    uint32_t query(Query which, sqlite3_stmt **out) { return prepare_once(db.get(), stmts[which], kQueries[which], out); }
};

struct Entry {
    std::string name;
    uint32_t type;
    std::vector<unsigned char> data;
};

bool filter_matches(const std::string &filter, std::string_view name)
{
    if (filter.empty())
        return true;
    return fnmatch(filter.c_str(), std::string(name).c_str(), 0) == 0;
}

std::string as_dir(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

/* The first path of the subtree after `element` below dir. */
std::string past_subtree(const std::string &dir, std::string_view element)
{
    std::string next = dir;
    next += element;
    next += '0'; // the byte after "/"
    return next;
}

/* Whether the store holds anything at or below dir: a declared list. (Items
 * below dir are known to the caller from its own walk.) */
uint32_t declared_at_or_below(Session &session, const std::string &dir, bool *found)
{
    sqlite3_stmt *stmt = nullptr;
    if (uint32_t status = session.query(kListRange, &stmt))
        return status;
    RangeCursor lists(stmt, prefix_end(dir));
    if (uint32_t status = lists.seek(dir))
        return status;
    *found = lists.valid();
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
    std::string path; // as opened, for failpoints
    std::string dir;  // absolute, ending in "/"
    std::string filter;
    bool numeric = false;
    std::size_t chunk = 0;
    std::vector<Entry> entries;
    std::size_t next = 0;
    std::optional<std::string> last; // name of the last entry loaded
    bool exhausted = false;
    bool saw_items = false; // the walk met items at or below dir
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
        for (struct orvo_datalist *list : datalists) delete list;
        for (orvo_handle *handle : handles) delete handle;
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
 * order; visit(name, cursor) returns false to stop. */
template <class Visit>
uint32_t walk_children(struct orvo_datalist &list, const std::optional<std::string> &after, Visit &&visit)
{
    sqlite3_stmt *stmt = nullptr;
    if (uint32_t status = list.session->query(kItemRange, &stmt))
        return status;
    RangeCursor items(stmt, prefix_end(list.dir));
    std::string start = list.dir;
    if (after)
        start += *after;
    uint32_t status = items.seek(std::move(start));
    while (status == 0 && items.valid()) {
        list.saw_items = true;
        std::string_view name = items.path().substr(list.dir.size());
        std::size_t slash = name.find('/');
        if (slash != std::string_view::npos) {
            status = items.seek(past_subtree(list.dir, name.substr(0, slash)));
            continue;
        }
        if ((!after || name != *after) && filter_matches(list.filter, name) && !visit(name, items))
            break;
        status = items.next();
    }
    return status;
}

Entry make_entry(std::string_view name, const RangeCursor &row)
{
    uint32_t length = 0;
    const auto *data = static_cast<const unsigned char *>(row.data(&length));
    return Entry{std::string(name), row.type(), std::vector<unsigned char>(data, data + length)};
}

bool entry_less(const Entry &a, const Entry &b)
{
    return numeric_key_less(a.name, b.name);
}

/* Loads the next chunk in byte order: the entries after the last one. */
uint32_t load_in_path_order(struct orvo_datalist &list)
{
    bool full = false;
    uint32_t status = walk_children(list, list.last, [&](std::string_view name, const RangeCursor &row) {
        list.entries.push_back(make_entry(name, row));
        full = list.entries.size() >= list.chunk;
        return !full;
    });
    list.exhausted = !full;
    return status;
}

/* Loads the next chunk in numeric order: the chunk's smallest entries among
 * those after the last one, found by a walk over the whole list. */
uint32_t load_in_numeric_order(struct orvo_datalist &list)
{
    std::vector<Entry> &heap = list.entries; // max-heap while walking
    uint32_t status = walk_children(list, std::nullopt, [&](std::string_view name, const RangeCursor &row) {
        if (list.last && !numeric_key_less(*list.last, name))
            return true;
        if (heap.size() >= list.chunk) {
            if (!numeric_key_less(name, heap.front().name))
                return true;
            std::pop_heap(heap.begin(), heap.end(), entry_less);
            heap.pop_back();
        }
        heap.push_back(make_entry(name, row));
        std::push_heap(heap.begin(), heap.end(), entry_less);
        return true;
    });
    std::sort_heap(heap.begin(), heap.end(), entry_less);
    list.exhausted = heap.size() < list.chunk;
    return status;
}

uint32_t load_chunk(struct orvo_datalist &list)
{
    list.entries.clear();
    list.next = 0;
    uint32_t status = list.numeric ? load_in_numeric_order(list) : load_in_path_order(list);
    if (status != 0) {
        list.entries.clear();
        return status;
    }
    if (!list.entries.empty())
        list.last = list.entries.back().name;
    list.peak = std::max(list.peak, list.entries.size());
    return 0;
}

uint32_t open_datalist(orvo_handle *handle, const char *path, const char *filter, std::size_t chunk,
                       struct orvo_datalist **out)
{
    auto list = std::make_unique<struct orvo_datalist>();
    list->session = handle->session;
    list->path = path;
    list->dir = as_dir(handle->root + path);
    list->filter = filter ? filter : "";
    list->numeric = is_numeric_list(list->dir);
    list->chunk = chunk;
    if (uint32_t status = load_chunk(*list))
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

/* Collects the keys of dir; *found tells whether any key exists before the
 * filter. */
uint32_t collect_keys(Session &session, const std::string &dir, const std::string &filter,
                      std::vector<std::string> *keys, bool *found)
{
    sqlite3_stmt *item_stmt = nullptr;
    sqlite3_stmt *list_stmt = nullptr;
    if (uint32_t status = session.query(kItemRange, &item_stmt))
        return status;
    if (uint32_t status = session.query(kListRange, &list_stmt))
        return status;
    RangeCursor items(item_stmt, prefix_end(dir));
    RangeCursor lists(list_stmt, prefix_end(dir));
    uint32_t status = items.seek(dir);
    if (status == 0)
        status = lists.seek(dir);
    // The declared list dir itself has no element below dir.
    if (status == 0 && lists.valid() && lists.path() == dir)
        status = lists.next();
    while (status == 0 && (items.valid() || lists.valid())) {
        bool from_items = items.valid() && (!lists.valid() || items.path() < lists.path());
        RangeCursor &head = from_items ? items : lists;
        std::string_view rest = head.path().substr(dir.size());
        std::size_t slash = rest.find('/');
        std::string_view element = rest.substr(0, slash);
        *found = true;
        if (filter_matches(filter, element))
            keys->emplace_back(slash == std::string_view::npos ? rest : rest.substr(0, slash + 1));
        if (slash == std::string_view::npos) {
            status = head.next();
            continue;
        }
        std::string next = past_subtree(dir, element);
        if (items.valid() && items.path() < next)
            status = items.seek(next);
        if (status == 0 && lists.valid() && lists.path() < next)
            status = lists.seek(next);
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
        if (uint32_t status = open_snapshot(session->db))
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
        sqlite3_stmt *stmt = nullptr;
        if (uint32_t status = handle->session->query(kItemGet, &stmt))
            return status;
        std::string full = handle->root + path;
        sqlite3_bind_text(stmt, 1, full.data(), static_cast<int>(full.size()), SQLITE_STATIC);
        struct Reset {
            sqlite3_stmt *stmt;
            ~Reset() { sqlite3_reset(stmt); }
        } reset{stmt};
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            return ORVO_E_NOT_FOUND;
        if (rc != SQLITE_ROW)
            return sql_status(handle->session->db.get(), rc);
        auto size = static_cast<uint32_t>(sqlite3_column_bytes(stmt, 1));
        // A buffer even for an empty item: callers take a null one as none.
        void *copy = std::malloc(size ? size : 1);
        if (!copy)
            return ORVO_E_NO_MEMORY;
        if (size)
            std::memcpy(copy, sqlite3_column_blob(stmt, 1), size);
        if (item_type)
            *item_type = static_cast<uint32_t>(sqlite3_column_int64(stmt, 0));
        *data = copy;
        *length = size;
        return 0;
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
        auto keys = std::make_unique<struct orvo_list>();
        keys->path = path;
        std::string dir = as_dir(handle->root + path);
        bool found = false;
        if (uint32_t status = collect_keys(*handle->session, dir, filter ? filter : "", &keys->keys, &found))
            return status;
        if (!found) {
            bool declared = false;
            if (uint32_t status = declared_at_or_below(*handle->session, dir, &declared))
                return status;
            if (!declared)
                return ORVO_E_NOT_FOUND;
        }
        if (is_numeric_list(dir))
            std::stable_sort(keys->keys.begin(), keys->keys.end(),
                             [](const std::string &a, const std::string &b) { return numeric_key_less(a, b); });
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
            if (uint32_t status = load_chunk(*datalist))
                return status;
            if (datalist->entries.empty())
                return ORVO_E_END;
        }
        static const unsigned char empty = 0;
        const Entry &entry = datalist->entries[datalist->next++];
        *name = entry.name.c_str();
        if (item_type)
            *item_type = entry.type;
        *data = entry.data.empty() ? &empty : entry.data.data();
        *length = static_cast<uint32_t>(entry.data.size());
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
