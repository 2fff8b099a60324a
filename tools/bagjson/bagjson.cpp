/*
 * bagjson.cpp - value objects to raw items and back. A value is written into
 * a record laid out by the bag's named schema, allocated as the codec
 * allocates (so that bag_free_indirections releases it), and encoded with
 * bag_encode; a raw item is decoded with bag_decode and its record read
 * back member by member.
 */
#include "bagjson.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

#include "bag.h"
#include "bag_record.h"
#include "bag_schema.h"
#include "bag_values.h"

namespace bagjson {
namespace {

using bag_schema::Definition;
using bag_schema::Kind;
using bag_schema::Member;
using bag_schema::Schema;

/* The named schema of a bag, parsed once; null when it does not parse or
 * does not give the record size of the bag's type table. */
const Schema *named_schema(const bag_descriptor &bag)
{
    static std::mutex lock;
    static std::map<const bag_descriptor *, std::unique_ptr<Schema>> parsed;
    const std::lock_guard<std::mutex> guard(lock);
    std::unique_ptr<Schema> &slot = parsed[&bag];
    if (slot == nullptr && bag.named_schema != nullptr && bag.type_table != nullptr) {
        slot.reset(new Schema(bag_schema::parse(bag.named_schema)));
        if (!slot->ok() || slot->top().size != bag.type_table[0].type_size)
            slot->error = "unusable";
    }
    return slot != nullptr && slot->ok() ? slot.get() : nullptr;
}

/* A record block of the bag, released with everything behind it. */
class Record {
public:
    Record(const bag_descriptor &bag, std::uint64_t size) : bag_(bag), block_(size / 8 + 1, 0) {}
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
using bag_record::store;
using bag_record::store_bits;

std::string expected_value(char letter)
{
    if (letter == 's')
        return "a text";
    const bag_schema::IntegerRange r = bag_schema::integer_range(letter);
    const std::string integer = "an integer from " + std::to_string(r.min) + " to " + std::to_string(r.max);
    return letter == 'b' ? "true, false or " + integer : integer;
}

/* Fills a record from a value object; the first fault is kept in error. */
class Filler {
public:
    explicit Filler(const Schema &schema) : schema_(schema) {}

    const std::string &error() const { return error_; }

    /* secret: the record is itself a secret member, or inside one. */
    bool record(const Definition &def, const Json &object, unsigned char *base, const std::string &prefix,
                bool secret = false)
    {
        for (const auto &entry : object.items()) {
            if (find(def, entry.key()) == nullptr)
                return fail("unknown member " + prefix + entry.key());
        }
        /* The members that the value holds, not every member of the schema: a value sets few. */
        for (const auto &entry : object.items()) {
            if (entry.value().is_null())
                continue;
            const std::string &name = entry.key();
            const Member &m = *find(def, name);
            if (!member(m, entry.value(), base + m.offset, prefix + name, secret || is_secret_name(name)))
                return false;
        }
        return true;
    }

private:
    static const Member *find(const Definition &def, const std::string &name)
    {
        for (std::uint32_t i = 0; i < def.member_count; ++i)
            if (def.members[i].name == name)
                return &def.members[i];
        return nullptr;
    }

    bool fail(std::string what)
    {
        error_ = std::move(what);
        return false;
    }

    bool wrong_type(const std::string &path, const std::string &expected, const Json &got)
    {
        return fail(path + ": expected " + expected + ", got " + kind_of(got));
    }

    bool member(const Member &m, const Json &v, unsigned char *slot, const std::string &path, bool secret)
    {
        /* What a dump without secrets shows in their place would be stored as the secret itself. */
        if (secret && v.is_string() && v.get_ref<const std::string &>() == kMasked)
            return fail(path + ": \"" + kMasked +
                        "\" is the mask a dump shows in place of a secret; dump with --show-secrets to load the "
                        "secret back");
        switch (m.kind) {
        case Kind::Inline:
            if (!v.is_object())
                return wrong_type(path, "an object", v);
            return record(*schema_.find(m.type_ref), v, slot, path + ".", secret);
        case Kind::Direct: return value(m.letter, v, slot, path);
        case Kind::Optional: return optional(m.letter, v, slot, path);
        case Kind::Array: return array(m.letter, v, slot, path);
        }
        return fail(path + ": unknown member kind");
    }

    bool optional(char letter, const Json &v, unsigned char *slot, const std::string &path)
    {
        const bool textless = letter == 's' && v.is_object() && v.size() == 1 && v.contains("text");
        if (textless && !v.at("text").is_null() && !v.at("text").is_string())
            return wrong_type(path + ".text", "a text or null", v.at("text"));
        void *box = std::calloc(1, bag_schema::value_size(letter));
        if (box == nullptr)
            return fail(path + ": out of memory");
        store<void *>(slot, box);
        if (textless)
            return v.at("text").is_null() || value(letter, v.at("text"), box, path);
        return value(letter, v, box, path);
    }

    bool array(char letter, const Json &v, unsigned char *slot, const std::string &path)
    {
        if (v.is_object() && v.size() == 1 && v.contains("count")) {
            /* The count is stored as a 32-bit value, D. */
            return value('D', v.at("count"), slot, path + ".count");
        }
        const std::string entries = letter == 's' ? "texts or nulls" : "integers";
        if (!v.is_array())
            return wrong_type(path, "an array of " + entries + " or {\"count\": N}", v);
        if (v.size() > std::numeric_limits<std::uint32_t>::max())
            return fail(path + ": too many values");
        const std::uint64_t size = bag_schema::value_size(letter);
        auto *values = static_cast<unsigned char *>(std::calloc(v.empty() ? 1 : v.size(), size));
        if (values == nullptr)
            return fail(path + ": out of memory");
        store<std::uint32_t>(slot, static_cast<std::uint32_t>(v.size()));
        store<void *>(slot + 8, values);
        for (std::size_t i = 0; i < v.size(); ++i) {
            const std::string entry = path + "[" + std::to_string(i) + "]";
            if (letter == 's' && v[i].is_null())
                continue;
            if (letter == 's' && !v[i].is_string())
                return wrong_type(entry, "a text or null", v[i]);
            if (!value(letter, v[i], values + i * size, entry))
                return false;
        }
        return true;
    }

    /* One value into dst: a text pointer, or an integer of the letter's width. */
    bool value(char letter, const Json &v, void *dst, const std::string &path)
    {
        if (letter == 's') {
            if (!v.is_string())
                return wrong_type(path, "a text", v);
            const std::string &text = v.get_ref<const std::string &>();
            if (text.find('\0') != std::string::npos)
                return fail(path + ": a text cannot hold a NUL character");
            char *copy = static_cast<char *>(std::malloc(text.size() + 1));
            if (copy == nullptr)
                return fail(path + ": out of memory");
            std::memcpy(copy, text.c_str(), text.size() + 1);
            store<char *>(dst, copy);
            return true;
        }
        if (letter == 'b' && v.is_boolean()) {
            store_bits(dst, v.get<bool>() ? 1 : 0, letter);
            return true;
        }
        const bag_schema::IntegerRange r = bag_schema::integer_range(letter);
        if (v.is_number_unsigned()) {
            const auto n = v.get<std::uint64_t>();
            if (n > r.max)
                return out_of_range(path, v, r);
            store_bits(dst, n, letter);
            return true;
        }
        if (v.is_number_integer()) {
            const auto n = v.get<std::int64_t>();
            if (n < r.min)
                return out_of_range(path, v, r);
            store_bits(dst, static_cast<std::uint64_t>(n), letter);
            return true;
        }
        /* A whole number too large for a 64-bit integer parses as a fraction. */
        if (v.is_number_float()) {
            const double d = v.get<double>();
            if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) >= 9.2e18)
                return out_of_range(path, v, r);
        }
        return wrong_type(path, expected_value(letter), v);
    }

    bool out_of_range(const std::string &path, const Json &v, const bag_schema::IntegerRange &r)
    {
        return fail(path + ": " + v.dump() + " is out of range (" + std::to_string(r.min) + " to " +
                    std::to_string(r.max) + ")");
    }

    const Schema &schema_;
    std::string error_;
};

Json number_json(char letter, const void *at)
{
    if (letter == 'b') {
        const auto word = load<bag_values::type<'b'>>(at);
        if (word <= 1)
            return word == 1;
        return word;
    }
    Json number = nullptr;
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
        const bool mask = !show_secrets && (masked || is_secret_name(name));
        const unsigned char *slot = base + m.offset;
        switch (m.kind) {
        case Kind::Inline: {
            Json inner = record_json(schema, *schema.find(m.type_ref), slot, mask, show_secrets);
            if (!inner.empty())
                out[name] = std::move(inner);
            break;
        }
        case Kind::Direct: out[name] = mask ? Json(kMasked) : number_json(m.letter, slot); break;
        case Kind::Optional: {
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
        if (m.kind == Kind::Inline && any_secret(schema, *schema.find(m.type_ref)))
            return true;
    }
    return false;
}

} // namespace

std::string kind_of(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::number_float: return "a fraction";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::string: return "a text";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "null";
    }
}

bool is_secret_name(std::string_view name)
{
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
    const Schema *schema = named_schema(bag);
    if (schema == nullptr) {
        error = std::string("bag ") + bag.bag_name + ": its named schema does not describe its record";
        return false;
    }
    if (!value.is_object()) {
        error = "value: expected an object, got " + kind_of(value);
        return false;
    }
    Record record(bag, schema->top().size);
    Filler filler(*schema);
    if (!filler.record(schema->top(), value, record.bytes(), "")) {
        error = filler.error();
        return false;
    }
    void *encoded = nullptr;
    std::uint32_t length = 0;
    if (const std::uint32_t status = bag_encode(record.data(), &bag, &encoded, &length)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%x", status);
        error = std::string("cannot encode the bag (status ") + code + ")";
        return false;
    }
    const auto *bytes = static_cast<const unsigned char *>(encoded);
    raw.assign(bytes, bytes + length);
    std::free(encoded);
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
