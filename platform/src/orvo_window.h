/*
 * orvo_window.h - a read session's row window: the rows of one range of
 * paths held in memory, and the cursor that steps through them as a
 * RangeCursor steps through the store; and the entries, each a name and
 * data in one arena, that the window and the data lists hold.
 */
#ifndef ORVO_WINDOW_H
#define ORVO_WINDOW_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvo_internal.h"

namespace orvo {

/* An entry of a loaded chunk: its name (NUL-terminated) and data sit in
 * the chunk's arena. */
struct Entry {
    std::size_t name_at;
    std::size_t name_length;
    uint32_t type;
    std::size_t data_at;
    std::size_t data_length;
};

/* Appends an entry: its name, NUL-terminated, and its data. */
void append_entry(std::vector<Entry> &entries, std::string &arena, std::string_view name, uint32_t type,
                  const void *data, std::size_t length);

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
    std::size_t lower_bound(std::string_view path) const;

    /* Holds the rows of [start, end) instead, as many as fit from start on,
     * all of which begin with the first `shared` bytes of start; stmt is the
     * window's statement. On failure nothing is held. */
    uint32_t fill(sqlite3_stmt *stmt, std::string start, std::optional<std::string> end, std::size_t shared);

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
    /* Lists read held rows only in ranges where no path has joins. */
    uint32_t joins(Joins *out) const
    {
        *out = Joins();
        return 0;
    }

private:
    void settle() { valid_ = at_ < end_at_; }

    const RowWindow &window_;
    std::size_t at_;
    std::size_t end_at_ = 0; // the first held row at or past the end
    bool valid_ = false;
};

} // namespace orvo

#endif
