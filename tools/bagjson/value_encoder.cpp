/*
 * value_encoder.cpp - a bag value's events into the bag's record. The
 * record is laid out as the codec lays it out; its texts, boxes and arrays
 * are taken from the encoder's pool, which gives them all back when the
 * next value begins, so a refused value leaks nothing. An array grows as its
 * entries come.
 */
#include "value_encoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "bag.h"
#include "bag_cache.h"
#include "bag_record.h"
#include "bag_secrets.h"

namespace bagjson {

using bag_record::load;
using bag_record::store;
using bag_record::store_bits;
using bag_schema::Kind;
using bag_schema::Member;

/* One value that is not an array or an object, as the events give it. */
struct ValueEncoder::Scalar {
    enum class Type : std::uint8_t { null, boolean, negative, whole, fraction, text };
    Type type = Type::null;
    std::uint64_t bits = 0; /* boolean, negative (two's complement), whole */
    double fraction = 0;
    // Borrowed from the caller for the length of one event; store_value copies it into the pool.
    std::string_view text;

    const char *kind() const
    {
        switch (type) {
        case Type::null: return "null";
        case Type::boolean: return "a boolean";
        case Type::negative:
        case Type::whole: return "an integer";
        case Type::fraction: return "a fraction";
        case Type::text: return "a text";
        }
        return "null";
    }
    /* The number as a message shows it. A fraction reaches a message only
     * as a whole number past the 64-bit range, shown as JSON writes one so
     * large: the shortest digits that read back to it, in exponent form. */
    std::string number() const
    {
        if (type == Type::negative)
            return std::to_string(static_cast<std::int64_t>(bits));
        if (type == Type::whole)
            return std::to_string(bits);
        // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24 characters,
        // so the buffer suffices. to_chars writes no terminator, hence the length from
        // written.ptr; 1e20 comes out as 1e+20.
        char digits[32];
        const auto written = std::to_chars(digits, digits + sizeof digits, fraction, std::chars_format::scientific);
        return std::string(digits, written.ptr);
    }
};

namespace {

const char *container_kind(bool array)
{
    return array ? "an array" : "an object";
}

std::string expected_value(char letter)
{
    if (letter == 's')
        return "a text";
    const bag_schema::IntegerRange r = bag_schema::integer_range(letter);
    const std::string integer = "an integer from " + std::to_string(r.min) + " to " + std::to_string(r.max);
    // A boolean member takes both spellings, as store_value does, because a dump shows words above
    // 1 as integers.
    return letter == 'b' ? "true, false or " + integer : integer;
}

std::string expected_array(char letter)
{
    return std::string("an array of ") + (letter == 's' ? "texts or nulls" : "integers") + " or {\"count\": N}";
}

std::string wrong_type(const std::string &path, const std::string &expected, const char *got)
{
    return path + ": expected " + expected + ", got " + got;
}

} // namespace

const bag_schema::Schema *named_schema(const bag_descriptor &bag)
{
    static bag_cache<bag_schema::Schema> parsed;
    // An unusable schema is kept too, to be parsed once.
    const std::shared_ptr<const bag_schema::Schema> schema = parsed.get(
        &bag,
        [](const bag_descriptor *d) -> std::shared_ptr<const bag_schema::Schema> {
            if (d->named_schema == nullptr || d->type_table == nullptr)
                return nullptr;
            auto made = std::make_shared<bag_schema::Schema>(bag_schema::parse(d->named_schema));
            // Values are written at the schema's offsets into a record of the schema's size, while
            // the codec works from the type table. If the two sizes differ, they do not describe
            // the same record and the schema must not be used.
            if (!made->ok() || made->top().size != d->type_table[0].type_size)
                made->error = "unusable";
            return made;
        },
        [](const bag_schema::Schema &, const bag_descriptor *) { return false; });
    // The cache keeps it for the process.
    return schema != nullptr && schema->ok() ? schema.get() : nullptr;
}

void *ValueEncoder::Pool::take(std::size_t bytes, bool zeroed)
{
    // Rounds up to a multiple of 16, so 1 becomes 16 and 17 becomes 32; used_ therefore stays a
    // multiple of 16 and the next block is aligned too. Close to the top of size_t the sum wraps
    // to a small number, which the next test catches.
    const std::size_t rounded = (bytes + 15) & ~std::size_t{15};
    if (rounded < bytes)
        return nullptr;
    // Only the last chunk is filled. When a block does not fit, the rest of that chunk is left
    // unused until reset, and a block larger than kChunkBytes gets a chunk of its own size.
    if (chunks_.empty() || rounded > chunks_.back().size - used_) {
        const std::size_t size = std::max(kChunkBytes, rounded);
        std::unique_ptr<unsigned char[]> fresh(new (std::nothrow) unsigned char[size]);
        if (fresh == nullptr)
            return nullptr;
        chunks_.push_back({std::move(fresh), size});
        used_ = 0;
    }
    unsigned char *block = chunks_.back().bytes.get() + used_;
    used_ += rounded;
    if (zeroed)
        std::memset(block, 0, bytes);
    return block;
}

void ValueEncoder::Pool::reset()
{
    // A first block of 100000 bytes makes a first chunk of that size, which is dropped here so
    // that one large value does not hold its memory on. A first chunk of the usual size is kept
    // and the later ones go.
    if (!chunks_.empty() && chunks_.front().size != kChunkBytes)
        chunks_.clear();
    else if (chunks_.size() > 1)
        chunks_.resize(1);
    used_ = 0;
}

ValueEncoder::~ValueEncoder() = default;

void ValueEncoder::clear()
{
    // From here on the pointers in record_ are stale. With bag_ null, neither container nor finish
    // touches the record until begin has zeroed it again.
    pool_.reset();
    bag_ = nullptr;
    opened_ = false;
    frames_.clear();
}

bool ValueEncoder::fail(std::string what)
{
    // Returns false so that a caller can refuse in one statement. The open frames are not unwound:
    // after a refusal the feeder must stop, and start over with begin.
    error_ = std::move(what);
    return false;
}

bool ValueEncoder::begin(const bag_descriptor &bag)
{
    clear();
    schema_ = named_schema(bag);
    if (schema_ == nullptr)
        return fail(std::string("bag ") + bag.bag_name + ": its named schema does not describe its record");
    // All zero means that nothing is set, so members that never come need no further handling.
    // bag_ is assigned last, which keeps the encoder closed to events when the schema is unusable.
    record_.assign(schema_->top().size / 8 + 1, 0);
    bag_ = &bag;
    return true;
}

/* The dotted path of the innermost open record, text box, count or array. */
std::string ValueEncoder::path_here() const
{
    std::string out;
    // Starts at 1 because the outermost frame is the value itself and has no name. With frames for
    // the top, "a" and "b" the path is a.b.
    for (std::size_t i = 1; i < frames_.size(); ++i) {
        if (i > 1)
            out += '.';
        out += frames_[i].name;
    }
    return out;
}

/* The dotted path of where: a member of the innermost open record, a part
 * of it, or an entry of it. */
std::string ValueEncoder::text_of(const Where &where) const
{
    // A part brings its own dot and an entry its brackets, so for an open array "ports" and entry
    // 2 the result is ports[2].
    std::string out = path_here();
    if (where.member != nullptr) {
        if (!out.empty())
            out += '.';
        out += where.member->name;
    }
    out += where.part;
    if (where.entry >= 0)
        out.append("[").append(std::to_string(where.entry)).append("]");
    return out;
}

bool ValueEncoder::key(std::string_view name)
{
    if (frames_.empty())
        return fail("value: a key outside its object");
    Open &top = frames_.back();
    switch (top.frame) {
    case Frame::record:
        for (std::uint32_t i = 0; i < top.definition->member_count; ++i) {
            const Member &m = top.definition->members[i];
            if (m.name != name)
                continue;
            // seen has a bit for each member by its index. It is set when the key comes, not the
            // value, so a member first given as null still counts as given.
            if (top.seen & (std::uint64_t{1} << i))
                return fail(text_of({&m, {}}) + ": given twice");
            top.seen |= std::uint64_t{1} << i;
            // Remembered until the next event, when member_scalar or member_container takes it and
            // clears it.
            top.member = &m;
            return true;
        }
        {
            const std::string here = frames_.size() == 1 ? std::string() : path_here() + ".";
            return fail("unknown member " + here + std::string(name));
        }
    case Frame::textless:
        // The one key allowed here is a single "text". Anything else is reported as an object
        // where a text belongs, since that is the mistake the writer most likely made.
        if (name != "text" || top.seen != 0)
            return fail(wrong_type(path_here(), "a text", "an object"));
        top.seen = 1;
        return true;
    case Frame::count:
        if (name != "count" || top.seen != 0)
            return fail(wrong_type(path_here(), expected_array(top.letter), "an object"));
        top.seen = 1;
        return true;
    case Frame::entries: break;
    }
    return fail(path_here() + ": a key inside an array");
}

/* A value into its slot: a text, or an integer of the letter's width. */
bool ValueEncoder::store_value(char letter, const Scalar &value, void *at, const Where &where)
{
    using Type = Scalar::Type;
    if (letter == 's') {
        if (value.type != Type::text)
            return fail(wrong_type(text_of(where), "a text", value.kind()));
        // The record keeps texts as C strings, so a NUL inside would silently cut the text short
        // when it is read back.
        if (value.text.find('\0') != std::string_view::npos)
            return fail(text_of(where) + ": a text cannot hold a NUL character");
        // One byte more for the terminator. The block need not be zeroed, as each byte is written
        // right below.
        char *copy = static_cast<char *>(pool_.take(value.text.size() + 1, false));
        if (copy == nullptr)
            return fail(text_of(where) + ": out of memory");
        std::memcpy(copy, value.text.data(), value.text.size());
        copy[value.text.size()] = '\0';
        store<char *>(at, copy);
        return true;
    }
    const bag_schema::IntegerRange r = bag_schema::integer_range(letter);
    bool in_range = false;
    switch (value.type) {
    case Type::boolean:
        if (letter != 'b')
            return fail(wrong_type(text_of(where), expected_value(letter), value.kind()));
        in_range = true;
        break;
    // Negative values are compared as signed with the minimum, the others as unsigned with the
    // maximum. In a single unsigned comparison -1 would look like the largest 64-bit number.
    case Type::negative: in_range = static_cast<std::int64_t>(value.bits) >= r.min; break;
    case Type::whole: in_range = value.bits <= r.max; break;
    // 1e20 leaves the switch with in_range false and is reported as out of range; 1.5 and 2.0 are
    // reported as fractions where an integer belongs. The limit lies just below 2 to the power 63,
    // about 9.22e18.
    case Type::fraction:
        /* A whole number too large for a 64-bit integer reads as a fraction. */
        if (std::isfinite(value.fraction) && std::trunc(value.fraction) == value.fraction &&
            std::fabs(value.fraction) >= 9.2e18)
            break;
        return fail(wrong_type(text_of(where), expected_value(letter), value.kind()));
    case Type::null:
    case Type::text: return fail(wrong_type(text_of(where), expected_value(letter), value.kind()));
    }
    if (!in_range)
        return fail(text_of(where) + ": " + value.number() + " is out of range (" + std::to_string(r.min) + " to " +
                    std::to_string(r.max) + ")");
    store_bits(at, value.bits, letter);
    return true;
}

/* A scalar as the value of the member just named in a record. */
bool ValueEncoder::member_scalar(Open &record, const Scalar &value)
{
    const Member *m = record.member;
    // Cleared before any check, so each key is good for one value and a second value without a key
    // is refused.
    record.member = nullptr;
    if (m == nullptr)
        return fail("value: a value without its key");
    /* Absent or null: not set. */
    if (value.type == Scalar::Type::null)
        return true;
    const Where where{m, {}};
    /* What a dump without secrets shows in their place would be stored as the secret itself. */
    if (value.type == Scalar::Type::text && value.text == kMasked && (record.secret || is_secret_name(m->name)))
        return fail(text_of(where) + ": \"" + kMasked +
                    "\" is the mask a dump shows in place of a secret; dump with --show-secrets to load the "
                    "secret back");
    // By now the value is not null, so a slot is written only for a member that is really given.
    unsigned char *slot = record.at + m->offset;
    switch (m->kind) {
    case Kind::Inline: return fail(wrong_type(text_of(where), "an object", value.kind()));
    case Kind::Array: return fail(wrong_type(text_of(where), expected_array(m->letter), value.kind()));
    case Kind::Direct: return store_value(m->letter, value, slot, where);
    case Kind::Optional: break;
    }
    // An optional member is reached through a box: the slot points to the box and the box holds
    // the value, which for a text is itself a pointer. The box belongs to the pool, so a value
    // refused after this point needs no cleanup.
    void *box = pool_.take(bag_schema::value_size(m->letter), true);
    if (box == nullptr)
        return fail(text_of(where) + ": out of memory");
    store<void *>(slot, box);
    return store_value(m->letter, value, box, where);
}

bool ValueEncoder::scalar(const Scalar &value)
{
    if (frames_.empty())
        return fail(std::string("value: expected an object, got ") + value.kind());
    Open &top = frames_.back();
    switch (top.frame) {
    case Frame::record: return member_scalar(top, value);
    case Frame::textless:
        // seen goes from 0 to 1 with the key and to 2 with the value, so a value before the key or
        // a second one after it is refused.
        if (top.seen != 1)
            return fail(wrong_type(path_here(), "a text", "an object"));
        top.seen = 2;
        /* {"text": null}: set, without text. */
        if (value.type == Scalar::Type::null)
            return true;
        if (value.type != Scalar::Type::text)
            return fail(wrong_type(text_of({nullptr, ".text"}), "a text or null", value.kind()));
        // top.at is the text box, not the member's slot, so {"text": "x"} ends up stored just like
        // the plain text "x".
        return store_value('s', value, top.at, {nullptr, ".text"});
    case Frame::count:
        if (top.seen != 1)
            return fail(wrong_type(path_here(), expected_array(top.letter), "an object"));
        top.seen = 2;
        /* The count is stored as a 32-bit value, D. */
        return store_value('D', value, top.at, {nullptr, ".count"});
    case Frame::entries: break;
    }
    const std::uint64_t size = bag_schema::value_size(top.letter);
    // The running count lives in the record itself, so it is right for the codec at any moment;
    // before the increment it is also the new entry's index.
    const auto count = load<std::uint32_t>(top.at);
    const Where entry{nullptr, {}, count};
    // Checked here rather than in store_value, whose message would not mention that an entry may
    // also be null.
    if (top.letter == 's' && value.type != Scalar::Type::null && value.type != Scalar::Type::text)
        return fail(wrong_type(text_of(entry), "a text or null", value.kind()));
    // One more would wrap the 32-bit count to 0.
    if (count == UINT32_MAX)
        return fail(path_here() + ": too many values");
    auto *values = load<unsigned char *>(top.at + 8);
    if (count == top.capacity) {
        // The old entries' memory goes back with the rest of the pool.
        auto *grown = static_cast<unsigned char *>(pool_.take(2 * top.capacity * size, false));
        if (grown == nullptr)
            return fail(path_here() + ": out of memory");
        std::memcpy(grown, values, top.capacity * size);
        std::memset(grown + top.capacity * size, 0, top.capacity * size);
        store<void *>(top.at + 8, grown);
        top.capacity *= 2;
        values = grown;
    }
    store<std::uint32_t>(top.at, count + 1);
    /* A null in a text array is an entry without text. */
    if (value.type == Scalar::Type::null && top.letter == 's')
        return true;
    return store_value(top.letter, value, values + count * size, entry);
}

bool ValueEncoder::null()
{
    // A default Scalar is the null value.
    return scalar({});
}

bool ValueEncoder::boolean(bool value)
{
    Scalar s;
    s.type = Scalar::Type::boolean;
    s.bits = value ? 1 : 0;
    return scalar(s);
}

bool ValueEncoder::integer(std::int64_t value)
{
    Scalar s;
    // Values from zero up become whole, so that they are held against the maximum as unsigned; 5
    // is whole and -5 is negative.
    s.type = value < 0 ? Scalar::Type::negative : Scalar::Type::whole;
    s.bits = static_cast<std::uint64_t>(value);
    return scalar(s);
}

bool ValueEncoder::unsigned_integer(std::uint64_t value)
{
    Scalar s;
    s.type = Scalar::Type::whole;
    s.bits = value;
    return scalar(s);
}

bool ValueEncoder::fraction(double value)
{
    Scalar s;
    s.type = Scalar::Type::fraction;
    // bits stays 0 and is never stored, because store_value refuses every fraction.
    s.fraction = value;
    return scalar(s);
}

bool ValueEncoder::string(std::string_view value)
{
    Scalar s;
    s.type = Scalar::Type::text;
    s.text = value;
    return scalar(s);
}

/* An array or object as the value of the member just named in a record. */
bool ValueEncoder::member_container(Open &record, bool array)
{
    const Member *m = record.member;
    record.member = nullptr;
    if (m == nullptr)
        return fail("value: a value without its key");
    const Where where{m, {}};
    Open inner;
    inner.name = m->name;
    // For an inline record this address is the base of the nested record, which lies within the
    // same block and needs no allocation; for an array it is the slot with count and pointer.
    inner.at = record.at + m->offset;
    inner.letter = m->letter;
    switch (m->kind) {
    case Kind::Inline:
        if (array)
            return fail(wrong_type(text_of(where), "an object", "an array"));
        inner.definition = schema_->find(m->type_ref);
        if (inner.definition == nullptr)
            return fail(text_of(where) + ": its record is not in the schema");
        // Passed down so that the mask text is refused in every member below a secret record,
        // matching what record_json masks.
        inner.secret = record.secret || is_secret_name(m->name);
        break;
    case Kind::Array:
        if (array) {
            inner.frame = Frame::entries;
            inner.capacity = 4;
            // Storage is taken before the first entry comes, so an empty array has a values
            // pointer and stays distinct from an absent one.
            void *values = pool_.take(inner.capacity * bag_schema::value_size(m->letter), true);
            if (values == nullptr)
                return fail(text_of(where) + ": out of memory");
            store<std::uint32_t>(inner.at, 0);
            store<void *>(inner.at + 8, values);
        } else {
            inner.frame = Frame::count;
        }
        break;
    case Kind::Optional:
        // Only a text has an object form among the optional members. Its box is taken at once,
        // since {"text": null} means exactly a box whose text pointer is null.
        if (m->letter == 's' && !array) {
            void *box = pool_.take(bag_schema::value_size('s'), true);
            if (box == nullptr)
                return fail(text_of(where) + ": out of memory");
            store<void *>(inner.at, box);
            inner.frame = Frame::textless;
            inner.at = static_cast<unsigned char *>(box);
            break;
        }
        return fail(wrong_type(text_of(where), expected_value(m->letter), container_kind(array)));
    case Kind::Direct: return fail(wrong_type(text_of(where), expected_value(m->letter), container_kind(array)));
    }
    // May move the frames, so the record reference must not be used after it.
    frames_.push_back(inner);
    return true;
}

bool ValueEncoder::container(bool array)
{
    if (frames_.empty()) {
        // With no frame open, opened_ tells a value that has ended from one that has not begun.
        if (opened_ || bag_ == nullptr)
            return fail("value: more after its end");
        if (array)
            return fail("value: expected an object, got an array");
        // Stays true after the object closes; together with empty frames that is what closed()
        // reports.
        opened_ = true;
        Open top;
        top.definition = &schema_->top();
        top.at = reinterpret_cast<unsigned char *>(record_.data());
        frames_.push_back(top);
        return true;
    }
    Open &top = frames_.back();
    switch (top.frame) {
    case Frame::record: return member_container(top, array);
    case Frame::textless:
        if (top.seen != 1)
            return fail(wrong_type(path_here(), "a text", "an object"));
        return fail(wrong_type(text_of({nullptr, ".text"}), "a text or null", container_kind(array)));
    case Frame::count:
        if (top.seen != 1)
            return fail(wrong_type(path_here(), expected_array(top.letter), "an object"));
        return fail(wrong_type(text_of({nullptr, ".count"}), expected_value('D'), container_kind(array)));
    case Frame::entries: break;
    }
    // Arrays hold plain values only, so an array or object inside one is refused under the index
    // it would have had.
    const std::string entry = text_of({nullptr, {}, load<std::uint32_t>(top.at)});
    return fail(
        wrong_type(entry, top.letter == 's' ? "a text or null" : expected_value(top.letter), container_kind(array)));
}

bool ValueEncoder::start_object()
{
    return container(false);
}

bool ValueEncoder::start_array()
{
    return container(true);
}

bool ValueEncoder::end_object()
{
    // Records and both object forms close here; an array has to close through end_array.
    if (frames_.empty() || frames_.back().frame == Frame::entries)
        return fail("value: an object closed that is not open");
    const Open &top = frames_.back();
    // Catches {} and a key that never got its value, either of which would leave the form
    // incomplete.
    if (top.frame == Frame::textless && top.seen != 2)
        return fail(wrong_type(path_here(), "a text", "an object"));
    if (top.frame == Frame::count && top.seen != 2)
        return fail(wrong_type(path_here(), expected_array(top.letter), "an object"));
    // Removing the outermost frame closes the value and lets finish go ahead.
    frames_.pop_back();
    return true;
}

bool ValueEncoder::end_array()
{
    if (frames_.empty() || frames_.back().frame != Frame::entries)
        return fail("value: an array closed that is not open");
    frames_.pop_back();
    return true;
}

bool ValueEncoder::finish(std::vector<unsigned char> &raw)
{
    // Texts, boxes and arrays still belong to the pool here, so finish must come before the next
    // begin.
    if (bag_ == nullptr || !closed())
        return fail("value: not closed");
    void *encoded = nullptr;
    std::uint32_t length = 0;
    if (const std::uint32_t status = bag_encode(record_.data(), bag_, &encoded, &length)) {
        // The longest status, 0xffffffff, takes 10 characters and a terminator.
        char code[16];
        std::snprintf(code, sizeof code, "0x%x", status);
        return fail(std::string("cannot encode the bag (status ") + code + ")");
    }
    const auto *bytes = static_cast<const unsigned char *>(encoded);
    // The codec's buffer is copied into raw and then released with free. On a refusal raw keeps
    // its former content.
    raw.assign(bytes, bytes + length);
    std::free(encoded);
    return true;
}

} // namespace bagjson
