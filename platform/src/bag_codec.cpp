/*
 * bag_codec.cpp - the one bag codec: raw items to decoded records and back,
 * driven by each descriptor's bare schema and type table.
 *
 * A descriptor is compiled once into a flat list of leaves (optional values,
 * arrays and direct values with their offsets in the top-level record,
 * inline records expanded in schema order) and cached by its address. The
 * wire format is described in docs/bag-format.md.
 */
#include "bag.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "bag_cache.h"
#include "bag_record.h"
#include "bag_schema.h"

namespace {

using bag_schema::Kind;

constexpr unsigned char kMagic[4] = {'O', 'B', 'A', 'G'};
constexpr std::uint8_t kFormatVersion = 1;
constexpr std::uint32_t kNullString = 0xffffffffu;
constexpr std::size_t kMaxNameLength = 255;
/* Inline records may nest; a descriptor that expands past this is refused. */
constexpr std::size_t kMaxLeaves = 4096;

struct Leaf {
    Kind kind;
    char letter;
    std::uint64_t offset;
    std::uint64_t size; // of one value in the record
};

struct Plan {
    /* What the plan was built from: a descriptor address reused for other
     * contents is built again. */
    std::uint64_t format;
    const char *bag_name;
    const char *bare_schema;
    const bag_type_entry *type_table;

    std::size_t name_length;
    std::uint64_t record_size;
    std::vector<Leaf> leaves;

    bool built_from(const bag_descriptor *d) const
    {
        return format == d->descriptor_format && bag_name == d->bag_name && bare_schema == d->bare_schema &&
               type_table == d->type_table;
    }
};

using PlanPtr = std::shared_ptr<const Plan>;

/* The type table must describe the layout that the schema gives. */
bool table_matches(const bag_schema::Schema &schema, const bag_type_entry *table)
{
    if (table[0].further_type_count != schema.definition_count - 1)
        return false;
    for (std::uint32_t i = 0; i < schema.definition_count; ++i) {
        const bag_schema::Definition &def = schema.definitions[i];
        const bag_type_entry &entry = table[i];
        if (i > 0 && entry.type_number != def.number)
            return false;
        if (entry.type_size != def.size)
            return false;
        if (def.is_string) {
            if (entry.member_offsets != nullptr)
                return false;
            continue;
        }
        if (entry.member_offsets == nullptr)
            return false;
        for (std::uint32_t s = 0; s < def.slot_count; ++s)
            if (entry.member_offsets[s] != def.slots[s])
                return false;
    }
    return true;
}

bool flatten(const bag_schema::Schema &schema, const bag_schema::Definition &def, std::uint64_t base, int depth,
             std::vector<Leaf> &out)
{
    if (depth > bag_schema::kMaxNesting)
        return false;
    for (std::uint32_t i = 0; i < def.member_count; ++i) {
        const bag_schema::Member &m = def.members[i];
        if (m.kind == Kind::Inline) {
            const bag_schema::Definition *inner = schema.find(m.type_ref);
            if (inner == nullptr || !flatten(schema, *inner, base + m.offset, depth + 1, out))
                return false;
            continue;
        }
        if (out.size() == kMaxLeaves)
            return false;
        out.push_back({m.kind, m.letter, base + m.offset, bag_schema::value_size(m.letter)});
    }
    return true;
}

PlanPtr build_plan(const bag_descriptor *d)
{
    if (d->descriptor_format != 1 || d->bag_name == nullptr || d->bare_schema == nullptr || d->type_table == nullptr)
        return nullptr;
    const std::size_t name_length = strnlen(d->bag_name, kMaxNameLength + 1);
    if (name_length == 0 || name_length > kMaxNameLength)
        return nullptr;

    const std::unique_ptr<bag_schema::Schema> schema(new bag_schema::Schema(bag_schema::parse(d->bare_schema)));
    if (!schema->ok() || !table_matches(*schema, d->type_table))
        return nullptr;

    auto plan = std::make_shared<Plan>();
    plan->format = d->descriptor_format;
    plan->bag_name = d->bag_name;
    plan->bare_schema = d->bare_schema;
    plan->type_table = d->type_table;
    plan->name_length = name_length;
    plan->record_size = schema->top().size;
    if (!flatten(*schema, schema->top(), 0, 0, plan->leaves))
        return nullptr;
    return plan;
}

/* The compiled plan of a descriptor, or null when the descriptor is unusable. */
PlanPtr plan_for(const bag_descriptor *d)
{
    static bag_cache<Plan> plans;
    try {
        return plans.get(d, build_plan,
                         [](const Plan &plan, const bag_descriptor *now) { return !plan.built_from(now); });
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

/* The plan of the descriptor this thread used last: a walk decodes one bag
 * many times in a row, and then skips the shared table's lock. The plan
 * stays this thread's until its next call. */
const Plan *recent_plan_for(const bag_descriptor *d)
{
    thread_local const bag_descriptor *descriptor = nullptr;
    thread_local PlanPtr plan;
    if (d != descriptor || plan == nullptr || !plan->built_from(d)) {
        plan = plan_for(d);
        descriptor = d;
    }
    return plan.get();
}

std::uint32_t plan_status(const bag_descriptor *d, PlanPtr &plan)
{
    plan = plan_for(d);
    return plan == nullptr ? BAG_E_BAD_DESCRIPTOR : 0;
}

std::uint64_t value_size(char letter)
{
    return bag_schema::value_size(letter);
}

/* Smallest wire size of one value: a string is at least its length word. */
std::uint64_t min_wire_size(char letter)
{
    return letter == 's' ? 4 : value_size(letter);
}

using bag_record::load;
using bag_record::store;

void *slot_at(void *record, std::uint64_t offset)
{
    return static_cast<unsigned char *>(record) + offset;
}
const void *slot_at(const void *record, std::uint64_t offset)
{
    return static_cast<const unsigned char *>(record) + offset;
}

/* Stores the low size bytes of value as an integer of that width. */
void store_integer(void *at, std::uint64_t value, std::uint64_t size)
{
    switch (size) {
    case 1: store(at, static_cast<std::uint8_t>(value)); break;
    case 2: store(at, static_cast<std::uint16_t>(value)); break;
    case 4: store(at, static_cast<std::uint32_t>(value)); break;
    default: store(at, value); break;
    }
}

std::uint64_t load_integer(const void *at, std::uint64_t size)
{
    switch (size) {
    case 1: return load<std::uint8_t>(at);
    case 2: return load<std::uint16_t>(at);
    case 4: return load<std::uint32_t>(at);
    default: return load<std::uint64_t>(at);
    }
}

/* Frees what a decode allocated behind the record's leaves and nulls it. */
void free_leaves(const Plan &plan, void *record)
{
    for (const Leaf &leaf : plan.leaves) {
        void *slot = slot_at(record, leaf.offset);
        if (leaf.kind == Kind::Optional) {
            void *box = load<void *>(slot);
            if (box != nullptr && leaf.letter == 's')
                std::free(load<char *>(box));
            std::free(box);
            store<void *>(slot, nullptr);
        } else if (leaf.kind == Kind::Array) {
            void *values = load<void *>(slot_at(slot, 8));
            if (values != nullptr && leaf.letter == 's') {
                const std::uint32_t count = load<std::uint32_t>(slot);
                for (std::uint32_t i = 0; i < count; ++i)
                    std::free(load<char *>(slot_at(values, std::uint64_t{i} * 8)));
            }
            std::free(values);
            store<std::uint32_t>(slot, 0);
            store<void *>(slot_at(slot, 8), nullptr);
        }
    }
}

/* Little-endian integers of 2, 4 and 8 bytes, each written out so that
 * the compiler makes it one load. */
std::uint64_t little_endian16(const unsigned char *at)
{
    return std::uint64_t{at[0]} | std::uint64_t{at[1]} << 8;
}
std::uint64_t little_endian32(const unsigned char *at)
{
    return std::uint64_t{at[0]} | std::uint64_t{at[1]} << 8 | std::uint64_t{at[2]} << 16 | std::uint64_t{at[3]} << 24;
}
std::uint64_t little_endian64(const unsigned char *at)
{
    return little_endian32(at) | little_endian32(at + 4) << 32;
}

struct Reader {
    const unsigned char *at;
    std::uint64_t left;

    bool integer(std::uint64_t size, std::uint64_t &out)
    {
        if (size > left)
            return false;
        switch (size) {
        case 1: out = at[0]; break;
        case 2: out = little_endian16(at); break;
        case 4: out = little_endian32(at); break;
        case 8: out = little_endian64(at); break;
        default:
            out = 0;
            for (std::uint64_t i = 0; i < size; ++i)
                out |= std::uint64_t{at[i]} << (8 * i);
            break;
        }
        at += size;
        left -= size;
        return true;
    }
};

/* Where a decode puts what lies behind the record: the heap, one block a
 * value, released by free_leaves. */
struct HeapSpace {
    void *text(std::uint64_t size) { return std::malloc(size); }
    void *zeroed(std::uint64_t count, std::uint64_t size) { return std::calloc(count, size); }
};

/* An arena filled from its start, each block 8-byte aligned. A decode takes
 * at most four bytes of it per byte of the item: the worst cases are a set
 * optional one-byte value (two bytes read, an 8-byte box) and an array of
 * empty texts (four bytes read per entry, an 8-byte pointer and an 8-byte
 * text), so a decode into an arena of 4 * length never runs out; the check
 * stays as the bound of every write. */
struct ArenaSpace {
    unsigned char *bytes;
    std::uint64_t size;
    std::uint64_t used = 0;

    void *text(std::uint64_t length)
    {
        const std::uint64_t rounded = (length + 7) & ~std::uint64_t{7};
        if (rounded > size - used)
            return nullptr;
        void *block = bytes + used;
        used += rounded;
        return block;
    }
    void *zeroed(std::uint64_t count, std::uint64_t size_each)
    {
        if (count == 1 && size_each <= 8) {
            // A box: one 8-byte block, bounded by text()'s own check.
            void *block = text(8);
            if (block != nullptr)
                store<std::uint64_t>(block, 0);
            return block;
        }
        if (size_each != 0 && count > (size - used) / size_each)
            return nullptr;
        void *block = text(count * size_each);
        if (block != nullptr)
            std::memset(block, 0, count * size_each);
        return block;
    }
};

/* A text value into dst. */
template <typename Space>
std::uint32_t decode_text(Reader &in, void *dst, Space &space)
{
    std::uint64_t length = 0;
    if (!in.integer(4, length))
        return BAG_E_TRUNCATED;
    if (length == kNullString) {
        store<char *>(dst, nullptr);
        return 0;
    }
    if (length > in.left)
        return BAG_E_TRUNCATED;
    if (std::memchr(in.at, 0, length) != nullptr)
        return BAG_E_BAD_VALUE;
    char *text = static_cast<char *>(space.text(length + 1));
    if (text == nullptr)
        return BAG_E_NO_MEMORY;
    std::memcpy(text, in.at, length);
    text[length] = '\0';
    store<char *>(dst, text);
    in.at += length;
    in.left -= length;
    return 0;
}

/* One value of a letter, of size bytes in the record, into dst: in the
 * record, a box or an array. */
template <typename Space>
[[gnu::always_inline]] inline std::uint32_t decode_value(Reader &in, char letter, std::uint64_t size, void *dst,
                                                         Space &space)
{
    if (letter == 's')
        return decode_text(in, dst, space);
    std::uint64_t value = 0;
    if (!in.integer(size, value))
        return BAG_E_TRUNCATED;
    store_integer(dst, value, size);
    return 0;
}

/* A flag byte that must be 0 or 1. */
[[gnu::always_inline]] inline std::uint32_t decode_flag(Reader &in, bool &set)
{
    std::uint64_t flag = 0;
    if (!in.integer(1, flag))
        return BAG_E_TRUNCATED;
    if (flag > 1)
        return BAG_E_BAD_VALUE;
    set = flag == 1;
    return 0;
}

/* Every allocation is linked into the record before it is filled, so that
 * free_leaves releases it whatever fails next. */
template <typename Space>
std::uint32_t decode_leaf(Reader &in, const Leaf &leaf, void *record, Space &space)
{
    void *slot = slot_at(record, leaf.offset);
    switch (leaf.kind) {
    case Kind::Direct: return decode_value(in, leaf.letter, leaf.size, slot, space);
    case Kind::Optional: {
        bool set = false;
        if (const std::uint32_t status = decode_flag(in, set))
            return status;
        if (!set)
            return 0;
        void *box = space.zeroed(1, leaf.size);
        if (box == nullptr)
            return BAG_E_NO_MEMORY;
        store<void *>(slot, box);
        return decode_value(in, leaf.letter, leaf.size, box, space);
    }
    case Kind::Array: {
        bool storage = false;
        std::uint64_t count = 0;
        if (const std::uint32_t status = decode_flag(in, storage))
            return status;
        if (!in.integer(4, count))
            return BAG_E_TRUNCATED;
        store<std::uint32_t>(slot, static_cast<std::uint32_t>(count));
        if (!storage)
            return 0;
        /* Refused before allocating: the values cannot fit in what is left. */
        if (count * min_wire_size(leaf.letter) > in.left) {
            store<std::uint32_t>(slot, 0);
            return BAG_E_TRUNCATED;
        }
        const std::uint64_t size = leaf.size;
        void *values = space.zeroed(count == 0 ? 1 : count, size);
        if (values == nullptr) {
            store<std::uint32_t>(slot, 0);
            return BAG_E_NO_MEMORY;
        }
        store<void *>(slot_at(slot, 8), values);
        for (std::uint64_t i = 0; i < count; ++i)
            if (const std::uint32_t status = decode_value(in, leaf.letter, size, slot_at(values, i * size), space))
                return status;
        return 0;
    }
    case Kind::Inline: break;
    }
    return BAG_E_BAD_DESCRIPTOR;
}

/* The header: magic, format version, the bag's name. */
std::uint32_t read_header(Reader &in, const unsigned char *&name, std::uint64_t &name_length)
{
    if (in.left == 0)
        return BAG_E_TRUNCATED;
    if (in.left < sizeof kMagic)
        return std::memcmp(in.at, kMagic, in.left) != 0 ? BAG_E_BAD_HEADER : BAG_E_TRUNCATED;
    if (std::memcmp(in.at, kMagic, sizeof kMagic) != 0)
        return BAG_E_BAD_HEADER;
    in.at += sizeof kMagic;
    in.left -= sizeof kMagic;
    std::uint64_t version = 0;
    if (!in.integer(1, version))
        return BAG_E_TRUNCATED;
    if (version != kFormatVersion)
        return BAG_E_BAD_HEADER;
    if (!in.integer(1, name_length))
        return BAG_E_TRUNCATED;
    if (name_length == 0)
        return BAG_E_BAD_HEADER;
    if (name_length > in.left)
        return BAG_E_TRUNCATED;
    name = in.at;
    in.at += name_length;
    in.left -= name_length;
    return 0;
}

struct Writer {
    std::vector<unsigned char> bytes;

    void integer(std::uint64_t value, std::uint64_t size)
    {
        for (std::uint64_t i = 0; i < size; ++i)
            bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
    void raw(const void *data, std::size_t size)
    {
        const auto *p = static_cast<const unsigned char *>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
};

std::uint32_t encode_value(Writer &out, char letter, const void *src)
{
    if (letter != 's') {
        const std::uint64_t size = value_size(letter);
        out.integer(load_integer(src, size), size);
        return 0;
    }
    const char *text = load<const char *>(src);
    if (text == nullptr) {
        out.integer(kNullString, 4);
        return 0;
    }
    const std::size_t length = std::strlen(text);
    if (length >= kNullString)
        return BAG_E_BAD_VALUE;
    out.integer(length, 4);
    out.raw(text, length);
    return 0;
}

std::uint32_t encode_leaf(Writer &out, const Leaf &leaf, const void *record)
{
    const void *slot = slot_at(record, leaf.offset);
    switch (leaf.kind) {
    case Kind::Direct: return encode_value(out, leaf.letter, slot);
    case Kind::Optional: {
        const void *box = load<const void *>(slot);
        out.integer(box != nullptr, 1);
        return box == nullptr ? 0 : encode_value(out, leaf.letter, box);
    }
    case Kind::Array: {
        const std::uint32_t count = load<std::uint32_t>(slot);
        const void *values = load<const void *>(slot_at(slot, 8));
        out.integer(values != nullptr, 1);
        out.integer(count, 4);
        if (values == nullptr)
            return 0;
        const std::uint64_t size = value_size(leaf.letter);
        for (std::uint64_t i = 0; i < count; ++i)
            if (const std::uint32_t status = encode_value(out, leaf.letter, slot_at(values, i * size)))
                return status;
        return 0;
    }
    case Kind::Inline: break;
    }
    return BAG_E_BAD_DESCRIPTOR;
}

std::uint32_t encode_record(const Plan &plan, const void *record, void **raw, std::uint32_t *length)
{
    Writer out;
    out.raw(kMagic, sizeof kMagic);
    out.integer(kFormatVersion, 1);
    out.integer(plan.name_length, 1);
    out.raw(plan.bag_name, plan.name_length);
    for (const Leaf &leaf : plan.leaves)
        if (const std::uint32_t status = encode_leaf(out, leaf, record))
            return status;
    if (out.bytes.size() > UINT32_MAX)
        return BAG_E_BAD_VALUE;
    void *buffer = std::malloc(out.bytes.size());
    if (buffer == nullptr)
        return BAG_E_NO_MEMORY;
    std::memcpy(buffer, out.bytes.data(), out.bytes.size());
    *raw = buffer;
    *length = static_cast<std::uint32_t>(out.bytes.size());
    return 0;
}

} // namespace

namespace {

/* The checks and the walk that both decodes share; a failure leaves the
 * record zeroed, and what the heap space allocated freed. */
template <typename Space>
std::uint32_t decode_record(const Plan &plan, const void *raw, uint32_t length, void *record, Space &space)
{
    std::memset(record, 0, plan.record_size);

    Reader in{static_cast<const unsigned char *>(raw), length};
    const unsigned char *name = nullptr;
    std::uint64_t name_length = 0;
    if (const std::uint32_t status = read_header(in, name, name_length))
        return status;
    if (name_length != plan.name_length || std::memcmp(name, plan.bag_name, name_length) != 0)
        return BAG_E_WRONG_BAG;

    std::uint32_t status = 0;
    for (const Leaf &leaf : plan.leaves)
        if ((status = decode_leaf(in, leaf, record, space)) != 0)
            break;
    if (status == 0 && in.left != 0)
        status = BAG_E_TRAILING;
    if (status != 0) {
        if constexpr (std::is_same_v<Space, HeapSpace>)
            free_leaves(plan, record);
        std::memset(record, 0, plan.record_size);
    }
    return status;
}

} // namespace

extern "C" uint32_t bag_decode(const void *raw, uint32_t length, void *record, const bag_descriptor *descriptor)
{
    if (record == nullptr || descriptor == nullptr || (raw == nullptr && length != 0))
        return BAG_E_INVALID;
    PlanPtr plan;
    if (const std::uint32_t status = plan_status(descriptor, plan))
        return status;
    HeapSpace heap;
    return decode_record(*plan, raw, length, record, heap);
}

extern "C" uint32_t bag_decode_into(const void *raw, uint32_t length, void *record, const bag_descriptor *descriptor,
                                    bag_arena *arena)
{
    if (record == nullptr || descriptor == nullptr || arena == nullptr || (raw == nullptr && length != 0))
        return BAG_E_INVALID;
    const Plan *plan = recent_plan_for(descriptor);
    if (plan == nullptr)
        return BAG_E_BAD_DESCRIPTOR;
    const std::uint64_t need = std::uint64_t{length} * 4 + 8;
    if (arena->size < need) {
        std::free(arena->bytes);
        arena->bytes = static_cast<unsigned char *>(std::malloc(need));
        arena->size = arena->bytes == nullptr ? 0 : need;
        if (arena->bytes == nullptr) {
            std::memset(record, 0, plan->record_size);
            return BAG_E_NO_MEMORY;
        }
    }
    ArenaSpace space{arena->bytes, arena->size};
    return decode_record(*plan, raw, length, record, space);
}

extern "C" void bag_arena_release(bag_arena *arena)
{
    if (arena == nullptr)
        return;
    std::free(arena->bytes);
    arena->bytes = nullptr;
    arena->size = 0;
}

extern "C" uint32_t bag_free_indirections(void *record, const bag_descriptor *descriptor)
{
    if (record == nullptr || descriptor == nullptr)
        return BAG_E_INVALID;
    PlanPtr plan;
    if (const std::uint32_t status = plan_status(descriptor, plan))
        return status;
    free_leaves(*plan, record);
    return 0;
}

extern "C" uint32_t bag_encode(const void *record, const bag_descriptor *descriptor, void **raw, uint32_t *length)
{
    if (record == nullptr || descriptor == nullptr || raw == nullptr || length == nullptr)
        return BAG_E_INVALID;
    PlanPtr plan;
    if (const std::uint32_t status = plan_status(descriptor, plan))
        return status;
    try {
        return encode_record(*plan, record, raw, length);
    } catch (const std::bad_alloc &) {
        return BAG_E_NO_MEMORY;
    } catch (const std::length_error &) {
        return BAG_E_NO_MEMORY;
    }
}

extern "C" uint32_t bag_item_name(const void *raw, uint32_t length, const char **name, uint32_t *name_length)
{
    if ((raw == nullptr && length != 0) || name == nullptr || name_length == nullptr)
        return BAG_E_INVALID;
    Reader in{static_cast<const unsigned char *>(raw), length};
    const unsigned char *found = nullptr;
    std::uint64_t found_length = 0;
    if (const std::uint32_t status = read_header(in, found, found_length))
        return status;
    *name = reinterpret_cast<const char *>(found);
    *name_length = static_cast<std::uint32_t>(found_length);
    return 0;
}
