/*
 * orvo_window.cpp - the row window's forward runs and its search, and the
 * entries' arena.
 */
#include "orvo_window.h"

#include <cstring>

namespace orvo {

namespace {

/* Where the data of an entry whose name is appended at name_at begins:
 * aligned as an allocation would be. */
std::size_t data_offset(std::size_t name_at, std::size_t name_length)
{
    return (name_at + name_length + 1 + 15) & ~std::size_t{15};
}

} // namespace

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

std::size_t RowWindow::lower_bound(std::string_view path) const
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

uint32_t RowWindow::fill(sqlite3_stmt *stmt, std::string start, std::optional<std::string> end, std::size_t shared)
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

} // namespace orvo
