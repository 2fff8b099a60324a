/*
 * orvo_store.cpp - the store's SQL texts and its element rule.
 */
#include "orvo_store.h"

#include <cstring>

#include "orvo.h"
#include "orvo_internal.h"

namespace orvo {
namespace {

constexpr const char *kSql[static_cast<std::size_t>(Sql::count)] = {
    "SELECT 1 FROM items WHERE path >= ?1 LIMIT 1",
    "SELECT type, data FROM items WHERE path = ?1",
    "SELECT path, type, data FROM items WHERE path >= ?1 ORDER BY path",
    "SELECT path FROM lists WHERE path >= ?1 ORDER BY path",
    "SELECT prefix FROM joined WHERE prefix >= ?1 ORDER BY prefix",
    "INSERT OR REPLACE INTO items(path, type, data) VALUES(?1, ?2, ?3)",
    "INSERT OR IGNORE INTO lists(path) VALUES(?1)",
    "INSERT OR IGNORE INTO joined(prefix) VALUES(?1)",
    "DELETE FROM items WHERE path = ?1",
    "DELETE FROM items WHERE path >= ?1 AND path < ?2",
    "DELETE FROM lists WHERE path >= ?1 AND path < ?2",
    "DELETE FROM joined WHERE prefix >= ?1 AND prefix < ?2",
    "DELETE FROM joined WHERE prefix = ?1",
};

// A real router joins "/" at a few positions per list of names; a store
// that claims more is damaged.
constexpr std::size_t kMostJoined = 1 << 20;

void append_json_text(std::string &out, std::string_view text)
{
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            static const char kDigits[] = "0123456789abcdef";
            out += "\\u00";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0xf];
        } else {
            out += c;
        }
    }
    out += '"';
}

std::string stamp_and_schema()
{
    return "PRAGMA main.application_id=" + std::to_string(kApplicationId) +
           ";PRAGMA main.user_version=" + std::to_string(kFormatVersion) + ";" + kSchema;
}

} // namespace

std::string new_store_sql()
{
    return "PRAGMA journal_mode=OFF;BEGIN;" + stamp_and_schema() + "COMMIT;PRAGMA journal_mode=WAL;";
}

std::string copy_format_1_sql()
{
    return "PRAGMA main.journal_mode=OFF;BEGIN;" + stamp_and_schema() +
           "INSERT INTO main.items(path, type, data) SELECT path, type, data FROM older.items ORDER BY path;"
           "INSERT INTO main.lists(path) SELECT path FROM older.lists ORDER BY path;"
           "COMMIT;PRAGMA main.journal_mode=WAL;";
}

const char *sql_text(Sql which)
{
    return kSql[static_cast<std::size_t>(which)];
}

void JoinedSlashes::forget(std::string_view prefix)
{
    if (auto it = prefixes_.find(prefix); it != prefixes_.end())
        prefixes_.erase(it);
}

void JoinedSlashes::forget_below(std::string_view dir)
{
    auto it = prefixes_.lower_bound(dir);
    while (it != prefixes_.end() && std::string_view(*it).starts_with(dir))
        it = prefixes_.erase(it);
}

std::size_t JoinedSlashes::last_separator(std::string_view path, std::size_t before) const
{
    std::size_t end = before;
    while (end > 0) {
        // memrchr: paths are long, and a byte loop back to the slash is not.
        const auto *slash = static_cast<const char *>(memrchr(path.data(), '/', end));
        if (!slash)
            return std::string_view::npos;
        const auto at = static_cast<std::size_t>(slash - path.data());
        if (!joined(path.substr(0, at + 1)))
            return at;
        end = at;
    }
    return std::string_view::npos;
}

std::vector<uint32_t> JoinedSlashes::offsets(std::string_view path) const
{
    std::vector<uint32_t> found;
    if (empty())
        return found;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
        if (joined(path.substr(0, slash + 1)))
            found.push_back(static_cast<uint32_t>(slash));
    return found;
}

uint32_t JoinedSlashes::load(Statements &statements, sqlite3 *db)
{
    prefixes_.clear();
    sqlite3_stmt *stmt = nullptr;
    if (uint32_t status = statements.get(db, Sql::joined_range, &stmt))
        return schema_status(db, status);
    RangeCursor rows(stmt, std::nullopt);
    uint32_t status = rows.seek("");
    while (status == 0 && rows.valid()) {
        if (prefixes_.size() == kMostJoined || !rows.path().ends_with('/')) {
            prefixes_.clear();
            return ORVO_E_NOT_A_STORE;
        }
        prefixes_.emplace_hint(prefixes_.end(), rows.path());
        status = rows.next();
    }
    return status;
}

std::vector<std::string_view> split_elements(std::string_view path, const uint32_t *joined, std::size_t count)
{
    if (path.ends_with('/'))
        path.remove_suffix(1);
    std::vector<std::string_view> elements;
    std::size_t from = path.starts_with('/') ? 1 : 0;
    const uint32_t *next_joined = joined;
    for (std::size_t at = from; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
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
        append_json_text(text, element);
    }
    return text + "]";
}

bool is_numeric_list(std::string_view path, const JoinedSlashes &joined)
{
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = joined.last_separator(path, path.size());
    if (slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    return path.find("__list_u") != std::string_view::npos;
}

std::optional<std::string> prefix_end(std::string_view prefix)
{
    std::string end(prefix);
    while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xff)
        end.pop_back();
    if (end.empty())
        return std::nullopt;
    end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
    return end;
}

std::string past_subtree(std::string_view path, std::size_t end)
{
    std::string next;
    next.reserve(end + 1);
    next.append(path.substr(0, end));
    next += '0'; // the byte after "/"
    return next;
}

} // namespace orvo
