/*
 * bagjson.cpp - value objects to raw items and back. A value goes to the
 * value encoder as the events of a streaming read, so that a value object
 * and a document read as a stream are held to the same rules; a raw item is
 * decoded with bag_decode and its record read back member by member.
 */
#include "bagjson.h"

#include <cstdint>
#include <type_traits>

#include "bag.h"
#include "bag_record.h"
#include "bag_schema.h"
#include "bag_values.h"
#include "value_encoder.h"

namespace bagjson {
namespace {

using bag_schema::Definition;
using bag_schema::Kind;
using bag_schema::Member;
using bag_schema::Schema;

/* A record block of the bag, released with everything behind it. */
class Record {
public:
    // A size of 20 gives 3 words and a size of 24 gives 4, so the block covers the record and is
    // never empty. The words are 64-bit to keep the record's pointers aligned, and zeroed so that
    // a slot nobody has filled reads as null.
    Record(const bag_descriptor &bag, std::uint64_t size) : bag_(bag), block_(size / 8 + 1, 0) {}
    // Runs after a failed bag_decode as well, so whatever the codec had hung on the record by then
    // is released too. The zeroed start matters here: slots that were never reached hold null.
    ~Record() { bag_free_indirections(block_.data(), &bag_); }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    void *data() { return block_.data(); }
    unsigned char *bytes() { return reinterpret_cast<unsigned char *>(block_.data()); }

private:
    const bag_descriptor &bag_;
    std::vector<std::uint64_t> block_;
};

using bag_record::load;

/* A JSON value as the events of a streaming read. */
bool feed(ValueEncoder &encoder, const Json &value)
{
    // Walks the value depth first and stops at the first refused event; the reason stays in the
    // encoder, where encode picks it up.
    switch (value.type()) {
    case Json::value_t::object:
        if (!encoder.start_object())
            return false;
        for (const auto &entry : value.items())
            if (!encoder.key(entry.key()) || !feed(encoder, entry.value()))
                return false;
        return encoder.end_object();
    case Json::value_t::array:
        if (!encoder.start_array())
            return false;
        for (const Json &entry : value)
            if (!feed(encoder, entry))
                return false;
        return encoder.end_array();
    case Json::value_t::string: return encoder.string(value.get_ref<const std::string &>());
    case Json::value_t::boolean: return encoder.boolean(value.get<bool>());
    case Json::value_t::number_unsigned: return encoder.unsigned_integer(value.get<std::uint64_t>());
    // A number built in code from a signed type lands here even when it is positive; the encoder's
    // integer sorts it by sign.
    case Json::value_t::number_integer: return encoder.integer(value.get<std::int64_t>());
    case Json::value_t::number_float: return encoder.fraction(value.get<double>());
    default: return encoder.null();
    }
}

Json number_json(char letter, const void *at)
{
    // A boolean is a whole word in the record. 0 and 1 become false and true, but a word of 2 is
    // shown as the number 2, so that encoding it again restores the same word.
    if (letter == 'b') {
        const auto word = load<bag_values::type<'b'>>(at);
        if (word <= 1)
            return word == 1;
        return word;
    }
    Json number = nullptr;
    // with_type picks the C++ type for the letter, and the load then has that width and sign. A
    // type that is not an integer leaves the result null.
    bag_values::with_type(letter, [&]<typename T>() {
        if constexpr (std::is_integral_v<T>)
            number = load<T>(at);
    });
    return number;
}

Json value_json(char letter, const void *at)
{
    if (letter != 's')
        return number_json(letter, at);
    const char *text = load<const char *>(at);
    return text == nullptr ? Json(nullptr) : Json(text);
}

/* The members of a record that hold something, as a value object. */
Json record_json(const Schema &schema, const Definition &def, const unsigned char *base, bool masked, bool show_secrets)
{
    Json out = Json::object();
    for (std::uint32_t i = 0; i < def.member_count; ++i) {
        const Member &m = def.members[i];
        const std::string name(m.name);
        // The mask is inherited: once an inline record has a secret name, everything below it is
        // masked, whatever the inner members are called.
        const bool mask = !show_secrets && (masked || is_secret_name(name));
        const unsigned char *slot = base + m.offset;
        switch (m.kind) {
        case Kind::Inline: {
            // The nested record lies inside the outer one, so its slot serves as the base for its
            // own offsets. When nothing in it is set it is left out, which reads back as not set.
            Json inner = record_json(schema, *schema.find(m.type_ref), slot, mask, show_secrets);
            if (!inner.empty())
                out[name] = std::move(inner);
            break;
        }
        // A direct member has no unset state, so it is shown even when it is zero.
        case Kind::Direct: out[name] = mask ? Json(kMasked) : number_json(m.letter, slot); break;
        case Kind::Optional: {
            // The slot points to a box that holds the value. No box means not set; a text box with
            // a null pointer inside is set without text, and needs its own form below.
            const void *box = load<const void *>(slot);
            if (box == nullptr)
                break;
            if (mask) {
                out[name] = kMasked;
            } else if (m.letter == 's' && load<const char *>(box) == nullptr) {
                out[name] = Json{{"text", nullptr}};
            } else {
                out[name] = value_json(m.letter, box);
            }
            break;
        }
        case Kind::Array: {
            // The slot holds the count at its start and the pointer to the values 8 bytes on. Null
            // with count 0 is not set, null with count 3 shows as {"count": 3}, and a pointer with
            // count 0 shows as an empty array.
            const auto count = load<std::uint32_t>(slot);
            const auto *values = load<const unsigned char *>(slot + 8);
            if (values == nullptr && count == 0)
                break;
            if (mask) {
                out[name] = kMasked;
            } else if (values == nullptr) {
                out[name] = Json{{"count", count}};
            } else {
                Json entries = Json::array();
                const std::uint64_t size = bag_schema::value_size(m.letter);
                for (std::uint32_t e = 0; e < count; ++e)
                    entries.push_back(value_json(m.letter, values + e * size));
                out[name] = std::move(entries);
            }
            break;
        }
        }
    }
    return out;
}

bool any_secret(const Schema &schema, const Definition &def)
{
    for (std::uint32_t i = 0; i < def.member_count; ++i) {
        const Member &m = def.members[i];
        if (is_secret_name(m.name))
            return true;
        // The inline member's own name was tested first, since a secret record masks members whose
        // names look harmless.
        if (m.kind == Kind::Inline && any_secret(schema, *schema.find(m.type_ref)))
            return true;
    }
    return false;
}

} // namespace

bool is_secret_name(std::string_view name)
{
    // The match is case-sensitive and "Key" must come last: "ApiKey" and "PasswordHash" match,
    // "KeyName" and "apikey" do not.
    return name.ends_with("Key") || name.find("Password") != std::string_view::npos ||
           name.find("Secret") != std::string_view::npos;
}

bool has_secrets(const bag_descriptor &bag)
{
    const Schema *schema = named_schema(bag);
    return schema != nullptr && any_secret(*schema, schema->top());
}

bool encode(const bag_descriptor &bag, const Json &value, std::vector<unsigned char> &raw, std::string &error)
{
    ValueEncoder encoder;
    // The order is fixed: begin binds the bag, feed fills the record, finish writes raw. A failure
    // at any step leaves raw as it was.
    if (!encoder.begin(bag) || !feed(encoder, value) || !encoder.finish(raw)) {
        error = encoder.error();
        return false;
    }
    return true;
}

std::uint32_t decode(const bag_descriptor &bag, const void *raw, std::uint32_t length, bool show_secrets, Json &value)
{
    const Schema *schema = named_schema(bag);
    if (schema == nullptr)
        return BAG_E_BAD_DESCRIPTOR;
    Record record(bag, schema->top().size);
    if (const std::uint32_t status = bag_decode(raw, length, record.data(), &bag))
        return status;
    value = record_json(*schema, schema->top(), record.bytes(), false, show_secrets);
    return 0;
}

} // namespace bagjson
