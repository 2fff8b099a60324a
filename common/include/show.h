/*
 * show.h - the show toolkit: what the three show programs are made of. A
 * session binds to the datastore when created and unbinds at its end; it
 * fetches and decodes items, walks key lists and data lists. Everything a
 * show prints goes through one printer handed down to it, in text or as
 * JSON, and the member lines of a record are printed from one table of
 * rows. Only this toolkit calls the datastore client; the programs bring
 * their paths, tables and message texts.
 */
#ifndef SHOW_H
#define SHOW_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "bag.h"
#include "bag_of.h"
#include "bag_values.h"
#include "json_string.h"

struct orvo_handle;
struct orvo_list;
struct orvo_datalist;

namespace show {

class printer;

/* The printer's two streams: standard output and standard error. */
enum class stream : std::uint8_t { out, err };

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

/* Why a fetch gave no record: the item get failed, no block for the record,
 * the item is not a bag (or no bag was given to decode it with), the decode
 * failed. */
enum class failure : std::uint8_t { none, get, memory, type, decode };

class session;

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

/* How session::keys opens a list: streamed lists hold a chunk of keys at a
 * time and have no count; counted ones know their count, which
 * print_line needs, and hold every key. */
enum class listing : bool { streamed, counted };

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
    /* print_key_line on this list with its count (a counted list). */
    void print_line(printer &p, const char *empty, bool read_past_count);

private:
    friend class session;
    key_list() = default;
    struct orvo_list *list_ = nullptr;
    std::uint32_t status_ = 0;
    std::uint32_t count_ = 0xffffffffu;
};

/* At most count keys of an open list separated by ", " (empty when count
 * is 0), then an empty line; nothing in JSON, where a list's keys are its
 * entries' key members. With read_past_count the list is read once more
 * after the last key printed (or once with count 0), as some front ends'
 * readers do; that read's result is not used. */
void print_key_line(printer &p, struct orvo_list *list, std::uint32_t count, const char *empty, bool read_past_count);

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
    /* Binds under root; a refused bind is told on p in the texts' words. */
    session(const char *root, const session_texts &texts, printer &p);
    /* A view of bound under a root below its own (root starts with the
     * bound session's root): the same snapshot, paths relative to root.
     * It never binds or unbinds; it must end before bound does. */
    session(session &bound, const char *root);
    ~session();
    session(const session &) = delete;
    session &operator=(const session &) = delete;

    std::uint32_t bind_status() const { return bind_status_; }
    /* Unbinds now; a refused unbind is told on standard error and returned
     * (a view returns 0). */
    std::uint32_t close();

    /* The one fetch: the item at path got and decoded as bag into a block of
     * the session's. A failure gives a record that tests false, with its
     * kind and status: get (the get's status), memory (BAG_E_NO_MEMORY),
     * type (an item that is not a bag, refused with check_type; or a null
     * bag's descriptor: none to decode with), decode (the codec's status). */
    decoded fetch(const char *path, bag_ref bag, bool check_type);

    template <typename Rec>
    fetched<Rec> fetch(const char *path, bool check_type = false)
    {
        return fetched<Rec>(fetch(path, bag_ref::of<Rec>(), check_type));
    }

    /* A record that tests false, for a failure told by the caller. */
    decoded refused(bag_ref bag, failure why = failure::get, std::uint32_t status = 0);

    key_list keys(const char *path, listing how = listing::streamed);
    /* keys(), telling a list that cannot be opened on p: failed, then the
     * path and the status as printer::fail_on_path tells them. */
    key_list open_keys(printer &p, const char *path, const char *failed, listing how = listing::streamed);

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
    /* path as the bound session reads it: below a view's own root. */
    const char *full_path(const char *path);

    const session_texts *texts_ = nullptr; /* null for a view */
    printer *printer_ = nullptr;
    orvo_handle *handle_ = nullptr;
    std::string below_; /* a view's root after the bound session's */
    std::string full_;
    std::string root_;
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

/* How a member's value is printed. In JSON the value follows the encoding
 * of YANG data (RFC 7951) whatever the form: a 64-bit integer is a string
 * of its decimal digits, any other number a number, a flag a boolean, an
 * enumeration its name, a time the record's own number (never a date), and
 * a member that is not set is left out. */
enum class form : std::uint8_t {
    number,        /* unsigned decimal; a signed 32-bit member read as unsigned */
    signed_number, /* signed decimal */
    hex,           /* lower-case hexadecimal */
    text,          /* the member's text */
    nonempty_text, /* the text; an empty one counts as not set */
    flag,          /* the names table's entry 1 for non-zero, 0 for zero */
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

/* A member of a record: where it is, what its slot holds, and its path in
 * the record ("State.InstallDelay"), the key of its JSON value. */
struct member {
    std::size_t offset = 0;
    show::slot slot = slot::none;
    std::string_view key;
};

/* One member line: the printer's indent, label, value as the form prints
 * it, then the unit after a value that is set. */
struct row {
    std::string_view label;
    show::member member;
    show::form form;
    std::string_view unit = "";
    const names *table = nullptr;
};

/* The program-wide look of rows: the text for a member that is not set, and
 * whether a line is cut to 255 characters. */
struct row_style {
    const char *unset;
    bool cut;
};

/* The text of a text member, or unset when it has none. */
const char *text_or(char *const *member, const char *unset);

/* ---- JSON strings ---- */

/* The JSON string escaper of the platform, repairing UTF-8 (json_string.h). */
using json_string::append_json_string;
using json_string::json_text;

/* ---- the printer: every show writes through one, handed down ----
 *
 * A print call is text and JSON at once: in text mode it writes its text at
 * the current indent, in JSON mode the same call writes its value under its
 * key. Scopes own the indent of the text and the containers of the JSON.
 * Text-only calls (put, out, line) write nothing in JSON; a failure is never
 * in the JSON document, but kept apart (see fail).
 *
 * JSON keys are member paths ("State.InstallDelay") or model names
 * ("p2p-primary-path"); each dot-separated part is written in the model's
 * lower-case hyphenated form (InstallDelay -> install-delay), the parts but
 * the last as objects, which keys written one after another share. Strings
 * are written by append_json_string.
 * Containers nest at most kMaxDepth deep: a deeper one is written as null
 * and what is written into it is dropped.
 */
/* A failure told in JSON mode: where it was told, as the JSON Pointer of
 * the innermost container open in the document ("" for the document
 * itself), its status code (0: none of its own) and its text without the
 * line end. */
struct failure_entry {
    std::string path;
    std::uint32_t status;
    std::string text;
};

/* Where a printer writes when it writes neither to the process's streams
 * nor into strings: each piece as it leaves the printer. */
class sink {
public:
    virtual void write(stream where, std::string_view bytes) = 0;

protected:
    ~sink() = default;
};

class printer {
public:
    enum class mode : std::uint8_t { text, json };
    static constexpr int kMaxDepth = 32;

    /* On the process's standard output, held and written when the block is
     * full, by flush() and at the end; standard error unbuffered. */
    explicit printer(mode m = mode::text);
    /* Into strings (null: dropped); in JSON mode the document, one object,
     * goes to out and nothing to err. */
    printer(mode m, std::string *out, std::string *err);
    /* Into to, as the text comes (standard output held as above). */
    printer(mode m, sink &to);
    ~printer();
    printer(const printer &) = delete;
    printer &operator=(const printer &) = delete;

    bool json() const { return mode_ == mode::json; }
    /* Ends the JSON document (closing what is open); then flush(). */
    void finish();

    /* ---- text alone ---- */
    /* Text as it is, never read as a format. */
    void put(std::string_view text);
    /* Formatted text, whole. */
    void out(const char *format, ...) __attribute__((format(printf, 2, 3)));
    /* The indent's blanks, then the formatted text cut to 255 characters. */
    void line(const char *format, ...) __attribute__((format(printf, 2, 3)));

    /* ---- failures: the text on its stream; in JSON a failure_entry in
     * failures(), where it was told, and nothing in the document ---- */
    void fail(stream where, std::uint32_t status, const char *format, ...) __attribute__((format(printf, 4, 5)));
    /* before, path, then ": ", the status's text, " (0x<status>)" and a line
     * end on standard output: a failure on a path, told without a format, as
     * a path is long. */
    void fail_on_path(const char *before, const char *path, std::uint32_t status);
    /* The failures told in JSON mode, in the order told. */
    const std::vector<failure_entry> &failures() const { return failures_; }

    /* ---- values, text and JSON at once, each value given once: the text is
     * the indent, label, the value and after, cut to 255 characters as
     * line() cuts; JSON key: value ---- */
    void print_uint(std::string_view key, std::uint32_t value, std::string_view label, std::string_view after = "\n");
    /* A null value is not set: unset in the text, left out of the JSON. */
    void print_text(std::string_view key, const char *value, std::string_view label, const char *unset,
                    std::string_view after = "\n");
    /* The member line of a row; prefix is the path of record in the JSON
     * ("State.Counters"), empty at the top. */
    void print_row(const row &r, const void *record, const row_style &style, std::string_view prefix = {});
    template <typename Rec, std::size_t N>
    void print_rows(const Rec &record, const row (&rows)[N], const row_style &style, std::string_view prefix = {})
    {
        for (const row &r : rows)
            print_row(r, &record, style, prefix);
    }
    /* JSON alone; a null text is not set and left out. */
    void json_value(std::string_view key, const char *text);
    void json_text(std::string_view key, std::string_view text);
    /* A text that holds a number (a key the store keeps as text, such as a
     * priority): a number when it is an unsigned decimal of at most 32
     * bits, else the text. */
    void json_number_text(std::string_view key, const char *text);
    /* A member of record as its slot's JSON value, under its key. */
    void json_member(const member &m, const void *record);

    /* While it lives: the text's indent columns deeper and, but for an
     * indent alone, a JSON container under key (none inside an array). An
     * entry is one entry of a list: an array under key that holds one
     * object, which is the container the entry's members go into. */
    enum class kind : std::uint8_t { indent, object, array, entry };
    class scope {
    public:
        scope(printer &p, std::string_view key, int columns, kind k);
        ~scope();
        scope(const scope &) = delete;
        scope &operator=(const scope &) = delete;

    private:
        printer &p_;
        int saved_indent_;
        kind kind_;
    };
    scope object(std::string_view key, int columns = 0) { return scope(*this, key, columns, kind::object); }
    scope array(std::string_view key, int columns = 0) { return scope(*this, key, columns, kind::array); }
    scope entry(std::string_view key, int columns = 0) { return scope(*this, key, columns, kind::entry); }
    scope indent(int columns) { return scope(*this, {}, columns, kind::indent); }

private:
    struct frame {
        kind what;
        bool implicit; /* opened for a shared part of keys */
        bool first;
        std::string name;         /* an implicit frame's part */
        std::string at;           /* its place in its parent: member name or index */
        std::size_t elements = 0; /* an array's values so far */
    };

    void write(const char *text, std::size_t length)
    {
        if (length > sizeof block_ - used_) {
            write_past_block(text, length);
            return;
        }
        std::memcpy(block_ + used_, text, length);
        used_ += length;
    }
    /* Hands what is held to its stream. */
    void flush();
    void write_past_block(const char *text, std::size_t length);
    void write_indent();
    void vline(const char *format, va_list args) __attribute__((format(printf, 2, 0)));
    void emit(const char *text, std::size_t length, stream where);
    void row_text(const row &r, std::string_view value, bool set, const row_style &style);
    /* The indent, then the parts, cut to 255 characters. */
    void cut_line(std::initializer_list<std::string_view> parts);
    /* JSON: the value of a member at at, by what its slot holds and its form. */
    void value_json(std::string_view key, slot holds, const void *at, form f, const names *table);
    void open(std::string_view key, kind k);
    void close(kind k);
    /* JSON: a 64-bit integer as a string, a narrower one as a number. */
    void json_number(std::string_view key, std::uint64_t value, bool negative, bool wide);
    /* JSON: places key (its parts but the last as shared objects); false
     * when the value is dropped. */
    bool json_key(std::string_view key);
    void json_close_implicit(std::size_t keep);
    void json_close_top();
    void json_string(std::string_view text);
    void json_raw(std::string_view text) { write(text.data(), text.size()); }
    /* The JSON Pointer of the innermost open container. */
    std::string json_path() const;

    mode mode_;
    std::string *out_ = nullptr;
    std::string *err_ = nullptr;
    show::sink *sink_ = nullptr;
    bool to_process_ = false;
    bool finished_ = false;
    int indent_ = 0;
    std::size_t used_ = 0;
    int muted_ = 0; /* containers open past kMaxDepth */
    std::vector<frame> frames_;
    std::string placed_; /* the last member name json_key wrote */
    std::vector<failure_entry> failures_;
    char block_[1 << 16];
};

} // namespace show

/* A row's member: its offset in Rec, what its slot holds and its path. */
#define SHOW_MEMBER(Rec, path) SHOW_MEMBER_AS(Rec, path, #path)
/* A member written under another JSON key: a list entry's key leaf, which
 * the record holds in its state. */
#define SHOW_MEMBER_AS(Rec, path, key)                                                                                 \
    (show::member{offsetof(Rec, path), show::slot_of<decltype(std::declval<const Rec &>().path)>(), key})
/* The JSON key of a member printed by hand: its path, checked to be one of Rec. */
#define SHOW_KEY(Rec, path) (static_cast<void>(sizeof(std::declval<const Rec &>().path)), std::string_view(#path))

#endif
