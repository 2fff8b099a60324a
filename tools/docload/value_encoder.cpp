/*
 * value_encoder.cpp - a bag value's events into the bag's record. The
 * record is laid out and allocated as bagjson lays it out (texts, boxes
 * and arrays from malloc, so that bag_free_indirections releases them),
 * and everything placed in it is reachable from it at every moment, so a
 * refused value leaks nothing. An array grows as its entries come.
 */
#include "value_encoder.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "bag.h"
#include "bag_record.h"
#include "bagjson.h"

namespace docload {
namespace {

using bag_record::load;
using bag_record::store;
using bag_record::store_bits;
using bag_schema::Kind;
using bag_schema::Member;

/* A copy of the text for the record; a text with a NUL cannot be held. */
bool store_text(void *at, const std::string &text)
{
    // The record holds a text as a bare pointer with no length, so "a\0b" would read back as "a";
    // such a text is refused before anything is allocated.
    if (std::memchr(text.data(), '\0', text.size()) != nullptr)
        return false;
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy == nullptr)
        return false;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    store<char *>(at, copy);
    return true;
}

// Secrecy passes down: once a record lies inside a secret member, its own members count as secret
// whatever they are called.
bool secret_member(bool inside_secret, const Member &m)
{
    return inside_secret || bagjson::is_secret_name(m.name);
}

} // namespace

ValueEncoder::~ValueEncoder()
{
    clear();
}

// Parses a bag's schema on first use and keeps the result under the descriptor's address. A
// failure is kept too, as a null entry, so it is not parsed again. Each Schema stays on the heap
// at one address, which the frames' Definition and Member pointers rely on.
const bag_schema::Schema *ValueEncoder::schema_of(const bag_descriptor &bag)
{
    const auto found = schemas_.find(&bag);
    if (found != schemas_.end())
        return found->second.get();
    std::unique_ptr<bag_schema::Schema> &slot = schemas_[&bag];
    if (bag.named_schema != nullptr && bag.type_table != nullptr) {
        slot = std::make_unique<bag_schema::Schema>(bag_schema::parse(bag.named_schema));
        // begin() sizes the record by the schema, while bag_encode and bag_free_indirections are
        // given the descriptor, so the two must agree on the size.
        if (!slot->ok() || slot->top().size != bag.type_table[0].type_size)
            slot.reset();
    }
    return slot.get();
}

// Frees what the last value hung on the record, going by the descriptor it was filled for, so it
// must run before begin() sets a new bag_ or overwrites record_. finish() leaves the texts and
// boxes in place until then.
void ValueEncoder::clear()
{
    if (bag_ != nullptr)
        bag_free_indirections(record_.data(), bag_);
    bag_ = nullptr;
    frames_.clear();
}

bool ValueEncoder::begin(const bag_descriptor &bag)
{
    clear();
    schema_ = schema_of(bag);
    if (schema_ == nullptr)
        return false;
    // The extra word covers a size that is no multiple of 8: 20 bytes give 3 words, or 24 bytes.
    // Zeros stand for members not set. The frames point into this buffer, so it must not be
    // resized while one is open.
    record_.assign(schema_->top().size / 8 + 1, 0);
    bag_ = &bag;
    Open top;
    top.definition = &schema_->top();
    top.at = reinterpret_cast<unsigned char *>(record_.data());
    frames_.push_back(top);
    return true;
}

bool ValueEncoder::key(const std::string &name)
{
    if (frames_.empty())
        return false;
    Open &top = frames_.back();
    if (top.frame == Frame::record) {
        for (std::uint32_t i = 0; i < top.definition->member_count; ++i) {
            if (top.definition->members[i].name != name)
                continue;
            /* A member given twice counts once, as the last: bagjson says what that makes. */
            if (top.seen & (std::uint64_t{1} << i))
                return false;
            // Bit i stands for member i, so the third member sets the value 4. Refusing a second
            // value also keeps a text, box or array already stored from being overwritten and
            // lost.
            top.seen |= std::uint64_t{1} << i;
            top.member = &top.definition->members[i];
            return true;
        }
        return false;
    }
    // In a one-key object seen goes from 0 to 1 at the key and to 2 at the value, so a second key,
    // or a value without its key, is refused. An array frame takes no key at all.
    const char *only = top.frame == Frame::textless ? "text" : top.frame == Frame::count ? "count" : nullptr;
    if (only == nullptr || name != only || top.seen != 0)
        return false;
    top.seen = 1;
    return true;
}

/*
 * Where a scalar goes: in a record, the slot of the member just named (a
 * new box for an optional one); the box of {"text": ...}; the count of
 * {"count": N}; or the next entry of an array. *letter is what it holds.
 */
void *ValueEncoder::slot_for_scalar(char *letter, bool *secret)
{
    *secret = false;
    if (frames_.empty())
        return nullptr;
    Open &top = frames_.back();
    switch (top.frame) {
    case Frame::record: {
        const Member *m = top.member;
        // The name is used up here, so a second value without a new key is refused.
        top.member = nullptr;
        if (m == nullptr)
            return nullptr;
        *letter = m->letter;
        *secret = secret_member(top.secret, *m);
        unsigned char *slot = top.at + m->offset;
        if (m->kind == Kind::Direct)
            return slot;
        if (m->kind != Kind::Optional)
            return nullptr;
        // The box hangs on the record before its value is checked or written, so clear() still
        // frees it if the value is refused.
        void *box = std::calloc(1, bag_schema::value_size(m->letter));
        if (box != nullptr)
            store<void *>(slot, box);
        return box;
    }
    case Frame::textless:
    case Frame::count:
        if (top.seen != 1)
            return nullptr;
        top.seen = 2;
        *letter = top.frame == Frame::textless ? 's' : 'D';
        // For {"count": N} this is the array's count; the values pointer stays zero, which makes a
        // length without entries.
        return top.at;
    case Frame::entries: {
        const std::uint64_t size = bag_schema::value_size(top.letter);
        const auto count = load<std::uint32_t>(top.at);
        auto *values = load<unsigned char *>(top.at + 8);
        // A full array doubles: with 8-byte entries the fifth one grows it from 32 to 64 bytes.
        // realloc leaves the new half unset, hence the memset of bytes 32 to 63. If realloc fails,
        // the old array is still in the record and is freed from there.
        if (count == top.capacity) {
            auto *grown = static_cast<unsigned char *>(std::realloc(values, 2 * top.capacity * size));
            if (grown == nullptr)
                return nullptr;
            std::memset(grown + top.capacity * size, 0, top.capacity * size);
            store<void *>(top.at + 8, grown);
            top.capacity *= 2;
            values = grown;
        }
        // The entry is counted before its value is written. It is zero until then, so a refusal at
        // this point leaves a record that can still be freed.
        store<std::uint32_t>(top.at, count + 1);
        *letter = top.letter;
        return values + count * size;
    }
    }
    return nullptr;
}

bool ValueEncoder::null()
{
    if (frames_.empty())
        return false;
    Open &top = frames_.back();
    /* Not set: a member left out, a text that is set but holds none, an array entry without text. */
    if (top.frame == Frame::record) {
        const bool named = top.member != nullptr;
        top.member = nullptr;
        return named;
    }
    if (top.frame == Frame::count || (top.frame == Frame::entries && top.letter != 's'))
        return false;
    char letter;
    bool secret;
    // The slot is taken but left zero: ["a", null] makes count 2 with a null second pointer, and
    // {"text": null} a box that holds no text.
    return slot_for_scalar(&letter, &secret) != nullptr;
}

bool ValueEncoder::string(const std::string &value)
{
    char letter = 0;
    bool secret = false;
    void *at = slot_for_scalar(&letter, &secret);
    /* The mask that a dump shows would be stored as the secret itself. */
    if (at == nullptr || letter != 's' || (secret && value == bagjson::kMasked))
        return false;
    return store_text(at, value);
}

// negative chooses the one bound that is tested: min for a signed value, max for an unsigned one.
// With a range of 0 to 255, integer(-1) and unsigned_integer(256) are refused. integer() tests no
// upper bound, so it relies on being given values below zero.
bool ValueEncoder::store_number(char letter, bool negative, std::uint64_t bits, void *at)
{
    if (at == nullptr || letter == 's')
        return false;
    const bag_schema::IntegerRange r = bag_schema::integer_range(letter);
    if (negative ? static_cast<std::int64_t>(bits) < r.min : bits > r.max)
        return false;
    store_bits(at, bits, letter);
    return true;
}

bool ValueEncoder::boolean(bool value)
{
    char letter = 0;
    bool secret = false;
    void *at = slot_for_scalar(&letter, &secret);
    if (at == nullptr || letter != 'b')
        return false;
    store_bits(at, value ? 1 : 0, letter);
    return true;
}

bool ValueEncoder::integer(std::int64_t value)
{
    char letter = 0;
    bool secret = false;
    void *at = slot_for_scalar(&letter, &secret);
    return store_number(letter, true, static_cast<std::uint64_t>(value), at);
}

bool ValueEncoder::unsigned_integer(std::uint64_t value)
{
    char letter = 0;
    bool secret = false;
    void *at = slot_for_scalar(&letter, &secret);
    return store_number(letter, false, value, at);
}

bool ValueEncoder::start_object()
{
    if (frames_.empty() || frames_.back().frame != Frame::record)
        return false;
    Open &top = frames_.back();
    const Member *m = top.member;
    top.member = nullptr;
    if (m == nullptr)
        return false;
    Open inner;
    inner.at = top.at + m->offset;
    if (m->kind == Kind::Inline) {
        inner.definition = schema_->find(m->type_ref);
        if (inner.definition == nullptr)
            return false;
        inner.secret = secret_member(top.secret, *m);
    } else if (m->kind == Kind::Optional && m->letter == 's') {
        void *box = std::calloc(1, bag_schema::value_size('s'));
        if (box == nullptr)
            return false;
        store<void *>(inner.at, box);
        inner.frame = Frame::textless;
        inner.at = static_cast<unsigned char *>(box);
    } else if (m->kind == Kind::Array) {
        inner.frame = Frame::count;
    } else {
        return false;
    }
    frames_.push_back(inner);
    return true;
}

bool ValueEncoder::start_array()
{
    if (frames_.empty() || frames_.back().frame != Frame::record)
        return false;
    Open &top = frames_.back();
    const Member *m = top.member;
    top.member = nullptr;
    if (m == nullptr || m->kind != Kind::Array)
        return false;
    Open entries;
    entries.frame = Frame::entries;
    entries.at = top.at + m->offset;
    entries.letter = m->letter;
    entries.capacity = 4;
    void *values = std::calloc(entries.capacity, bag_schema::value_size(m->letter));
    if (values == nullptr)
        return false;
    // The count starts at 0 and grows entry by entry, so the record is consistent at every step.
    // The capacity is kept only in the frame.
    store<std::uint32_t>(entries.at, 0);
    store<void *>(entries.at + 8, values);
    frames_.push_back(entries);
    return true;
}

bool ValueEncoder::end_object()
{
    if (frames_.empty())
        return false;
    const Open &top = frames_.back();
    // {} is accepted as a record with nothing set, but a one-key object must have had both its key
    // and its value.
    if (top.frame == Frame::entries || (top.frame != Frame::record && top.seen != 2))
        return false;
    frames_.pop_back();
    return true;
}

bool ValueEncoder::end_array()
{
    if (frames_.empty() || frames_.back().frame != Frame::entries)
        return false;
    frames_.pop_back();
    return true;
}

bool ValueEncoder::finish(std::vector<unsigned char> &raw)
{
    void *encoded = nullptr;
    std::uint32_t length = 0;
    // The tests run in this order so that the codec sees only a record that was begun and whose
    // object has closed.
    if (bag_ == nullptr || !frames_.empty() || bag_encode(record_.data(), bag_, &encoded, &length) != 0)
        return false;
    const auto *bytes = static_cast<const unsigned char *>(encoded);
    raw.assign(bytes, bytes + length);
    std::free(encoded);
    return true;
}

} // namespace docload
