/*
 * show.cpp - the show toolkit: the only caller of the datastore client among
 * the show programs. Every failure goes back to the program as a status or
 * a failure kind, for it to tell in its own words.
 */
#include "show.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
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

// Longest text line including its terminator, so vline and cut_line let at most 255 characters
// through, with the indent not counted.
constexpr std::size_t kLineSize = 256;
constexpr char kRecordTag[] = "decoded bag";
constexpr char kMask[] = "********";

/* Digits of value in base 10 or 16 at the end of a buffer of 24; returns the first. */
char *digits_of(std::uint64_t value, unsigned base, char (&buffer)[24])
{
    // Digits are laid down from the end backwards, since the lowest digit comes first. The longest
    // 64-bit value takes 20 decimal digits and the terminator, so at least three bytes stay free
    // in front, which lets the signed callers put a minus sign before the returned pointer.
    char *at = buffer + sizeof buffer - 1;
    *at = '\0';
    // The test stands at the end so that 0 still yields one digit, "0". With 255 in base 16 the
    // loop runs twice and leaves "ff".
    do {
        *--at = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    return at;
}

/* A formatted text whole: in the stack buffer when it fits, else in spill. */
__attribute__((format(printf, 3, 0))) std::string_view vformat(char (&buffer)[1024], std::string &spill,
                                                               const char *format, va_list args)
{
    va_list again;
    // The first vsnprintf uses up args, so the second pass for a long text needs its own copy,
    // taken before that.
    va_copy(again, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    std::string_view text;
    if (length < 0) {
        text = {};
    } else if (static_cast<std::size_t>(length) < sizeof buffer) {
        // The view points into the caller's buffer or into spill, so both must live as long as the
        // returned text is used. A text of 1023 characters still fits the buffer; one of 1024 goes
        // to spill, because the terminator needs a byte too.
        text = {buffer, static_cast<std::size_t>(length)};
    } else {
        // One byte more than the text, for the terminator that vsnprintf writes; the second resize
        // takes it off again.
        spill.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(spill.data(), spill.size(), format, again);
        spill.resize(static_cast<std::size_t>(length));
        text = spill;
    }
    va_end(again);
    return text;
}

/* A member path's part in the model's form: lower case, a hyphen where a
 * capital starts a word (InstallDelay -> install-delay, IPAddress ->
 * ip-address); a part already in that form stays as it is. */
void append_model_name(std::string &to, std::string_view part)
{
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (upper(c)) {
            // A digit counts as the end of a word as well: Label2Name becomes label2-name.
            const bool after_word = i > 0 && lower_or_digit(part[i - 1]);
            // The last capital of a run belongs to the next word when a small letter follows it.
            // In MTUSize the S comes after U and before i, so the hyphen goes before it and the
            // result is mtu-size.
            const bool ends_acronym =
                i > 0 && upper(part[i - 1]) && i + 1 < part.size() && part[i + 1] >= 'a' && part[i + 1] <= 'z';
            if (after_word || ends_acronym)
                to += '-';
            to += static_cast<char>(c - 'A' + 'a');
        } else {
            to += c;
        }
    }
}

/* The length of the well-formed UTF-8 sequence that starts text, or, when
 * there is none, minus the length of its maximal subpart (Unicode table
 * 3-7); cut tells that the text ended inside that subpart. */
int utf8_sequence(std::string_view text, bool &cut)
{
    // The text must hold at least one byte, since the lead byte is read without a check of the
    // size.
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    cut = false;
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return 1;
    int length = 0;
    // Range allowed for the second byte. Four lead bytes narrow it: e0 and f0 shut out overlong
    // forms, ed shuts out surrogates, and f4 shuts out values above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        // A stray continuation byte, or a lead that starts no valid sequence, is a subpart of one
        // byte.
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        // The bytes so far were good and more are needed: e2 82 at the end of the text gives -2
        // with cut set. By contrast e0 80 gives -1 without cut, because 80 lies below the low
        // limit a0.
        if (static_cast<std::size_t>(i) >= text.size()) {
            cut = true;
            return -i;
        }
        const unsigned char next = at(static_cast<std::size_t>(i));
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf))
            return -i;
    }
    return length;
}

/* A message of a failure as it stands in JSON: without the line ends around it. */
std::string_view message_of(std::string_view text)
{
    while (!text.empty() && (text.front() == '\n' || text.front() == ' '))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    return text;
}

} // namespace

/* ---- the printer ---- */

printer::printer(mode m) : printer(m, nullptr, nullptr)
{
    // The delegated constructor has already run, including the opening brace in JSON mode. That
    // works because the destination is looked at when the block is flushed.
    to_process_ = true;
}

printer::printer(mode m, std::string *out, std::string *err) : mode_(m), out_(out), err_(err)
{
    // The root object is frame 0 and is an explicit one. json_key and close rely on it when they
    // walk down over the shared parts: the walk stops there at the latest.
    if (json()) {
        json_raw("{");
        frames_.push_back({kind::object, false, true, {}, {}});
    }
}

printer::printer(mode m, sink &to) : printer(m, nullptr, nullptr)
{
    sink_ = &to;
}

printer::~printer()
{
    finish();
}

// Hands the block to the one destination that is set and empties it. With no destination at all
// the text is dropped, yet used_ still goes back to 0 so that the block can be filled again.
void printer::flush()
{
    if (to_process_) {
        if (used_ > 0)
            std::fwrite(block_, 1, used_, stdout);
        std::fflush(stdout);
    } else if (sink_ != nullptr) {
        if (used_ > 0)
            sink_->write(stream::out, {block_, used_});
    } else if (out_ != nullptr) {
        out_->append(block_, used_);
    }
    used_ = 0;
}

void printer::finish()
{
    // The destructor calls this too, so a program may finish early without the closing brackets
    // being written twice.
    if (finished_)
        return;
    finished_ = true;
    // Closes from the innermost frame outwards, the root included, which close() leaves open. Each
    // frame writes its held errors as it goes. With no frames left, json_key refuses all later
    // values.
    while (json() && !frames_.empty()) {
        json_close_implicit(frames_.size());
        json_close_top();
    }
    flush();
}

void printer::write_past_block(const char *text, std::size_t length)
{
    // What is already in the block has to go out first, or the new text would overtake it. A text
    // as large as the whole block then goes straight to the destination; a smaller one starts the
    // block afresh.
    flush();
    if (length >= sizeof block_) {
        if (to_process_)
            std::fwrite(text, 1, length, stdout);
        else if (sink_ != nullptr)
            sink_->write(stream::out, {text, length});
        else if (out_ != nullptr)
            out_->append(text, length);
        return;
    }
    std::memcpy(block_, text, length);
    used_ = length;
}

/* An indent's blanks; a negative indent pads like a positive one, as
 * "%*s" does. */
void printer::write_indent()
{
    static const char blanks[] = "                                                                ";
    // The widening to long comes before the minus sign, so that negating the smallest int does not
    // overflow where long is wider than int.
    auto count = static_cast<std::size_t>(indent_ < 0 ? -static_cast<long>(indent_) : indent_);
    while (count > 0) {
        const std::size_t n = count < sizeof blanks - 1 ? count : sizeof blanks - 1;
        write(blanks, n);
        count -= n;
    }
}

// Text for the output stream goes through the block, while error text goes directly to its
// destination and may therefore appear before output that is still waiting in the block.
void printer::emit(const char *text, std::size_t length, stream where)
{
    if (where == stream::out)
        write(text, length);
    else if (to_process_)
        std::fwrite(text, 1, length, stderr);
    else if (sink_ != nullptr)
        sink_->write(stream::err, {text, length});
    else if (err_ != nullptr)
        err_->append(text, length);
}

// Plain text for the reader; in JSON mode it is dropped, so callers may mix it with JSON values
// without asking for the mode.
void printer::put(std::string_view text)
{
    if (!json())
        write(text.data(), text.size());
}

void printer::out(const char *format, ...)
{
    if (json())
        return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // The text is formatted straight into the free end of the block, which saves a copy. used_
    // moves only when the whole text and its terminator fitted; the terminator is not counted, so
    // the next text overwrites it.
    const std::size_t room = sizeof block_ - used_;
    const int length = std::vsnprintf(block_ + used_, room, format, args);
    if (length >= 0 && static_cast<std::size_t>(length) < room) {
        used_ += static_cast<std::size_t>(length);
    } else if (length >= 0) {
        /* Did not fit: what was written is dropped and the text goes again. */
        char buffer[1024];
        std::string spill;
        const std::string_view text = vformat(buffer, spill, format, again);
        write(text.data(), text.size());
    }
    va_end(again);
    va_end(args);
}

void printer::vline(const char *format, va_list args)
{
    char text[kLineSize];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    // The indent is written after the formatting but stands outside the cut, so a deep indent
    // takes no room from the text.
    write_indent();
    if (length > 0)
        write(text, length < static_cast<int>(sizeof text) ? static_cast<std::size_t>(length) : sizeof text - 1);
}

void printer::line(const char *format, ...)
{
    if (json())
        return;
    va_list args;
    va_start(args, format);
    vline(format, args);
    va_end(args);
}

// In text mode the message goes to the chosen stream at once. In JSON mode the stream is ignored
// and the message becomes an entry such as {"message":"...","status":5}; a status of 0 is written
// as null.
void printer::fail(stream where, std::uint32_t status, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char buffer[1024];
    std::string spill;
    const std::string_view text = vformat(buffer, spill, format, args);
    va_end(args);
    if (!json()) {
        emit(text.data(), text.size(), where);
        return;
    }
    // Inside a muted container nothing is written, so a failure there has no object to belong to
    // and is dropped.
    if (muted_ > 0)
        return;
    /* The entry is held by the innermost object that is no shared part of
     * a key, and written when that object closes. */
    frame *owner = nullptr;
    // Arrays are passed over, because an errors member can only stand in an object; the search
    // then goes on to the object around the array.
    for (auto it = frames_.rbegin(); it != frames_.rend() && owner == nullptr; ++it)
        if (it->what == kind::object && !it->implicit)
            owner = &*it;
    if (owner == nullptr)
        return;
    std::string entry = "{\"message\":\"";
    append_json_string(entry, message_of(text));
    entry += '"';
    entry += ",\"status\":";
    if (status == 0) {
        entry += "null";
    } else {
        char digits[24];
        entry += digits_of(status, 10, digits);
    }
    entry += '}';
    if (!owner->errors.empty())
        owner->errors += ',';
    owner->errors += entry;
}
void printer::fail_on_path(const char *before, const char *path, std::uint32_t status)
{
    char digits[24];
    const char *hex = digits_of(status, 16, digits);
    if (!json()) {
        // Text mode writes the parts directly without a format pass, so the path can have any
        // length. The result has the same wording as the JSON message below, with a line end
        // added.
        for (const char *part : {before, path, ": ", velk_strerror(status), " (0x", hex, ")\n"})
            write(part, std::strlen(part));
        return;
    }
    fail(stream::out, status, "%s%s: %s (0x%s)", before, path, velk_strerror(status), hex);
}

// One call serves both modes: JSON gets the key and the bare number, text gets label, digits and
// after on one cut line. The label never reaches JSON and the key never reaches the text.
void printer::print_uint(std::string_view key, std::uint64_t value, std::string_view label, std::string_view after)
{
    if (json()) {
        json_value(key, value);
        return;
    }
    char digits[24];
    cut_line({label, digits_of(value, 10, digits), after});
}

// A null value is told apart in both modes: JSON writes null, and text shows unset in its place.
void printer::print_text(std::string_view key, const char *value, std::string_view label, const char *unset,
                         std::string_view after)
{
    if (json()) {
        json_value(key, value);
        return;
    }
    cut_line({label, value != nullptr ? value : unset, after});
}

void printer::json_text(std::string_view key, std::string_view text)
{
    if (!json() || !json_key(key))
        return;
    json_string(text);
}

// Unlike json_text, which takes a view and writes a string each time, this one turns a null
// pointer into a JSON null.
void printer::json_value(std::string_view key, const char *text)
{
    if (!json() || !json_key(key))
        return;
    if (text == nullptr)
        json_raw("null");
    else
        json_string(text);
}

void printer::json_value(std::string_view key, std::uint64_t value)
{
    if (!json() || !json_key(key))
        return;
    char digits[24];
    json_raw(digits_of(value, 10, digits));
}

void printer::json_value(std::string_view key, std::int64_t value)
{
    if (!json() || !json_key(key))
        return;
    char digits[24];
    // The negation is done on the unsigned value, where it wraps by definition, so the smallest
    // 64-bit number works too. For -5 the cast gives 2^64 - 5, and 0 minus that is 5; the sign
    // goes in front afterwards.
    const auto magnitude = static_cast<std::uint64_t>(value);
    char *first = digits_of(value < 0 ? 0 - magnitude : magnitude, 10, digits);
    if (value < 0)
        *--first = '-';
    json_raw(first);
}

// Writes the quoted text without asking for the mode or a key; the caller must have had a true
// from json_key, or be writing the key itself.
void printer::json_string(std::string_view text)
{
    std::string quoted = "\"";
    append_json_string(quoted, text);
    quoted += '"';
    write(quoted.data(), quoted.size());
}

// Prepares the place for one value: closes shared parts that no longer fit, opens new ones, and
// writes comma and name. After true the caller must write exactly one value; after false it must
// write nothing.
bool printer::json_key(std::string_view key)
{
    if (muted_ > 0 || frames_.empty())
        return false;
    /* The explicit container that the key belongs to, and the shared parts
     * open above it. */
    std::size_t owner = frames_.size();
    while (owner > 0 && frames_[owner - 1].implicit)
        --owner;
    // Elements of an array have no names, so the key is ignored and only the comma matters.
    if (frames_[owner - 1].what == kind::array) {
        json_close_implicit(owner);
        frame &top = frames_.back();
        if (!top.first)
            json_raw(",");
        top.first = false;
        return true;
    }
    std::string name;
    std::size_t depth = owner; /* frames kept: the owner and the shared parts that match */
    std::size_t start = 0;
    bool matching = true;
    // Each part before a dot is an object shared by neighbouring keys. After State.MTU the frame
    // "state" is still open; State.Counters.InPackets then matches it, opens "counters" inside it
    // and ends with the name "in-packets".
    for (std::size_t dot = key.find('.'); dot != std::string_view::npos; dot = key.find('.', start)) {
        name.clear();
        append_model_name(name, key.substr(start, dot - start));
        start = dot + 1;
        if (matching && depth < frames_.size() && frames_[depth].name == name) {
            ++depth;
            continue;
        }
        // The first part that differs closes the old shared parts from there on. This happens once
        // only, since the frames added after it belong to the new key.
        if (matching) {
            json_close_implicit(depth);
            matching = false;
        }
        // At the depth limit the value is refused. Parts opened just before stay on the stack as
        // shared parts and are closed like others later.
        if (frames_.size() >= static_cast<std::size_t>(kMaxDepth))
            return false;
        frame &parent = frames_.back();
        json_raw(parent.first ? "" : ",");
        parent.first = false;
        json_string(name);
        json_raw(":{");
        frames_.push_back({kind::object, true, true, name, {}});
    }
    // All parts matched, but deeper ones from the previous key may still be open: State.MTU after
    // State.Counters.InPackets has to close "counters" first.
    if (matching)
        json_close_implicit(depth);
    name.clear();
    append_model_name(name, key.substr(start));
    frame &parent = frames_.back();
    json_raw(parent.first ? "" : ",");
    parent.first = false;
    json_string(name);
    json_raw(":");
    return true;
}

void printer::json_close_implicit(std::size_t keep)
{
    while (frames_.size() > keep && frames_.back().implicit)
        json_close_top();
}

void printer::json_close_top()
{
    frame &top = frames_.back();
    // Errors come last in the object, as they are collected while its members are being written.
    // An object with no members takes them without a leading comma.
    if (!top.errors.empty()) {
        json_raw(top.first ? "\"errors\":[" : ",\"errors\":[");
        json_raw(top.errors);
        json_raw("]");
    }
    json_raw(top.what == kind::array ? "]" : "}");
    frames_.pop_back();
}

void printer::open(std::string_view key, kind k)
{
    if (k == kind::indent || !json())
        return;
    // muted_ counts the containers opened since output was muted, so each close() can be matched
    // with its open() and writing resumes at the right level.
    if (muted_ > 0) {
        ++muted_;
        return;
    }
    if (!json_key(key)) {
        ++muted_;
        return;
    }
    // json_key has already written the name, so a value must follow; null stands for the whole
    // container, and its contents are muted.
    if (frames_.size() >= static_cast<std::size_t>(kMaxDepth)) {
        json_raw("null");
        ++muted_;
        return;
    }
    json_raw(k == kind::array ? "[" : "{");
    frames_.push_back({k, false, true, {}, {}});
}

void printer::close()
{
    if (muted_ > 0) {
        --muted_;
        return;
    }
    // Shared parts above the container were opened by keys, not by the program, so they are closed
    // along with it.
    std::size_t owner = frames_.size();
    while (owner > 0 && frames_[owner - 1].implicit)
        --owner;
    json_close_implicit(owner);
    // The root stays open for later members; finish() closes it.
    if (frames_.size() > 1)
        json_close_top();
}

// Indent and container are opened together and live as long as the scope object. Scopes must end
// in the reverse order of their start, because close() takes whichever container is innermost.
printer::scope::scope(printer &p, std::string_view key, int columns, kind k) : p_(p), saved_indent_(p.indent_), kind_(k)
{
    p_.indent_ += columns;
    p_.open(key, k);
}

printer::scope::~scope()
{
    p_.indent_ = saved_indent_;
    // An indent scope opened no container, so it must not close one. open() makes the same
    // exception.
    if (kind_ != kind::indent && p_.json())
        p_.close();
}

// Joins the parts and cuts the result to fit, with a terminator in any case. With a size of 8,
// "abc" and "defgh" give "abcdefg": the second part has 8 - 1 - 3 = 4 bytes of room. No part may
// be null.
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
    // Keeps the buffer bounded even when vsnprintf fails and reports a negative length.
    buffer[size - 1] = '\0';
}

namespace {

// The end of the list, a failed read and a null list all come back as null, so callers cannot tell
// them apart.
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

decoded::decoded(decoded &&other) noexcept
    : owner_(other.owner_), bag_(other.bag_), record_(std::exchange(other.record_, nullptr)), failure_(other.failure_),
      status_(other.status_), in_arena_(other.in_arena_)
{
}

decoded::~decoded()
{
    if (record_ == nullptr)
        return;
    // Values in the arena are not freed one by one; clearing the mark lets the next record use the
    // arena. Values on the heap are freed only after a good decode. This goes through owner_, so
    // the item must not outlive its session.
    if (in_arena_)
        owner_->arena_lent_ = false;
    else if (failure_ == failure::none)
        bag_free_indirections(record_, bag_.descriptor);
    owner_->give_back(record_);
}

// The list handle changes hands, so that only the new object frees it.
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

// Prints the names on one line, or as an array in JSON mode, where the put calls do nothing. The
// count decides how many are read, and a list that ends sooner stops the loop.
void print_key_line(printer &p, std::string_view key, struct orvo_list *list, std::uint32_t count, const char *empty,
                    bool read_past_count)
{
    const printer::scope keys = p.array(key);
    if (count == 0)
        p.put(empty);
    std::uint32_t printed = 0;
    for (; printed < count; ++printed) {
        const char *name = next_key(list);
        if (name == nullptr)
            break;
        p.put(name);
        p.json_value({}, name);
        if (printed < count - 1)
            p.put(", ");
    }
    // One read beyond the last name, with its result thrown away. It is done only when all counted
    // names were there; after an early end the list is not read again.
    if (read_past_count && printed == count)
        next_key(list);
    p.put("\n\n");
}

void key_list::print_line(printer &p, std::string_view key, const char *empty, bool read_past_count)
{
    print_key_line(p, key, list_, count_, empty, read_past_count);
}

/* ---- the session ---- */

session::session(const char *root, const session_texts &texts, printer &p) : texts_(&texts), printer_(&p), root_(root)
{
    bind_status_ = orvo_bind(&handle_, root, 0);
    if (bind_status_ != 0)
        p.fail(texts.bind_failed_on_stderr ? stream::err : stream::out, bind_status_, "%s0x%x (%s)\n",
               texts.bind_failed, bind_status_, velk_strerror(bind_status_));
}

// A session on a root below one already bound uses the same handle. It starts as closed, so it
// never unbinds; the bound session must therefore outlive it. A root that does not begin with the
// bound root gives ORVO_E_INVALID.
session::session(session &bound, const char *root) : root_(root), closed_(true)
{
    const std::string_view below(root);
    if (bound.texts_ == nullptr || bound.handle_ == nullptr || below.substr(0, bound.root_.size()) != bound.root_) {
        bind_status_ = ORVO_E_INVALID;
        return;
    }
    handle_ = bound.handle_;
    // The remainder is put before each path by full_path: with "/a" bound and "/a/b" asked for,
    // below_ is "/b", and the path "/c" is read as "/b/c".
    below_ = below.substr(bound.root_.size());
}

const char *session::full_path(const char *path)
{
    if (below_.empty() || path == nullptr)
        return path;
    // The joined path lives in a member, so the returned pointer holds only until the next call
    // that joins a path on this session.
    full_.assign(below_).append(path);
    return full_.c_str();
}

// The block and the arena go with the session, so decoded items must be gone before it.
session::~session()
{
    if (!closed_)
        close();
    std::free(block_);
    bag_arena_release(&arena_);
}

std::uint32_t session::close()
{
    if (closed_ || handle_ == nullptr) {
        closed_ = true;
        return 0;
    }
    // Marked before the release is tried, so that a refused one is not tried again by the
    // destructor.
    closed_ = true;
    /* A session whose release was refused stays with the process. */
    const std::uint32_t status = orvo_unbind(handle_);
    // Without a text for this failure the program does not want to hear of it, and a refused
    // release counts as success.
    if (status == 0 || texts_->unbind_failed == nullptr)
        return 0;
    printer_->fail(stream::err, status, "%s0x%x\n", texts_->unbind_failed, status);
    return status;
}

// Gives a zeroed block for a record. One block is kept and used again, which saves an allocation
// per fetch; while it is lent, a further request gets a block of its own. After a record of 64
// bytes, one of 32 reuses the block and one of 128 replaces it.
void *session::borrow(std::uint32_t size)
{
    if (block_lent_)
        return calloc_named(1, size, kRecordTag);
    if (size > block_size_) {
        // The new block is obtained before the old one is freed, so when memory runs out the
        // session still has a valid block with the right size.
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
    // The address tells the kept block from a separate one: the first is only marked as free, the
    // second is really freed.
    if (block == block_)
        block_lent_ = false;
    else
        std::free(block);
}

// An item that carries only the reason and the status, for failures that come before a block is
// borrowed.
decoded session::refused(bag_ref bag, failure why, std::uint32_t status)
{
    decoded item(this, bag);
    item.failure_ = why;
    item.status_ = status;
    return item;
}

// Reads one item and decodes it into a borrowed record. Failures are reported in the item by kind
// and status, in this order: get, missing descriptor, memory, wrong type, decode.
decoded session::fetch(const char *path, bag_ref bag, bool check_type)
{
    // The destructor frees the raw data on every way out, whether or not the decode was reached.
    struct raw_item {
        void *data = nullptr;
        std::uint32_t length = 0;
        std::uint32_t type = ORVO_ITEM_TYPE_BAG;
        ~raw_item() { std::free(data); }
    } raw;
    const std::uint32_t status = orvo_item_get(handle_, full_path(path), &raw.type, &raw.data, &raw.length, 0);
    if (status != 0)
        return refused(bag, failure::get, status);
    if (bag.descriptor == nullptr)
        return refused(bag, failure::type);

    decoded item(this, bag);
    item.record_ = borrow(bag.size);
    if (item.record_ == nullptr) {
        item.failure_ = failure::memory;
        item.status_ = BAG_E_NO_MEMORY;
        return item;
    }
    // The block is already borrowed here; the item's destructor gives it back, and because the
    // failure is set it does not look for values behind the zeroed record.
    if (check_type && raw.type != ORVO_ITEM_TYPE_BAG) {
        item.failure_ = failure::type;
        return item;
    }
    /* The arena serves one record at a time; a record fetched while another
     * holds it has its values on the heap. */
    item.in_arena_ = !arena_lent_;
    if (item.in_arena_) {
        arena_lent_ = true;
        item.status_ = bag_decode_into(raw.data, raw.length, item.record_, bag.descriptor, &arena_);
    } else {
        item.status_ = bag_decode(raw.data, raw.length, item.record_, bag.descriptor);
    }
    // Tells the destructor not to free values behind a record that did not decode. The arena mark
    // was set before the decode, so it is cleared in this case too.
    if (item.status_ != 0)
        item.failure_ = failure::decode;
    return item;
}

// The count is asked for only in the counted listing; otherwise list_ is filled and count_ is left
// alone.
key_list session::keys(const char *path, listing how)
{
    key_list list;
    list.status_ =
        orvo_list(handle_, full_path(path), "", how == listing::counted ? &list.count_ : nullptr, &list.list_, 0);
    return list;
}

key_list session::open_keys(printer &p, const char *path, const char *failed, listing how)
{
    key_list list = keys(path, how);
    if (list.status_ != 0)
        p.fail_on_path(failed, path, list.status_);
    return list;
}

// Calls visit for each entry in turn with the same block and, when it is free, the same arena. The
// record is thus valid only during the call, and a visitor must copy what it wants to keep. The
// walk stops at the first entry that fails to decode.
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
    // Only a walk that found the arena free clears the mark at its end; if another record holds
    // it, the entries decode to the heap and the mark stays with that record.
    entry.in_arena_ = !arena_lent_;
    arena_lent_ = true;

    struct orvo_datalist *list = nullptr;
    // The chunked listing reports no count, so this largest value stands and the loop ends when
    // the next entry cannot be read. With chunk 0 the call replaces it by the real count.
    std::uint32_t count = 0xffffffffu;
    const char *full = full_path(path);
    result.open_status = chunk == 0 ? orvo_datalist(handle_, full, filter, &count, &list, 0)
                                    : orvo_chunk_datalist(handle_, full, filter, chunk, &list, 0);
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
            // Heap values are freed after each visit, before the next entry overwrites the
            // pointers to them. The entry's failure stays set throughout, so its destructor does
            // not free them a second time.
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

const char *name_of(const names &table, std::int64_t value)
{
    if (value >= 0 && static_cast<std::uint64_t>(value) < table.count)
        return table.texts[value];
    return table.fallback;
}

// Both levels may be null: the member itself and the text it points to.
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

// Numbers held in the record itself are always set; the other kinds are pointers, and a null one
// means not set. Both the signed and the unsigned reading are filled, so that the row's form can
// choose.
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
        // Goes through 32 bits so that the sign is not spread: -1 reads as 4294967295 unsigned,
        // which is ffffffff in hex and not sixteen f's.
        v.unsigned_value = static_cast<std::uint32_t>(v.signed_value);
        return v;
    case slot::p_u64: v.unsigned_value = *static_cast<const std::uint64_t *>(p); break;
    default: break;
    }
    v.signed_value = static_cast<std::int64_t>(v.unsigned_value);
    return v;
}

} // namespace

// The unit is left out when the value is not set, so the text for that stands alone. Style decides
// whether a long row is cut or written whole.
void printer::row_text(const row &r, std::string_view value, bool set, const row_style &style)
{
    const std::string_view unit = set ? r.unit : std::string_view();
    if (style.cut) {
        cut_line({r.label, value, unit, "\n"});
        return;
    }
    write_indent();
    for (std::string_view part : {r.label, value, unit, std::string_view("\n")})
        write(part.data(), part.size());
}

void printer::cut_line(std::initializer_list<std::string_view> parts)
{
    write_indent();
    // The room is shared by all parts in order. With a label of 10 characters and a value of 300,
    // the value is cut to 245 and nothing of the later parts is written.
    std::size_t room = kLineSize - 1;
    for (std::string_view part : parts) {
        const std::size_t length = part.size() < room ? part.size() : room;
        write(part.data(), length);
        room -= length;
    }
}

// Writes one member of a record, found by its offset, as a text row or a JSON value. Text members
// are dealt with first, then unset numbers, then each form of a set number.
void printer::print_row(const row &r, const void *record, const row_style &style, std::string_view prefix)
{
    const void *at = static_cast<const unsigned char *>(record) + r.member.offset;
    // Holds the prefixed key for as long as the view in key points to it.
    std::string joined;
    std::string_view key = r.member.key;
    if (json() && !prefix.empty()) {
        joined.assign(prefix).append(".").append(key);
        key = joined;
    }
    if (r.member.slot == slot::p_text) {
        const char *const *text = bag_record::load<char *const *>(at);
        const char *value = text != nullptr ? *text : nullptr;
        // For this form an empty text counts as not set, so it becomes null in JSON and the unset
        // text in a row.
        if (r.form == form::nonempty_text && value != nullptr && *value == '\0')
            value = nullptr;
        // The mask replaces the text in both modes and has a fixed length, so the output tells
        // that a value is set but neither its content nor its size.
        if (r.form == form::masked && value != nullptr)
            value = kMask;
        if (json())
            json_value(key, value);
        else
            row_text(r, value != nullptr ? value : style.unset, value != nullptr, style);
        return;
    }
    const number_value v = number_of(at, r.member.slot);
    if (!v.set) {
        if (json()) {
            if (json_key(key))
                json_raw("null");
        } else if (r.form == form::enumeration) {
            /* An enumeration's own text for not set takes the unit like a name. */
            row_text(r, r.table->unset, true, style);
        } else {
            row_text(r, style.unset, false, style);
        }
        return;
    }
    char digits[24];
    // Points at the terminator that digits_of writes, so the length is a subtraction: for 42 the
    // first digit is at index 21 and the end at 23, which makes 2.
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
    case form::hex:
        // JSON has no hexadecimal numbers, so the value goes out in decimal there.
        if (json()) {
            json_value(key, v.unsigned_value);
            return;
        }
        first = digits_of(v.unsigned_value, 16, digits);
        break;
    case form::flag:
        if (json()) {
            if (json_key(key))
                json_raw(v.unsigned_value != 0 ? "true" : "false");
            return;
        }
        row_text(r, r.table->texts[v.unsigned_value != 0 ? 1 : 0], true, style);
        return;
    case form::enumeration:
        if (json())
            json_value(key, name_of(*r.table, v.signed_value));
        else
            row_text(r, name_of(*r.table, v.signed_value), true, style);
        return;
    case form::time_ns:
    case form::time_s: {
        // JSON keeps the raw number in its own unit; only the text row adds the readable date
        // after it.
        if (json()) {
            json_value(key, v.unsigned_value);
            return;
        }
        char date[MPLS_DATE_TEXT_SIZE] = {};
        char stamp[80];
        if (r.form == form::time_ns)
            time_ns_to_date_and_time(v.unsigned_value, date);
        else
            time_to_date_and_time(static_cast<time_t>(v.unsigned_value), date);
        std::snprintf(stamp, sizeof stamp, "(%" PRIu64 "), %s", v.unsigned_value, date);
        row_text(r, stamp, true, style);
        return;
    }
    default: first = digits_of(v.unsigned_value, 10, digits); break;
    }
    if (json()) {
        if (json_key(key))
            json_raw(std::string_view(first, static_cast<std::size_t>(digits_end - first)));
        return;
    }
    row_text(r, std::string_view(first, static_cast<std::size_t>(digits_end - first)), true, style);
}

// Appends text as the inside of a JSON string and can be called piece by piece. A character split
// between two pieces is held back until the next call, and each malformed subpart becomes one
// U+FFFD.
void json_text::add(std::string &to, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string joined;
    if (!held_.empty()) {
        /* The held start of a character, with as much of the text as it
         * needs: decoded alone, then the text goes on after what it used. */
        const std::size_t used = held_.size();
        joined = held_ + std::string(text.substr(0, 4 - used));
        held_.clear();
        bool cut = false;
        const int length = utf8_sequence(joined, cut);
        if (cut) {
            held_ = joined;
            return;
        }
        to += length > 0 ? joined.substr(0, static_cast<std::size_t>(length)) : "\xef\xbf\xbd";
        // The held bytes were not part of text, so they are taken off the length. With e2 82 held
        // and ac arriving, the length is 3 and one byte is skipped; with the letter A arriving,
        // the result is -2, nothing is skipped, and A is handled below.
        text.remove_prefix(static_cast<std::size_t>(length > 0 ? length : -length) - used);
    }
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            bool cut = false;
            const int length = utf8_sequence(text.substr(i), cut);
            if (cut) {
                // At most three bytes are held, since a cut sequence lacks at least one of its
                // four.
                held_ = text.substr(i);
                return;
            }
            if (length > 0)
                to += text.substr(i, static_cast<std::size_t>(length));
            else
                to += "\xef\xbf\xbd";
            i += static_cast<std::size_t>(length > 0 ? length : -length);
            continue;
        }
        switch (byte) {
        case '"': to += "\\\""; break;
        case '\\': to += "\\\\"; break;
        case '\n': to += "\\n"; break;
        case '\t': to += "\\t"; break;
        case '\r': to += "\\r"; break;
        case '\b': to += "\\b"; break;
        case '\f': to += "\\f"; break;
        default:
            // Other control characters need the long escape: byte 1b gives the digits 1 and b
            // after the two zeros.
            if (byte < 0x20) {
                to += "\\u00";
                to += kHex[byte >> 4];
                to += kHex[byte & 0xf];
            } else {
                to += static_cast<char>(byte);
            }
        }
        ++i;
    }
}

// Must be called after the last piece: a character still incomplete then can no longer be
// completed and becomes one U+FFFD.
void json_text::finish(std::string &to)
{
    if (!held_.empty())
        to += "\xef\xbf\xbd";
    held_.clear();
}

// For a text that is there in one piece. It adds no quotes, so the caller puts them around it.
void append_json_string(std::string &to, std::string_view text)
{
    json_text whole;
    whole.add(to, text);
    whole.finish(to);
}

} // namespace show
