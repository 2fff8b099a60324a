/*
 * show.h - the show toolkit: what the three show programs are made of. A
 * session binds to the datastore when created and unbinds at its end; it
 * fetches and decodes items, walks key lists and data lists, and the member
 * lines of a record are printed from one table of rows. Only this toolkit
 * calls the datastore client; the programs bring their paths, tables and
 * message texts.
 */
#ifndef SHOW_H
#define SHOW_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "bag.h"
#include "bag_of.h"
#include "bag_values.h"

struct orvo_handle;
struct orvo_list;
struct orvo_datalist;

namespace show {

/* ---- output: one buffered standard output, flushed at exit ---- */

/* Hands what is written so far to stdio and flushes it; done at exit too. */
void flush();
/* Formatted text on standard output, whole. */
void out(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* An indent of blanks, then the formatted text cut to 255 characters. */
void line(int indent, const char *format, ...) __attribute__((format(printf, 2, 3)));
/* Text on standard output as it is, never read as a format: put_text
 * takes its length, put finds it (inline, so that a literal's is known). */
void put_text(const char *text, std::size_t length);
inline void put(const char *text)
{
    put_text(text, std::strlen(text));
}
/* before, path, then ": ", the status's text and " (0x<status>)" and a
 * line end, on standard output: a failure on a path told by hand, as a path
 * is long and a format would read it twice. */
void put_failure(const char *before, const char *path, std::uint32_t status);
/* Formatted text on standard error. */
void err(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Raises the indent of every row and line printed with indent() while it lives. */
class indent_scope {
public:
    explicit indent_scope(int columns);
    ~indent_scope();
    indent_scope(const indent_scope &) = delete;
    indent_scope &operator=(const indent_scope &) = delete;

private:
    int saved_;
};
int indent();

/* The parts one after another into a buffer of size bytes, cut and always
 * terminated: a path built without a format. */
void join_into(char *buffer, std::size_t size, std::initializer_list<const char *> parts);

/* Formats into a buffer of N bytes, cut and always terminated. */
void format_into(char *buffer, std::size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));

/* ---- bags: a descriptor with its record size, from the record type ---- */

struct bag_ref {
    const bag_descriptor *descriptor;
    std::uint32_t size;

    template <typename Rec>
    static constexpr bag_ref of()
    {
        static_assert(!std::is_same_v<std::remove_cv_t<decltype(bag_of<Rec>)>, bag_of_none>,
                      "not a generated bag record");
        return {bag_of<Rec>, sizeof(Rec)};
    }
};

/* ---- the session ---- */

/* A program's own words for the session's failures, and its exit rules. */
struct session_texts {
    bool bind_failed_on_stderr;
    const char *bind_failed;   /* followed by "0x<status> (<its text>)" */
    const char *unbind_failed; /* followed by "0x<status>", on standard error; null: unbind silently */
};

/* Why a fetch gave no record. */
enum class failure : std::uint8_t { none, get, memory, type, decode };

class session;

/* A raw item as the datastore gave it; freed at the end of its scope. */
class raw_item {
public:
    raw_item(raw_item &&other) noexcept;
    raw_item(const raw_item &) = delete;
    raw_item &operator=(const raw_item &) = delete;
    ~raw_item();
    explicit operator bool() const { return status_ == 0; }
    std::uint32_t status() const { return status_; }

private:
    friend class session;
    raw_item() = default;
    void *data_ = nullptr;
    std::uint32_t length_ = 0;
    std::uint32_t type_ = 0;
    std::uint32_t status_ = 0;
};

/* A decoded record in a block of the session's; what the codec allocated
 * behind it is released, and the block given back, at the end of its scope. */
class decoded {
public:
    decoded(decoded &&other) noexcept;
    decoded(const decoded &) = delete;
    decoded &operator=(const decoded &) = delete;
    ~decoded();
    explicit operator bool() const { return failure_ == failure::none; }
    show::failure failure() const { return failure_; }
    std::uint32_t status() const { return status_; }
    const bag_descriptor *bag() const { return bag_.descriptor; }
    std::uint32_t size() const { return bag_.size; }
    const void *record() const { return record_; }

private:
    friend class session;
    decoded(session *owner, bag_ref bag) : owner_(owner), bag_(bag) {}
    session *owner_;
    bag_ref bag_;
    void *record_ = nullptr;
    show::failure failure_ = failure::none;
    std::uint32_t status_ = 0;
    bool in_arena_ = false; /* behind the record: the session's arena, not the heap */
};

/* A record of type Rec fetched with session::fetch. */
template <typename Rec>
class fetched {
public:
    explicit fetched(decoded &&item) : item_(std::move(item)) {}
    explicit operator bool() const { return static_cast<bool>(item_); }
    show::failure failure() const { return item_.failure(); }
    std::uint32_t status() const { return item_.status(); }
    const Rec &operator*() const { return *static_cast<const Rec *>(item_.record()); }
    const Rec *operator->() const { return static_cast<const Rec *>(item_.record()); }

private:
    decoded item_;
};

/* A key list opened by session::keys; released at the end of its scope. */
class key_list {
public:
    key_list(key_list &&other) noexcept;
    key_list(const key_list &) = delete;
    key_list &operator=(const key_list &) = delete;
    ~key_list();
    std::uint32_t status() const { return status_; }
    std::uint32_t count() const { return count_; }
    bool open() const { return list_ != nullptr; }
    std::uint32_t start();
    /* The next key, or null at the end. */
    const char *next();
    /* print_key_line on this list with its count. */
    void print_line(const char *empty, bool read_past_count);

private:
    friend class session;
    key_list() = default;
    struct orvo_list *list_ = nullptr;
    std::uint32_t status_ = 0;
    std::uint32_t count_ = 0xffffffffu;
};

/* At most count keys of an open list separated by ", " (empty when count
 * is 0), then an empty line. With read_past_count the list is read once
 * more after the last key printed (or once with count 0), as some front
 * ends' readers do; that read's result is not used. */
void print_key_line(struct orvo_list *list, std::uint32_t count, const char *empty, bool read_past_count);

/* What a data-list walk met: the open's status, then per entry. */
struct walk_result {
    std::uint32_t open_status = 0;
    std::uint32_t free_status = 0;
    std::uint32_t decode_status = 0; /* the entry that ended the walk */
    std::string decode_name;
    bool memory = true;        /* false: no record block */
    std::uint32_t entries = 0; /* decoded and handed on */
};

class session {
public:
    session(const char *root, const session_texts &texts);
    ~session();
    session(const session &) = delete;
    session &operator=(const session &) = delete;

    std::uint32_t bind_status() const { return bind_status_; }
    /* Unbinds now; a refused unbind is told and returned. */
    std::uint32_t close();

    raw_item get(const char *path);
    /* Decodes raw as bag into a block of the session's; check_type refuses
     * an item that is not a bag. */
    decoded decode(const raw_item &raw, bag_ref bag, bool check_type);

    template <typename Rec>
    fetched<Rec> fetch(const char *path, bool check_type = false)
    {
        raw_item raw = get(path);
        if (!raw)
            return fetched<Rec>(refused(bag_ref::of<Rec>(), failure::get, raw.status()));
        return fetched<Rec>(decode(raw, bag_ref::of<Rec>(), check_type));
    }

    /* A record that tests false, for a failure told by the caller. */
    decoded refused(bag_ref bag, failure why = failure::get, std::uint32_t status = 0);

    key_list keys(const char *path);
    /* keys(), telling a list that cannot be opened in the words both
     * listing programs use. */
    key_list open_keys(const char *path);

    /* Every entry of the data list at path, decoded as bag into one reused
     * record and handed to visit(record, name). chunk 0 opens the whole
     * list and reads at most its count of entries; otherwise a chunked
     * list. A failed decode ends the walk. */
    template <typename Visit>
    walk_result walk(const char *path, const char *filter, std::uint32_t chunk, bag_ref bag, Visit &&visit)
    {
        return walk_entries(path, filter, chunk, bag, &visit, [](void *fn, const void *record, const char *name) {
            (*static_cast<std::remove_reference_t<Visit> *>(fn))(record, name);
        });
    }

private:
    friend class decoded;
    using visitor = void (*)(void *fn, const void *record, const char *name);
    walk_result walk_entries(const char *path, const char *filter, std::uint32_t chunk, bag_ref bag, void *fn,
                             visitor visit);
    void *borrow(std::uint32_t size);
    void give_back(void *block);

    const session_texts &texts_;
    orvo_handle *handle_ = nullptr;
    std::uint32_t bind_status_ = 0;
    void *block_ = nullptr; /* reused for every record that fits it */
    bag_arena arena_ = {};  /* what lies behind one record at a time */
    bool arena_lent_ = false;
    std::uint32_t block_size_ = 0;
    bool block_lent_ = false;
    bool closed_ = false;
};

/* ---- member lines ---- */

/* Names of an enumeration by value, the text for any other value and the
 * text for a member that is not set. */
struct names {
    const char *const *texts;
    std::size_t count;
    const char *fallback;
    const char *unset;
};
/* The name of value in table, read by this one function. */
const char *name_of(const names &table, std::int64_t value);

/* How a member's value is printed. */
enum class form : std::uint8_t {
    heading,       /* the label alone */
    number,        /* unsigned decimal; a signed 32-bit member read as unsigned */
    signed_number, /* signed decimal */
    hex,           /* lower-case hexadecimal */
    text,          /* the member's text */
    nonempty_text, /* the text; an empty one counts as not set */
    flag,          /* the names table's entry 1 for non-zero, 0 for zero; TRUE and FALSE without a table */
    enumeration,   /* the names table's entry for the value */
    masked,        /* a fixed mask for any set text */
    time_ns,       /* "(N), date" of a time in nanoseconds */
    time_s,        /* "(N), date" of a time in seconds */
};

/* What a member slot holds, found from its declared type: a value of a
 * letter's C type (bag_values.h), in place or behind a pointer. */
enum class slot : std::uint8_t { none, p_u8, p_u16, p_u32, p_i32, p_u64, p_text, u32, u64, i64 };

template <typename T>
constexpr slot slot_of()
{
    using bag_values::type;
    if constexpr (std::is_same_v<T, type<'C'> *>)
        return slot::p_u8;
    else if constexpr (std::is_same_v<T, type<'I'> *>)
        return slot::p_u16;
    else if constexpr (std::is_same_v<T, type<'D'> *>)
        return slot::p_u32;
    else if constexpr (std::is_same_v<T, type<'d'> *>)
        return slot::p_i32;
    else if constexpr (std::is_same_v<T, type<'H'> *>)
        return slot::p_u64;
    else if constexpr (std::is_same_v<T, type<'s'> *>)
        return slot::p_text;
    else if constexpr (std::is_same_v<T, type<'D'>>)
        return slot::u32;
    else if constexpr (std::is_same_v<T, type<'H'>>)
        return slot::u64;
    else if constexpr (std::is_same_v<T, type<'h'>>)
        return slot::i64;
    else
        static_assert(sizeof(T) == 0, "a member type that no row prints");
}

struct member {
    std::size_t offset = 0;
    show::slot slot = slot::none;
};

/* One member line: indent (the current scope's, plus level), label, value
 * as the form prints it, then the unit after a value that is set. */
struct row {
    std::string_view label;
    show::member member = {};
    show::form form = form::heading;
    std::string_view unit = "";
    const names *table = nullptr;
    int level = 0;
};

/* The program-wide look of rows: the text for a member that is not set, and
 * whether a line is cut to 255 characters. */
struct row_style {
    const char *unset;
    bool cut;
};

/* The text of a text member, or unset when it has none. */
const char *text_or(char *const *member, const char *unset);

void print_row(const row &r, const void *record, const row_style &style);

template <typename Rec, std::size_t N>
void print_rows(const Rec &record, const row (&rows)[N], const row_style &style)
{
    for (const row &r : rows)
        print_row(r, &record, style);
}

} // namespace show

/* A row's member: its offset in Rec and what its slot holds. */
/* Every path of the MPLS programs is relative to this element of their root. */
#define SHOW_MPLS_PATH(tail) "network-instances/network-instance__list_S/default/mpls/" tail

#define SHOW_MEMBER(Rec, path)                                                                                         \
    (show::member{offsetof(Rec, path), show::slot_of<decltype(std::declval<const Rec &>().path)>()})

#endif
