/*
 * orvo_numeric.cpp - the order of numeric ("__list_u") lists: the key
 * order itself, and the walk that reads such a list in chunks.
 *
 * A numeric list is not in byte order in the store. Read whole, it is
 * sorted once. Read in chunks, it is walked by classes that the store does
 * keep in order: the keys of zeros alone, then for each count L of
 * significant digits the numbers with L digits, merged over their counts
 * of leading zeros (each count a run of the index in byte order, from which
 * keys of other lengths are skipped by seeking past their prefix), then
 * the keys that are no numbers, in byte order.
 */
#include <algorithm>
#include <deque>
#include <memory>

#include "orvo_reader.h"

namespace orvo {

namespace {

/* A key taken apart for the key order once, for sorting many keys: whether
 * it is a number, its digits without leading zeros, and the key itself. */
struct NumericKey {
    bool number;
    std::string_view digits;
    std::string_view raw;
};

NumericKey numeric_key(std::string_view key)
{
    NumericKey parts{false, {}, key};
    if (!key.empty() && key.back() == '/')
        key.remove_suffix(1);
    if (key.empty())
        return parts;
    std::size_t first = key.size(); // the first digit that is no 0
    for (std::size_t at = 0; at < key.size(); ++at) {
        if (key[at] < '0' || key[at] > '9')
            return parts;
        if (key[at] != '0' && first == key.size())
            first = at;
    }
    parts.number = true;
    parts.digits = key.substr(first);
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

/* The count of digits of a key that is a number without leading zeros (a
 * final "/" aside), kOther for a key that is no number, and kZeros for a
 * number with leading zeros. */
constexpr std::size_t kOther = SIZE_MAX - 1;
constexpr std::size_t kZeros = SIZE_MAX;

std::size_t digit_class(std::string_view key)
{
    std::size_t length = key.size();
    if (length > 0 && key[length - 1] == '/')
        --length;
    if (length == 0)
        return kOther;
    for (std::size_t at = 0; at < length; ++at)
        if (key[at] < '0' || key[at] > '9')
            return kOther;
    return key[0] == '0' && length > 1 ? kZeros : length;
}

/* Puts items, given in byte order of their keys (key(item)), in the order
 * of a numeric list. Numbers without leading zeros go by their count of
 * digits, then in byte order, and the keys that are no numbers follow in
 * byte order: for keys in byte order, a stable count by that class is the
 * whole sort, with no index or key list beside the items. Leading zeros,
 * or numbers too long to count by, take the full comparison. Each key's
 * class is taken once; a show sorts a short list per record it prints. */
template <class Item, class Key>
void put_in_numeric_order(std::vector<Item> &items, Key key)
{
    constexpr std::size_t kCounted = 64;
    constexpr std::size_t kOthersSlot = kCounted; // past every counted class
    constexpr std::size_t kOnStack = 256;
    unsigned char on_stack[kOnStack];
    std::unique_ptr<unsigned char[]> on_heap;
    unsigned char *slots = on_stack;
    if (items.size() > kOnStack) {
        on_heap = std::make_unique<unsigned char[]>(items.size());
        slots = on_heap.get();
    }
    bool in_order = true;
    std::size_t top = 0; // the highest slot taken
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::size_t key_class = digit_class(key(items[i]));
        if (key_class == kZeros || (key_class != kOther && key_class >= kCounted)) {
            std::stable_sort(items.begin(), items.end(), [&](const Item &a, const Item &b) {
                return numeric_key_less(numeric_key(key(a)), numeric_key(key(b)));
            });
            return;
        }
        slots[i] = static_cast<unsigned char>(key_class == kOther ? kOthersSlot : key_class);
        in_order = in_order && slots[i] >= top;
        top = std::max<std::size_t>(top, slots[i]);
    }
    if (in_order)
        return;
    std::size_t starts[kOthersSlot + 2] = {};
    for (std::size_t i = 0; i < items.size(); ++i)
        ++starts[slots[i] + 1];
    for (std::size_t slot = 1; slot <= top; ++slot)
        starts[slot] += starts[slot - 1];
    std::vector<Item> sorted(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        sorted[starts[slots[i]]++] = std::move(items[i]);
    items = std::move(sorted);
}

} // namespace

std::vector<std::size_t> numeric_order(const std::vector<std::string_view> &keys)
{
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    put_in_numeric_order(order, [&keys](std::size_t at) { return keys[at]; });
    return order;
}

namespace {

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

} // namespace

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

void sort_entries_numerically(struct orvo_datalist &list)
{
    put_in_numeric_order(list.entries, [&list](const Entry &entry) { return list.name(entry); });
}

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

void sort_numerically(std::vector<std::string> &keys)
{
    put_in_numeric_order(keys, [](const std::string &key) { return std::string_view(key); });
}

} // namespace orvo
