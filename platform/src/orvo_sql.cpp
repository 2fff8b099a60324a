/*
 * orvo_sql.cpp - the store plumbing that the reader, the writer and the scan
 * share: opening a read snapshot, statements, range walks and the key order
 * of numeric lists.
 */
#include <cstring>
#include <utility>

#include "orvo_internal.h"

namespace orvo {

uint32_t sql_status(int rc)
{
    return (rc & 0xff) == SQLITE_NOMEM ? ORVO_E_NO_MEMORY : ORVO_E_STORE_IO;
}

uint32_t open_snapshot(Db &db)
{
    sqlite3 *raw = nullptr;
    int rc = sqlite3_open_v2(orvo_store_file(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    db.reset(raw);
    if (rc != SQLITE_OK)
        return ORVO_E_STORE_OPEN;
    // A writer holds the lock only while it commits.
    sqlite3_busy_timeout(db.get(), 2000);
    if (sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return ORVO_E_STORE_OPEN;
    // The first read fixes the snapshot; it also rejects a file that is no
    // store (not a database, or never given its schema by a writer).
    Stmt probe;
    sqlite3_stmt *stmt = nullptr;
    if (prepare_once(db.get(), probe, "SELECT 1 FROM items LIMIT 1", &stmt) != 0)
        return ORVO_E_STORE_OPEN;
    rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return ORVO_E_STORE_OPEN;
    return 0;
}

uint32_t prepare_once(sqlite3 *db, Stmt &slot, const char *sql, sqlite3_stmt **out)
{
    if (!slot) {
        sqlite3_stmt *stmt = nullptr;
        int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return sql_status(rc);
        }
        slot.reset(stmt);
    }
    *out = slot.get();
    return 0;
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

bool is_numeric_list(std::string_view path)
{
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    std::size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return last.find("__list_u") != std::string_view::npos;
}

NumericKey numeric_key(std::string_view key)
{
    NumericKey parts{false, {}, key};
    if (!key.empty() && key.back() == '/')
        key.remove_suffix(1);
    if (key.empty() || key.find_first_not_of("0123456789") != std::string_view::npos)
        return parts;
    std::size_t first = key.find_first_not_of('0');
    parts.number = true;
    parts.digits = first == std::string_view::npos ? std::string_view{} : key.substr(first);
    return parts;
}

bool numeric_key_less(const NumericKey &a, const NumericKey &b)
{
    if (a.number != b.number)
        return a.number;
    if (a.number) {
        if (a.digits.size() != b.digits.size())
            return a.digits.size() < b.digits.size();
        if (int order = a.digits.compare(b.digits); order != 0)
            return order < 0;
    }
    return a.raw < b.raw;
}

bool numeric_key_less(std::string_view a, std::string_view b)
{
    return numeric_key_less(numeric_key(a), numeric_key(b));
}

RangeCursor::RangeCursor(sqlite3_stmt *stmt, std::optional<std::string> end) : stmt_(stmt), end_(std::move(end))
{
    end_in_statement_ = end_ && sqlite3_bind_parameter_count(stmt_) >= 2;
    if (end_in_statement_)
        sqlite3_bind_text(stmt_, 2, end_->data(), static_cast<int>(end_->size()), SQLITE_STATIC);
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
    sqlite3_bind_text(stmt_, 1, lowest_.data(), static_cast<int>(lowest_.size()), SQLITE_STATIC);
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
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, 0));
        path_ = {text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, 0))};
        if (end_ && !end_in_statement_ && path_ >= *end_)
            valid_ = false;
    }
    if (!valid_)
        path_ = {};
    if (rc == SQLITE_ROW || rc == SQLITE_DONE)
        return 0;
    return sql_status(rc);
}

uint32_t RangeCursor::type() const
{
    return static_cast<uint32_t>(sqlite3_column_int64(stmt_, 1));
}

const void *RangeCursor::data(uint32_t *length) const
{
    static const unsigned char empty = 0;
    const void *blob = sqlite3_column_blob(stmt_, 2);
    *length = static_cast<uint32_t>(sqlite3_column_bytes(stmt_, 2));
    return blob ? blob : &empty;
}

} // namespace orvo
