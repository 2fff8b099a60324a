/*
 * orvo_store.cpp - the store's SQL texts and the reading of a path.
 */
#include "orvo_store.h"

#include <cstring>

#include "json_string.h"
#include "orvo.h"
#include "orvo_internal.h"

namespace orvo {
namespace {

// Keeps the SQL text of each statement and turns a path's joins column into element boundaries and
// back. sql_text indexes this table by the enum's value, so its texts must stand in the order of
// Sql. Joins::read keeps a view of the column's bytes, which joined, separator and offsets decode
// on demand, so the row must stay current while they are used; joins_column writes the same bytes
// from offsets. prefix_end and past_subtree work on path bytes alone and give the bounds at which
// range reads stop or resume.
constexpr const char *kSql[static_cast<std::size_t>(Sql::count)] = {
    "SELECT 1 FROM items WHERE path >= ?1 LIMIT 1",
    "SELECT type, data FROM items WHERE path = ?1",
    "SELECT path, type, data, NULL FROM items WHERE path >= ?1 ORDER BY path",
    "SELECT path, type, data, joins FROM items WHERE path >= ?1 ORDER BY path",
    "SELECT path, joins FROM lists WHERE path >= ?1 ORDER BY path",
    "SELECT path, joins FROM items INDEXED BY items_joined WHERE joins IS NOT NULL AND path >= ?1 ORDER BY path",
    "SELECT path, joins FROM lists INDEXED BY lists_joined WHERE joins IS NOT NULL AND path >= ?1 ORDER BY path",
    "SELECT joins FROM items WHERE path = ?1",
    "SELECT joins FROM lists WHERE path = ?1",
    "INSERT INTO items(path, type, data, joins) VALUES(?1, ?2, ?3, ?4) ON CONFLICT(path) DO UPDATE SET type = "
    "excluded.type, data = excluded.data WHERE joins IS excluded.joins",
    "INSERT INTO lists(path, joins) VALUES(?1, ?2) ON CONFLICT(path) DO UPDATE SET joins = excluded.joins WHERE "
    "joins IS excluded.joins",
    "DELETE FROM items WHERE path = ?1",
    "DELETE FROM lists WHERE path = ?1",
    "DELETE FROM items WHERE path >= ?1 AND path < ?2 AND joins IS NULL",
    "DELETE FROM lists WHERE path >= ?1 AND path < ?2 AND joins IS NULL",
    "SELECT prefix FROM older.joined WHERE prefix >= ?1 ORDER BY prefix",
    "SELECT path FROM older.items WHERE path >= ?1 ORDER BY path",
    "SELECT path FROM older.lists WHERE path >= ?1 ORDER BY path",
    "UPDATE main.items SET joins = ?2 WHERE path = ?1",
    "UPDATE main.lists SET joins = ?2 WHERE path = ?1",
};

// Built byte by byte, so neither the host's byte order nor the alignment of the blob matters.
uint32_t load_le32(const unsigned char *bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

std::string stamp_and_schema()
{
    return "PRAGMA main.application_id=" + std::to_string(kApplicationId) +
           ";PRAGMA main.user_version=" + std::to_string(kFormatVersion) + ";" + kSchema;
}

} // namespace

std::string new_store_sql()
{
    // The journal mode comes before BEGIN because SQLite does not change it inside a transaction.
    return "PRAGMA main.journal_mode=OFF;BEGIN;" + stamp_and_schema();
}

std::string copy_older_sql()
{
    return new_store_sql() +
           "INSERT INTO main.items(path, type, data) SELECT path, type, data FROM older.items ORDER BY path;"
           "INSERT INTO main.lists(path) SELECT path FROM older.lists ORDER BY path;";
}

const char *sql_text(Sql which)
{
    return kSql[static_cast<std::size_t>(which)];
}

// *out is reset first, so a refused column leaves it without joins; a column of size 0 succeeds
// with none.
uint32_t Joins::read(std::string_view path, const void *bytes, std::size_t size, Joins *out)
{
    *out = Joins();
    if (size % 4 != 0)
        return ORVO_E_INVALID;
    Joins joins;
    joins.bytes_ = static_cast<const unsigned char *>(bytes);
    joins.count_ = size / 4;
    // Starting at 0 makes the one strict comparison refuse the leading "/" as well as repeated and
    // descending offsets.
    uint32_t last = 0;
    for (std::size_t i = 0; i < joins.count_; ++i) {
        const uint32_t at = joins[i];
        if (at <= last || at + 1 >= path.size() || path[at] != '/')
            return ORVO_E_INVALID;
        last = at;
    }
    *out = joins;
    return 0;
}

uint32_t Joins::operator[](std::size_t i) const
{
    return load_le32(bytes_ + 4 * i);
}

// Halves [low, high), which finds an offset only because they ascend.
bool Joins::joined(std::size_t offset) const
{
    std::size_t low = 0;
    std::size_t high = count_;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const uint32_t at = (*this)[middle];
        if (at == offset)
            return true;
        if (at < offset)
            low = middle + 1;
        else
            high = middle;
    }
    return false;
}

std::size_t Joins::separator(std::string_view path, std::size_t from) const
{
    std::size_t slash = path.find('/', from);
    if (empty())
        return slash;
    // In "/if/Ethernet0/1/state" with joins {13}, a search from 4 finds 13, skips it and returns
    // 15.
    while (slash != std::string_view::npos && joined(slash))
        slash = path.find('/', slash + 1);
    return slash;
}

std::vector<uint32_t> Joins::offsets() const
{
    std::vector<uint32_t> found(count_);
    for (std::size_t i = 0; i < count_; ++i)
        found[i] = (*this)[i];
    return found;
}

std::string joins_column(const std::vector<uint32_t> &offsets)
{
    std::string bytes;
    bytes.reserve(4 * offsets.size());
    // Lowest byte first, as load_le32 reads it: 13 becomes the bytes 13, 0, 0, 0.
    for (const uint32_t at : offsets)
        for (int shift = 0; shift < 32; shift += 8)
            bytes += static_cast<char>((at >> shift) & 0xff);
    return bytes;
}

std::vector<std::string_view> split_elements(std::string_view path, const uint32_t *joined, std::size_t count)
{
    // Only the end is cut, so the joined offsets still count from the path's first byte.
    if (path.ends_with('/'))
        path.remove_suffix(1);
    std::vector<std::string_view> elements;
    std::size_t from = path.starts_with('/') ? 1 : 0;
    const uint32_t *next_joined = joined;
    // Runs one step past the last byte, so that the end of the path closes the last element as a
    // separator would.
    for (std::size_t at = from; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        // One pass over the offsets is enough because they ascend. With {13},
        // "/if/Ethernet0/1/state" splits at 3 and 15 into "if", "Ethernet0/1" and "state".
        if (at < path.size() && next_joined != joined + count && *next_joined == at) {
            ++next_joined;
            continue;
        }
        elements.push_back(path.substr(from, at - from));
        from = at + 1;
    }
    return elements;
}

std::string elements_text(std::string_view path, const std::vector<uint32_t> &joined)
{
    std::string text = "[";
    for (std::string_view element : split_elements(path, joined.data(), joined.size())) {
        if (text.size() > 1)
            text += ", ";
        text += '"';
        json_string::append_json_bytes(text, element);
        text += '"';
    }
    return text + "]";
}

bool is_numeric_list(std::string_view path)
{
    constexpr std::string_view kMark = "__list_u";
    // Left in place, a final "/" would be the one memrchr finds, and no text would remain to
    // search.
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    if (path.size() < kMark.size())
        return false;
    // The C library's searches: every list a show opens asks this.
    if (const void *slash = memrchr(path.data(), '/', path.size()))
        path.remove_prefix(static_cast<const char *>(slash) - path.data() + 1);
    return memmem(path.data(), path.size(), kMark.data(), kMark.size()) != nullptr;
}

std::optional<std::string> prefix_end(std::string_view prefix)
{
    std::string end(prefix);
    // A 0xff byte cannot be raised, so it is dropped and the byte before it is raised instead: "a"
    // followed by 0xff gives "b".
    while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xff)
        end.pop_back();
    if (end.empty())
        return std::nullopt;
    end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
    return end;
}

// With end 15, "/if/Ethernet0/1/state" gives "/if/Ethernet0/10", which sorts above everything that
// begins with "/if/Ethernet0/1/".
std::string past_subtree(std::string_view path, std::size_t end)
{
    std::string next;
    next.reserve(end + 1);
    next.append(path.substr(0, end));
    next += '0'; // the byte after "/"
    return next;
}

} // namespace orvo
