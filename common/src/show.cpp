/*
 * show.cpp - the show toolkit: the only caller of the datastore client among
 * the show programs. Every failure goes back to the program as a status or
 * a failure kind, for it to tell in its own words.
 */
#include "show.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bag.h"
#include "bag_record.h"
#include "mpls_util.h"
#include "orvo.h"
#include "orvo_session.h"
#include "velk.h"

namespace show {
namespace {

constexpr std::size_t kLineSize = 256;
constexpr char kRecordTag[] = "decoded bag";
constexpr char kMask[] = "********";

/* Standard output: one large block of the toolkit's that every line is
 * written into by hand, handed to stdio when full, by flush() and at exit. */
constexpr std::size_t kOutputSize = 1 << 16;
char output_bytes[kOutputSize];
std::size_t output_used = 0;

/* A text that does not fit in what is left of the block. */
__attribute__((noinline)) void write_out_after_flush(const char *text, std::size_t length)
{
    flush();
    if (length >= kOutputSize) {
        std::fwrite(text, 1, length, stdout);
        return;
    }
    std::memcpy(output_bytes, text, length);
    output_used = length;
}

inline void write_out(const char *text, std::size_t length)
{
    if (length > kOutputSize - output_used) {
        write_out_after_flush(text, length);
        return;
    }
    std::memcpy(output_bytes + output_used, text, length);
    output_used += length;
}

/* An indent's blanks; a negative indent pads like a positive one, as
 * "%*s" does. */
void write_indent(int indent)
{
    static const char blanks[] = "                                                                ";
    auto count = static_cast<std::size_t>(indent < 0 ? -static_cast<long>(indent) : indent);
    while (count > 0) {
        const std::size_t n = count < sizeof blanks - 1 ? count : sizeof blanks - 1;
        write_out(blanks, n);
        count -= n;
    }
}

/* Digits of value in base 10 or 16 at the end of a buffer of 24; returns the first. */
char *digits_of(std::uint64_t value, unsigned base, char (&buffer)[24])
{
    char *at = buffer + sizeof buffer - 1;
    *at = '\0';
    do {
        *--at = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    return at;
}

const int flush_at_exit = std::atexit(flush);

int current_indent = 0;

/* The indent's blanks, then the formatted text cut to kLineSize - 1
 * characters. */
__attribute__((format(printf, 2, 0))) void vline(int indent, const char *format, va_list args)
{
    char text[kLineSize];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    write_indent(indent);
    if (length > 0)
        write_out(text, length < static_cast<int>(sizeof text) ? static_cast<std::size_t>(length) : sizeof text - 1);
}

} // namespace

void flush()
{
    if (output_used > 0)
        std::fwrite(output_bytes, 1, output_used, stdout);
    output_used = 0;
    std::fflush(stdout);
}

void out(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(output_bytes + output_used, kOutputSize - output_used, format, args);
    if (length >= 0 && static_cast<std::size_t>(length) < kOutputSize - output_used) {
        output_used += static_cast<std::size_t>(length);
    } else if (length >= 0) {
        /* Did not fit: what was written is dropped and the text goes again. */
        flush();
        if (static_cast<std::size_t>(length) < kOutputSize)
            output_used = static_cast<std::size_t>(std::vsnprintf(output_bytes, kOutputSize, format, again));
        else
            std::vfprintf(stdout, format, again);
    }
    va_end(again);
    va_end(args);
}

void line(int indent, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vline(indent, format, args);
    va_end(args);
}

void put_text(const char *text, std::size_t length)
{
    write_out(text, length);
}

void put_failure(const char *before, const char *path, std::uint32_t status)
{
    char digits[24];
    for (const char *part : std::initializer_list<const char *>{before, path, ": ", velk_strerror(status), " (0x",
                                                                digits_of(status, 16, digits), ")\n"})
        put(part);
}

void err(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

indent_scope::indent_scope(int columns) : saved_(current_indent)
{
    current_indent += columns;
}
indent_scope::~indent_scope()
{
    current_indent = saved_;
}
int indent()
{
    return current_indent;
}

void join_into(char *buffer, std::size_t size, std::initializer_list<const char *> parts)
{
    if (buffer == nullptr || size == 0)
        return;
    std::size_t used = 0;
    for (const char *part : parts) {
        const std::size_t length = strnlen(part, size - 1 - used);
        std::memcpy(buffer + used, part, length);
        used += length;
    }
    buffer[used] = '\0';
}

void format_into(char *buffer, std::size_t size, const char *format, ...)
{
    if (buffer == nullptr || size == 0)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, size, format, args);
    va_end(args);
    buffer[size - 1] = '\0';
}

namespace {

const char *next_key(struct orvo_list *list)
{
    const char *key = nullptr;
    std::uint32_t unused1 = 0;
    std::uint32_t unused2 = 0;
    if (list == nullptr || orvo_list_next(list, &key, &unused1, &unused2) != 0)
        return nullptr;
    return key;
}

} // namespace

/* ---- items ---- */

raw_item::raw_item(raw_item &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)), length_(other.length_), type_(other.type_), status_(other.status_)
{
}

raw_item::~raw_item()
{
    std::free(data_);
}

decoded::decoded(decoded &&other) noexcept
    : owner_(other.owner_), bag_(other.bag_), record_(std::exchange(other.record_, nullptr)), failure_(other.failure_),
      status_(other.status_), in_arena_(other.in_arena_)
{
}

decoded::~decoded()
{
    if (record_ == nullptr)
        return;
    if (in_arena_)
        owner_->arena_lent_ = false;
    else if (failure_ == failure::none)
        bag_free_indirections(record_, bag_.descriptor);
    owner_->give_back(record_);
}

key_list::key_list(key_list &&other) noexcept
    : list_(std::exchange(other.list_, nullptr)), status_(other.status_), count_(other.count_)
{
}

key_list::~key_list()
{
    if (list_ != nullptr)
        orvo_list_free(list_);
}

std::uint32_t key_list::start()
{
    return orvo_list_start(list_);
}

const char *key_list::next()
{
    return next_key(list_);
}

void print_key_line(struct orvo_list *list, std::uint32_t count, const char *empty, bool read_past_count)
{
    if (count == 0)
        put(empty);
    std::uint32_t printed = 0;
    for (; printed < count; ++printed) {
        const char *key = next_key(list);
        if (key == nullptr)
            break;
        put(key);
        if (printed < count - 1)
            put(", ");
    }
    if (read_past_count && printed == count)
        next_key(list);
    put("\n\n");
}

void key_list::print_line(const char *empty, bool read_past_count)
{
    print_key_line(list_, count_, empty, read_past_count);
}

/* ---- the session ---- */

session::session(const char *root, const session_texts &texts) : texts_(texts)
{
    bind_status_ = orvo_bind(&handle_, root, 0);
    if (bind_status_ != 0 && texts_.bind_failed_on_stderr)
        err("%s0x%x (%s)\n", texts_.bind_failed, bind_status_, velk_strerror(bind_status_));
    else if (bind_status_ != 0)
        out("%s0x%x (%s)\n", texts_.bind_failed, bind_status_, velk_strerror(bind_status_));
}

session::~session()
{
    if (!closed_)
        close();
    std::free(block_);
    bag_arena_release(&arena_);
}

std::uint32_t session::close()
{
    closed_ = true;
    if (handle_ == nullptr)
        return 0;
    /* A session whose release was refused stays with the process. */
    const std::uint32_t status = orvo_unbind(handle_);
    if (status == 0 || texts_.unbind_failed == nullptr)
        return 0;
    std::fprintf(stderr, "%s0x%x\n", texts_.unbind_failed, status);
    return status;
}

void *session::borrow(std::uint32_t size)
{
    if (block_lent_)
        return calloc_named(1, size, kRecordTag);
    if (size > block_size_) {
        void *bigger = calloc_named(1, size, kRecordTag);
        if (bigger == nullptr)
            return nullptr;
        std::free(block_);
        block_ = bigger;
        block_size_ = size;
    } else {
        std::memset(block_, 0, size);
    }
    block_lent_ = true;
    return block_;
}

void session::give_back(void *block)
{
    if (block == block_)
        block_lent_ = false;
    else
        std::free(block);
}

raw_item session::get(const char *path)
{
    raw_item raw;
    raw.type_ = ORVO_ITEM_TYPE_BAG;
    raw.status_ = orvo_item_get(handle_, path, &raw.type_, &raw.data_, &raw.length_, 0);
    return raw;
}

decoded session::refused(bag_ref bag, failure why, std::uint32_t status)
{
    decoded item(this, bag);
    item.failure_ = why;
    item.status_ = status;
    return item;
}

decoded session::decode(const raw_item &raw, bag_ref bag, bool check_type)
{
    decoded item(this, bag);
    item.record_ = borrow(bag.size);
    if (item.record_ == nullptr) {
        item.failure_ = failure::memory;
        item.status_ = BAG_E_NO_MEMORY;
        return item;
    }
    if (check_type && raw.type_ != ORVO_ITEM_TYPE_BAG) {
        item.failure_ = failure::type;
        return item;
    }
    /* The arena serves one record at a time; a record fetched while another
     * holds it has its values on the heap. */
    item.in_arena_ = !arena_lent_;
    if (item.in_arena_) {
        arena_lent_ = true;
        item.status_ = bag_decode_into(raw.data_, raw.length_, item.record_, bag.descriptor, &arena_);
    } else {
        item.status_ = bag_decode(raw.data_, raw.length_, item.record_, bag.descriptor);
    }
    if (item.status_ != 0)
        item.failure_ = failure::decode;
    return item;
}

key_list session::keys(const char *path)
{
    key_list list;
    list.status_ = orvo_list(handle_, path, "", &list.count_, &list.list_, 0);
    return list;
}

key_list session::open_keys(const char *path)
{
    key_list list = keys(path);
    if (list.status_ != 0)
        put_failure("Error initializing list ", path, list.status_);
    return list;
}

walk_result session::walk_entries(const char *path, const char *filter, std::uint32_t chunk, bag_ref bag, void *fn,
                                  visitor visit)
{
    walk_result result;
    decoded entry(this, bag);
    entry.record_ = borrow(bag.size);
    if (entry.record_ == nullptr) {
        result.memory = false;
        return result;
    }
    entry.failure_ = failure::decode; /* nothing behind the block until an entry decodes */
    entry.in_arena_ = !arena_lent_;
    arena_lent_ = true;

    struct orvo_datalist *list = nullptr;
    std::uint32_t count = 0xffffffffu;
    result.open_status = chunk == 0 ? orvo_datalist(handle_, path, filter, &count, &list, 0)
                                    : orvo_chunk_datalist(handle_, path, filter, chunk, &list, 0);
    if (result.open_status == 0) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const char *name = nullptr;
            std::uint32_t item_type = ORVO_ITEM_TYPE_BAG;
            const void *data = nullptr;
            std::uint32_t length = 0;
            std::uint32_t unused = 0;
            if (orvo_datalist_next(list, &name, &item_type, &data, &length, &unused) != 0 || name == nullptr ||
                data == nullptr)
                break;
            result.decode_status = entry.in_arena_
                                       ? bag_decode_into(data, length, entry.record_, bag.descriptor, &arena_)
                                       : bag_decode(data, length, entry.record_, bag.descriptor);
            if (result.decode_status != 0) {
                result.decode_name = name;
                break;
            }
            visit(fn, entry.record_, name);
            if (!entry.in_arena_)
                bag_free_indirections(entry.record_, bag.descriptor);
            ++result.entries;
        }
    }
    if (list != nullptr)
        result.free_status = orvo_datalist_free(list);
    return result;
}

/* ---- member lines ---- */

namespace {
const char *const kTrueFalseTexts[] = {"FALSE", "TRUE"};
const names kTrueFalse = {kTrueFalseTexts, 2, "TRUE", "NOT_SET"};
} // namespace

const char *name_of(const names &table, std::int64_t value)
{
    if (value >= 0 && static_cast<std::uint64_t>(value) < table.count)
        return table.texts[value];
    return table.fallback;
}

const char *text_or(char *const *member, const char *unset)
{
    return member != nullptr && *member != nullptr ? *member : unset;
}

namespace {

/* A member's value as a number, and whether it is set. */
struct number_value {
    bool set = false;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
};

number_value number_of(const void *at, slot kind)
{
    number_value v;
    const void *p = nullptr;
    switch (kind) {
    case slot::u32:
        v.unsigned_value = bag_record::load<std::uint32_t>(at);
        v.signed_value = static_cast<std::int64_t>(v.unsigned_value);
        v.set = true;
        return v;
    case slot::u64:
        v.unsigned_value = bag_record::load<std::uint64_t>(at);
        v.signed_value = static_cast<std::int64_t>(v.unsigned_value);
        v.set = true;
        return v;
    case slot::i64:
        v.signed_value = bag_record::load<std::int64_t>(at);
        v.unsigned_value = static_cast<std::uint64_t>(v.signed_value);
        v.set = true;
        return v;
    default: p = bag_record::load<const void *>(at); break;
    }
    if (p == nullptr)
        return v;
    v.set = true;
    switch (kind) {
    case slot::p_u8: v.unsigned_value = *static_cast<const std::uint8_t *>(p); break;
    case slot::p_u16: v.unsigned_value = *static_cast<const std::uint16_t *>(p); break;
    case slot::p_u32: v.unsigned_value = *static_cast<const std::uint32_t *>(p); break;
    case slot::p_i32:
        v.signed_value = *static_cast<const std::int32_t *>(p);
        v.unsigned_value = static_cast<std::uint32_t>(v.signed_value);
        return v;
    case slot::p_u64: v.unsigned_value = *static_cast<const std::uint64_t *>(p); break;
    default: break;
    }
    v.signed_value = static_cast<std::int64_t>(v.unsigned_value);
    return v;
}

} // namespace

namespace {

/* One line written by hand: the indent's blanks, then the parts; with cut,
 * the parts are cut to kLineSize - 1 characters, as line() cuts its text. */
void put_line(int indent, std::initializer_list<std::string_view> parts, bool cut)
{
    if (indent != 0)
        write_indent(indent);
    std::size_t room = cut ? kLineSize - 1 : SIZE_MAX;
    for (std::string_view part : parts) {
        const std::size_t length = part.size() < room ? part.size() : room;
        if (length == 0)
            continue;
        write_out(part.data(), length);
        room -= length;
    }
}

} // namespace

void print_row(const row &r, const void *record, const row_style &style)
{
    const int indent = current_indent + 2 * r.level;
    const auto emit = [&](std::string_view value, bool set) {
        if (style.cut) {
            put_line(indent, {r.label, value, set ? r.unit : std::string_view(), "\n"}, true);
            return;
        }
        // Uncut, the parts go out one after another.
        if (indent != 0)
            write_indent(indent);
        write_out(r.label.data(), r.label.size());
        write_out(value.data(), value.size());
        if (set && !r.unit.empty())
            write_out(r.unit.data(), r.unit.size());
        write_out("\n", 1);
    };
    if (r.form == form::heading) {
        put_line(indent, {r.label}, style.cut);
        return;
    }
    const void *at = static_cast<const unsigned char *>(record) + r.member.offset;
    if (r.member.slot == slot::p_text) {
        const char *const *text = bag_record::load<char *const *>(at);
        const char *value = text != nullptr ? *text : nullptr;
        if (r.form == form::nonempty_text && value != nullptr && *value == '\0')
            value = nullptr;
        if (r.form == form::masked && value != nullptr)
            value = kMask;
        emit(value != nullptr ? value : style.unset, value != nullptr);
        return;
    }
    const number_value v = number_of(at, r.member.slot);
    if (!v.set) {
        /* An enumeration's own text for not set takes the unit like a name. */
        if (r.form == form::enumeration)
            emit(r.table->unset, true);
        else
            emit(style.unset, false);
        return;
    }
    char digits[24];
    const char *const digits_end = digits + sizeof digits - 1;
    const char *first = nullptr;
    switch (r.form) {
    case form::signed_number: {
        const bool negative = v.signed_value < 0;
        const auto magnitude = static_cast<std::uint64_t>(v.signed_value);
        char *sign = digits_of(negative ? 0 - magnitude : magnitude, 10, digits);
        if (negative)
            *--sign = '-';
        first = sign;
        break;
    }
    case form::hex: first = digits_of(v.unsigned_value, 16, digits); break;
    case form::flag:
        emit((r.table != nullptr ? *r.table : kTrueFalse).texts[v.unsigned_value != 0 ? 1 : 0], true);
        return;
    case form::enumeration: emit(name_of(*r.table, v.signed_value), true); return;
    case form::time_ns:
    case form::time_s: {
        char date[MPLS_DATE_TEXT_SIZE] = {};
        char stamp[80];
        if (r.form == form::time_ns)
            time_ns_to_date_and_time(v.unsigned_value, date);
        else
            time_to_date_and_time(static_cast<time_t>(v.unsigned_value), date);
        std::snprintf(stamp, sizeof stamp, "(%" PRIu64 "), %s", v.unsigned_value, date);
        emit(stamp, true);
        return;
    }
    default: first = digits_of(v.unsigned_value, 10, digits); break;
    }
    emit(std::string_view(first, static_cast<std::size_t>(digits_end - first)), true);
}

} // namespace show
