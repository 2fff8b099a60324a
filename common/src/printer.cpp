/*
 * printer.cpp - the printer: text and JSON from the same calls, the scopes
 * that own the indent and the containers, failures as JSON entries, and
 * the member lines of rows.
 */
#include "show.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "bag_descriptor.h"
#include "bag_record.h"
#include "mpls_util.h"
#include "velk.h"

namespace show {
namespace {

// Longest text of a cut line, with the NUL counted: vline and cut_line both keep at most 255
// bytes. The indent is written apart from it and takes nothing from that room.
constexpr std::size_t kLineSize = 256;

/* Digits of value in base 10 or 16 at the end of a buffer of 24; returns the first. */
char *digits_of(std::uint64_t value, unsigned base, char (&buffer)[24])
{
    // The digits are laid down from the end backwards. The largest 64-bit value has 20 decimal
    // digits, so with the NUL three places stay free in front, and print_row relies on that room
    // to put a minus sign before the returned digit.
    char *at = buffer + sizeof buffer - 1;
    *at = '\0';
    // The test stands at the end so that 0 still yields one digit, "0".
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
    // The first vsnprintf uses up args, so a second pass over a long text needs its own copy,
    // taken before that call.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    std::string_view text;
    if (length < 0) {
        text = {};
    } else if (static_cast<std::size_t>(length) < sizeof buffer) {
        text = {buffer, static_cast<std::size_t>(length)};
    } else {
        // One byte more than the text for the NUL that vsnprintf writes; the second resize takes
        // it off again. The returned view points into buffer or spill, so both must outlive it.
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
    // The ranges are compared directly, so the result does not depend on the locale as isupper and
    // tolower would.
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (upper(c)) {
            const bool after_word = i > 0 && lower_or_digit(part[i - 1]);
            // Ends a run of capitals before its last one when a lower-case letter follows. In
            // IPAddress the P gets no hyphen, since another capital follows it; the A gets one,
            // since it stands after P and before d.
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
    to_process_ = true;
}

printer::printer(mode m, std::string *out, std::string *err) : mode_(m), out_(out), err_(err)
{
    // The root object is an explicit frame without a path token. It stays at the bottom of frames_
    // until finish(), which is why json_key finds an owner for each key and json_path starts
    // counting at 1.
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
    // A caller that never calls finish() still gets its containers closed and the block written
    // out.
    finish();
}

void printer::flush()
{
    // The block goes to one destination: the process's stdout, else the sink, else the string.
    // With none of them the bytes are dropped, and used_ returns to 0 in each case.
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
    // Makes a second call do nothing, so an explicit finish() followed by the destructor closes
    // and flushes once.
    if (finished_)
        return;
    finished_ = true;
    // Containers still open are closed from the innermost out, the root's brace last. Afterwards
    // frames_ is empty, and json_key refuses any further key.
    while (json() && !frames_.empty()) {
        json_close_implicit(frames_.size());
        json_close_top();
    }
    flush();
}

void printer::write_past_block(const char *text, std::size_t length)
{
    // What is already in the block must go out first, or the new text would overtake it. A text as
    // large as the block or larger then goes straight to the destination; a smaller one becomes
    // the start of the emptied block.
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
    // Widened to long before the sign is turned, so that the lowest int does not overflow where
    // long is the wider type. An indent of -4 gives 4 blanks.
    auto count = static_cast<std::size_t>(indent_ < 0 ? -static_cast<long>(indent_) : indent_);
    while (count > 0) {
        const std::size_t n = count < sizeof blanks - 1 ? count : sizeof blanks - 1;
        write(blanks, n);
        count -= n;
    }
}

// Only output goes through the block. Error text is handed on at once, so it can arrive before
// output that was written earlier and still waits in the block.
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
    // Formats straight into the free end of the block, which spares a copy. The NUL needs a byte
    // too, so a text of exactly room bytes counts as not fitting. used_ moves only on success,
    // which is what drops a partial text.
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

// The indent is written even when the formatted text is empty or formatting fails. A text of 300
// bytes is cut to its first 255, its line end included in the loss.
void printer::vline(const char *format, va_list args)
{
    char text[kLineSize];
    const int length = std::vsnprintf(text, sizeof text, format, args);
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

// In text mode the message goes out at once, uncut, on the stream given. In JSON mode nothing is
// written here and the stream plays no part: the failure is kept in failures_ with its status and
// its trimmed message.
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
    // The path is taken now, since it names the containers open at the moment of the failure and
    // they may be closed by the next call.
    failures_.push_back({json_path(), status, std::string(message_of(text))});
}

std::string printer::json_path() const
{
    std::string path;
    // Starts at 1 because the root has no token. Each further frame adds its member name or,
    // inside an array, its index, so the second element of "routes" gives the tokens "routes" and
    // "1".
    for (std::size_t i = 1; i < frames_.size(); ++i)
        json_string::append_pointer_token(path, frames_[i].at);
    return path;
}
void printer::fail_on_path(const char *before, const char *path, std::uint32_t status)
{
    char digits[24];
    const char *hex = digits_of(status, 16, digits);
    if (!json()) {
        // Written in parts rather than through a format, so a path of any length comes out whole.
        // Status 12 ends the line with "(0xc)".
        for (const char *part : {before, path, ": ", velk_strerror(status), " (0x", hex, ")\n"})
            write(part, std::strlen(part));
        return;
    }
    fail(stream::out, status, "%s%s: %s (0x%s)", before, path, velk_strerror(status), hex);
}

void printer::print_uint(std::string_view key, std::uint32_t value, std::string_view label, std::string_view after)
{
    if (json()) {
        json_number(key, value, false, false);
        return;
    }
    char digits[24];
    // Cut like any fixed line; a line end appears only if after brings one.
    cut_line({label, digits_of(value, 10, digits), after});
}

void printer::print_text(std::string_view key, const char *value, std::string_view label, const char *unset,
                         std::string_view after)
{
    // A null value leaves the member out of the JSON altogether, while the text form shows unset
    // in its place.
    if (json()) {
        json_value(key, value);
        return;
    }
    cut_line({label, value != nullptr ? value : unset, after});
}

void printer::json_text(std::string_view key, std::string_view text)
{
    // json_key has already written the name and the colon when it returns true, so a value must
    // follow directly; when it returns false nothing may be written.
    if (!json() || !json_key(key))
        return;
    json_string(text);
}

void printer::json_value(std::string_view key, const char *text)
{
    if (text != nullptr)
        json_text(key, text);
}

void printer::json_number_text(std::string_view key, const char *text)
{
    if (text == nullptr)
        return;
    const std::string_view digits(text);
    std::uint64_t value = 0;
    // Ten digits are enough for any 32-bit number and cannot overflow the 64-bit sum, so an
    // accepted text has an exact value. "0" and "42" become numbers; "007", "4294967296" and "12a"
    // stay strings.
    bool number = !digits.empty() && digits.size() <= 10;
    for (const char c : digits) {
        number = number && c >= '0' && c <= '9';
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    /* One digit alone, or no leading zero: the text reads back the same. */
    if (number && value <= UINT32_MAX && (digits.size() == 1 || digits[0] != '0'))
        json_number(key, value, false, false);
    else
        json_text(key, digits);
}

// Takes the magnitude and the sign apart. A wide value is quoted, since many JSON readers hold
// numbers as doubles, which are exact only up to 2^53: 5 with negative and wide set gives "-5" as
// a string.
void printer::json_number(std::string_view key, std::uint64_t value, bool negative, bool wide)
{
    if (!json() || !json_key(key))
        return;
    char digits[24];
    const char *number = digits_of(value, 10, digits);
    json_raw(wide ? (negative ? "\"-" : "\"") : (negative ? "-" : ""));
    json_raw(number);
    if (wide)
        json_raw("\"");
}

void printer::json_string(std::string_view text)
{
    std::string quoted = "\"";
    append_json_string(quoted, text);
    quoted += '"';
    write(quoted.data(), quoted.size());
}

// Makes the place for the next value: the comma, the shared objects of a dotted key, and the name.
// True obliges the caller to write exactly one value next; false means that the value must be left
// out.
bool printer::json_key(std::string_view key)
{
    if (muted_ > 0 || frames_.empty())
        return false;
    /* The explicit container that the key belongs to, and the shared parts
     * open above it. */
    std::size_t owner = frames_.size();
    // Ends one past the innermost explicit container. With the root and two shared parts open,
    // owner goes from 3 to 1, and frames_[0] is the container.
    while (owner > 0 && frames_[owner - 1].implicit)
        --owner;
    // Elements of an array have no names, so the key is ignored. The count taken here is what
    // open() turns into the element's index.
    if (frames_[owner - 1].what == kind::array) {
        json_close_implicit(owner);
        frame &top = frames_.back();
        if (!top.first)
            json_raw(",");
        top.first = false;
        ++top.elements;
        return true;
    }
    std::string name;
    std::size_t depth = owner; /* frames kept: the owner and the shared parts that match */
    std::size_t start = 0;
    bool matching = true;
    // Walks the parts before the last dot and keeps the shared objects that are already open.
    // After "Timers.InstallDelay", the key "Timers.HoldTime" finds "timers" open and adds only
    // "hold-time" to it; a following "Name" closes "timers" first. Keys that share a prefix must
    // therefore come one after another, or the object would be opened twice.
    for (std::size_t dot = key.find('.'); dot != std::string_view::npos; dot = key.find('.', start)) {
        name.clear();
        append_model_name(name, key.substr(start, dot - start));
        start = dot + 1;
        if (matching && depth < frames_.size() && frames_[depth].name == name) {
            ++depth;
            continue;
        }
        // At the first part that differs, the open parts below it are closed once. From then on
        // each part opens a new object, so no further comparison is made.
        if (matching) {
            json_close_implicit(depth);
            matching = false;
        }
        if (frames_.size() >= static_cast<std::size_t>(kMaxDepth))
            return false;
        frame &parent = frames_.back();
        json_raw(parent.first ? "" : ",");
        parent.first = false;
        json_string(name);
        json_raw(":{");
        frames_.push_back({kind::object, true, true, name, name});
    }
    // All parts matched, or there were none: shared objects deeper than this key's own parent are
    // closed, so the name lands in the right object.
    if (matching)
        json_close_implicit(depth);
    name.clear();
    append_model_name(name, key.substr(start));
    frame &parent = frames_.back();
    json_raw(parent.first ? "" : ",");
    parent.first = false;
    json_string(name);
    json_raw(":");
    // Kept for open(), which needs the name as the path token of the container it is about to
    // push.
    placed_ = std::move(name);
    return true;
}

// Closes shared objects until keep frames are left, and stops at an explicit container, which
// belongs to its scope.
void printer::json_close_implicit(std::size_t keep)
{
    while (frames_.size() > keep && frames_.back().implicit)
        json_close_top();
}

void printer::json_close_top()
{
    json_raw(frames_.back().what == kind::array ? "]" : "}");
    frames_.pop_back();
}

void printer::open(std::string_view key, kind k)
{
    // An indent scope has no JSON counterpart, so it neither opens nor mutes anything; the scope's
    // destructor skips close() for it likewise.
    if (k == kind::indent || !json())
        return;
    // Inside a container that was left out, nested opens are only counted. Each close() takes one
    // off, so output resumes exactly when the scope that caused the muting ends.
    if (muted_ > 0) {
        ++muted_;
        return;
    }
    if (!json_key(key)) {
        ++muted_;
        return;
    }
    // An entry needs two frames, its array and the object in it. The name is already written at
    // this point, so "null" supplies the value it must have, and the contents are muted.
    if (frames_.size() + (k == kind::entry ? 1 : 0) >= static_cast<std::size_t>(kMaxDepth)) {
        json_raw("null");
        ++muted_;
        return;
    }
    const frame &parent = frames_.back();
    // json_key has counted this element already, so its index is elements - 1: the first element
    // gets "0".
    std::string at = parent.what == kind::array ? std::to_string(parent.elements - 1) : placed_;
    if (k == kind::entry) {
        json_raw("[{");
        // The array starts with one element counted and its first flag cleared, because the
        // object's brace is written along with the bracket.
        frames_.push_back({kind::array, false, false, {}, std::move(at), 1});
        frames_.push_back({kind::object, false, true, {}, "0"});
        return;
    }
    json_raw(k == kind::array ? "[" : "{");
    frames_.push_back({k, false, true, {}, std::move(at)});
}

void printer::close(kind k)
{
    if (muted_ > 0) {
        --muted_;
        return;
    }
    // Shared objects opened by dotted keys have no scope of their own, so they are closed before
    // the container they stand in.
    std::size_t owner = frames_.size();
    while (owner > 0 && frames_[owner - 1].implicit)
        --owner;
    json_close_implicit(owner);
    // An entry closes its object and then its array. The root is never closed here; that is left
    // to finish().
    for (int containers = k == kind::entry ? 2 : 1; containers > 0 && frames_.size() > 1; --containers)
        json_close_top();
}

printer::scope::scope(printer &p, std::string_view key, int columns, kind k) : p_(p), saved_indent_(p.indent_), kind_(k)
{
    p_.indent_ += columns;
    p_.open(key, k);
}

printer::scope::~scope()
{
    // The saved value is put back instead of subtracting the columns, so any change made to the
    // indent inside the scope ends with it. Scopes on one printer must end in reverse order of
    // their start.
    p_.indent_ = saved_indent_;
    if (kind_ != kind::indent && p_.json())
        p_.close(kind_);
}

void join_into(char *buffer, std::size_t size, std::initializer_list<const char *> parts)
{
    if (buffer == nullptr || size == 0)
        return;
    // The room left shrinks with each part and one byte is held back for the NUL. With size 6,
    // "abc" and "defg" give "abcde"; later parts then add nothing. Each part must be a valid
    // string, not null.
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
    // Keeps the buffer terminated whatever vsnprintf returned.
    buffer[size - 1] = '\0';
}

/* ---- member lines ---- */

const char *name_of(const names &table, std::int64_t value)
{
    // The sign is tested before the cast, or a negative value would turn into a huge index. In a
    // table of 3 names, 0 to 2 are looked up, and 3 or -1 gives the fallback.
    if (value >= 0 && static_cast<std::uint64_t>(value) < table.count)
        return table.texts[value];
    return table.fallback;
}

const char *text_or(char *const *member, const char *unset)
{
    // Two things can be absent, the member itself and the text it points to; both give unset.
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
    // The slots handled here hold the number in the record itself, so they are always set. The
    // others hold a pointer to it, and a null pointer means not set.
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
        // Passes through 32 bits so that the sign is not extended: -1 shows as ffffffff in hex.
        // The return keeps the common assignment below from replacing the signed value with
        // 4294967295.
        v.unsigned_value = static_cast<std::uint32_t>(v.signed_value);
        return v;
    case slot::p_u64: v.unsigned_value = *static_cast<const std::uint64_t *>(p); break;
    default: break;
    }
    v.signed_value = static_cast<std::int64_t>(v.unsigned_value);
    return v;
}

} // namespace

void printer::row_text(const row &r, std::string_view value, bool set, const row_style &style)
{
    // The unit belongs to a value; a text that stands for "not set" goes without it.
    const std::string_view unit = set ? r.unit : std::string_view();
    if (style.cut) {
        cut_line({r.label, value, unit, "\n"});
        return;
    }
    // Must come before the room is measured, since writing the indent moves used_ and may flush
    // the block.
    if (indent_ != 0)
        write_indent();
    // A member line is the bulk of a large show's output: when the whole
    // line fits the block, its parts go there directly.
    const std::size_t length = r.label.size() + value.size() + unit.size() + 1;
    // A line too long for the rest of the block goes part by part through write(), which deals
    // with a full block; it is not cut.
    if (length > sizeof block_ - used_) {
        for (std::string_view part : {r.label, value, unit, std::string_view("\n")})
            if (!part.empty())
                write(part.data(), part.size());
        return;
    }
    char *at = block_ + used_;
    const auto place = [&at](std::string_view part) {
        // An empty view may hold a null pointer, which memcpy must not be given even for a length
        // of 0.
        if (!part.empty()) {
            std::memcpy(at, part.data(), part.size());
            at += part.size();
        }
    };
    place(r.label);
    place(value);
    place(unit);
    *at = '\n';
    used_ += length;
}

void printer::cut_line(std::initializer_list<std::string_view> parts)
{
    write_indent();
    // The limit holds for all parts together. After a label of 30 bytes, a value of 240 keeps its
    // first 225, and the parts behind it get no room.
    std::size_t room = kLineSize - 1;
    for (std::string_view part : parts) {
        const std::size_t length = part.size() < room ? part.size() : room;
        if (length == 0)
            continue;
        write(part.data(), length);
        room -= length;
    }
}

void printer::value_json(std::string_view key, slot holds, const void *at, form f, const names *table)
{
    if (holds == slot::p_text) {
        // The slot holds a pointer to the text's pointer, and null at either level counts as not
        // set, so the key is left out.
        const char *const *text = bag_record::load<char *const *>(at);
        const char *value = text != nullptr ? *text : nullptr;
        if (f == form::nonempty_text && value != nullptr && *value == '\0')
            value = nullptr;
        // Only a text that is set is masked, so the output still tells set from unset without
        // showing the text itself.
        if (f == form::masked && value != nullptr)
            value = BAG_MASKED_TEXT;
        json_value(key, value);
        return;
    }
    const number_value v = number_of(at, holds);
    if (!v.set)
        return;
    if (f == form::flag) {
        if (json_key(key))
            json_raw(v.unsigned_value != 0 ? "true" : "false");
        return;
    }
    if (f == form::enumeration) {
        json_value(key, name_of(*table, v.signed_value));
        return;
    }
    // Hex and time forms get no treatment of their own in JSON: they come out as plain decimal
    // numbers, and only the slot decides on sign and quoting.
    const bool is_signed = holds == slot::p_i32 || holds == slot::i64;
    const bool negative = is_signed && v.signed_value < 0;
    const auto bits = static_cast<std::uint64_t>(v.signed_value);
    // Negating in unsigned arithmetic is defined for the lowest 64-bit value too, whose magnitude,
    // 2^63, has no signed counterpart. For -5, 0 - bits is 5.
    json_number(key,
                negative    ? 0 - bits
                : is_signed ? bits
                            : v.unsigned_value,
                negative, holds == slot::u64 || holds == slot::p_u64 || holds == slot::i64);
}

void printer::json_member(const member &m, const void *record)
{
    // The null table is never read, since only the enumeration form looks at it.
    if (json())
        value_json(m.key, m.slot, static_cast<const unsigned char *>(record) + m.offset, form::number, nullptr);
}

void printer::print_row(const row &r, const void *record, const row_style &style, std::string_view prefix)
{
    const void *at = static_cast<const unsigned char *>(record) + r.member.offset;
    if (json()) {
        // Declared outside the if because key may point into it until value_json returns. The dot
        // makes json_key place the member in an object named after the prefix.
        std::string joined;
        std::string_view key = r.member.key;
        if (!prefix.empty()) {
            joined.assign(prefix).append(".").append(key);
            key = joined;
        }
        value_json(key, r.member.slot, at, r.form, r.table);
        return;
    }
    // The same rules as in value_json decide whether a text is set, so both must change together;
    // here an unset one still prints its row, with style.unset.
    if (r.member.slot == slot::p_text) {
        const char *const *text = bag_record::load<char *const *>(at);
        const char *value = text != nullptr ? *text : nullptr;
        if (r.form == form::nonempty_text && value != nullptr && *value == '\0')
            value = nullptr;
        if (r.form == form::masked && value != nullptr)
            value = BAG_MASKED_TEXT;
        row_text(r, value != nullptr ? value : style.unset, value != nullptr, style);
        return;
    }
    const number_value v = number_of(at, r.member.slot);
    if (!v.set) {
        if (r.form == form::enumeration) {
            /* An enumeration's own text for not set takes the unit like a name. */
            row_text(r, r.table->unset, true, style);
        } else {
            row_text(r, style.unset, false, style);
        }
        return;
    }
    char digits[24];
    // Points at the NUL that digits_of writes, so the length of the number is the distance from
    // its first character to here.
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
    // The table needs two texts here, for off and on; any value but 0 takes the second.
    case form::flag: row_text(r, r.table->texts[v.unsigned_value != 0 ? 1 : 0], true, style); return;
    case form::enumeration: row_text(r, name_of(*r.table, v.signed_value), true, style); return;
    case form::time_ns:
    case form::time_s: {
        char date[MPLS_DATE_TEXT_SIZE] = {};
        char stamp[80];
        if (r.form == form::time_ns)
            time_ns_to_date_and_time(v.unsigned_value, date);
        else
            time_to_date_and_time(static_cast<time_t>(v.unsigned_value), date);
        // Shows the raw number beside the date, in the form "(number), date".
        std::snprintf(stamp, sizeof stamp, "(%" PRIu64 "), %s", v.unsigned_value, date);
        row_text(r, stamp, true, style);
        return;
    }
    default: first = digits_of(v.unsigned_value, 10, digits); break;
    }
    row_text(r, std::string_view(first, static_cast<std::size_t>(digits_end - first)), true, style);
}

} // namespace show
