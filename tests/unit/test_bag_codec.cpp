/*
 * test_bag_codec.cpp - the bag codec: the wire format byte for byte, every
 * bag of the three programs through encode and decode, damaged items, dirty
 * records and unusable descriptors. Run under AddressSanitizer and
 * LeakSanitizer, it also shows that nothing leaks on any path.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "bag.h"
#include "bag_catalogue.h"
#include "bag_derive.h"
#include "bagjson.h"
#include "rsvp_bags.h"
#include "selfping_bag.h"
#include "te_bags.h"

namespace {

/* A bag with one member of every kind that the codec handles. */
using probe_schema =
    bag_derive::bag<"$5={Flag}p(b){Name}p($1){Tags}a($1){Bytes}a(C){Inner}$3{Count}D;$1=s;$3={Wide}p(H){Signed}p(h);">;
// Defines `probe`, the descriptor most tests here hand to the codec. Its type table follows the
// schema's order $5, $1, $3: entry 0 is the whole record, entry 1 the string type, entry 2 the
// Inner record. The descriptor tests below change entries by these indexes.
BAG_DESCRIPTOR(probe, probe_schema, "libprobe.dll", 0);

// Has to match the schema member for member, because the codec reaches values by offset and not by
// name. p(..) is a pointer that is null when unset, a(..) a count plus a value pointer, $3 a
// record embedded in place, D a plain value. With 64-bit pointers the offsets are Flag 0, Name 8,
// Tags 16, Bytes 32, Inner 48, Count 64, and the size is 72 with tail padding.
struct probe_rec {
    std::uint32_t *Flag;
    // Two levels with two meanings: a null Name is a member that is not set, a null *Name is a
    // member that is set but holds no text.
    char **Name;
    bag_str_array Tags;
    bag_u8_array Bytes;
    struct {
        std::uint64_t *Wide;
        std::int64_t *Signed;
    } Inner;
    std::uint32_t Count;
};
// A member added, removed or moved in the schema needs the same change in probe_rec and in these
// pins, since values are written at the schema's offsets and read here through the struct.
BAG_PIN_SIZE(probe_rec, probe_schema);
BAG_PIN(probe_rec, probe_schema, Tags);
BAG_PIN(probe_rec, probe_schema, Bytes);
BAG_PIN(probe_rec, probe_schema, Inner.Signed);
BAG_PIN(probe_rec, probe_schema, Count);

using Bytes = std::vector<std::uint8_t>;

/* Writes items as docs/bag-format.md describes them. */
struct Wire {
    // The item so far. The methods append to it, so the order of calls is the order on the wire.
    Bytes b;

    // Returns the object so that calls chain. When the chain starts on a temporary Wire{}, copy
    // the result out, through .b or into a Wire, within the same expression.
    Wire &u8(std::uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    // Writes the low byte first whatever the host's byte order is: 0x01020304 becomes 04 03 02 01.
    Wire &u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Wire &u64(std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    // Adds bytes without a length. Content with a NUL needs a string_view built with an explicit
    // size, as a plain literal would stop at the NUL.
    Wire &raw(std::string_view s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // A text is a 32-bit byte length and then the bytes, with no terminator: "eth0" takes 4 + 4 =
    // 8 bytes. An entry without text is the bare length 0xffffffff, which callers write with
    // u32().
    Wire &text(std::string_view s) { return u32(static_cast<std::uint32_t>(s.size())).raw(s); }
    // Magic, version, one byte of name length, then the name: 4 + 1 + 1 + 5 = 11 bytes for
    // "probe". The length always agrees with the name here, so cases that need a false length
    // build the header by hand.
    Wire &header(std::string_view name, std::uint8_t version = 1)
    {
        return raw("OBAG").u8(version).u8(static_cast<std::uint8_t>(name.size())).raw(name);
    }
};

/* The probe bag with every member set. */
Bytes full_probe()
{
    // The item is 69 bytes long: header 11, Flag 5, Name 9, Tags 14, Bytes 8, Inner 18, Count 4.
    // damaged_cases() counts back from the end by these sizes, and the encode test repeats these
    // values in a struct, so change all three together.
    return Wire{}
        .header("probe")
        .u8(1)
        .u32(1) /* Flag */
        .u8(1)
        .text("eth0") /* Name */
        .u8(1)
        .u32(2)
        .text("a")
        .u32(0xffffffff) /* Tags: "a" and an entry without text */
        .u8(1)
        .u32(3)
        .u8(7)
        .u8(8)
        .u8(255) /* Bytes */
        .u8(1)
        .u64(0xfedcba9876543210u) /* Inner.Wide */
        .u8(1)
        .u64(static_cast<std::uint64_t>(-5)) /* Inner.Signed */
        .u32(42)                             /* Count */
        .b;
}

/* The probe bag with nothing set and its direct value 0. */
Wire empty_probe_until_count()
{
    // Stops before Count, so the caller has to append the last u32 itself, such as 0 for an
    // all-zero record or 9 to tell a second decode from the first. Each of the two arrays still
    // writes a count of 0 after its storage flag.
    return Wire{}.header("probe").u8(0).u8(0).u8(0).u32(0).u8(0).u32(0).u8(0).u8(0);
}

// On status 0 the record owns heap storage that the caller releases with bag_free_indirections. An
// empty Bytes may pass a null pointer with length 0, which the damaged cases expect to be reported
// as truncated and not as a null argument.
std::uint32_t decode(const Bytes &item, void *record, const bag_descriptor &d)
{
    return bag_decode(item.data(), static_cast<std::uint32_t>(item.size()), record, &d);
}

// Returns an empty vector on failure. A successful item has at least its header, so tests that
// don't ask for the status can check empty() instead.
Bytes encode(const void *record, const bag_descriptor &d, std::uint32_t *status_out = nullptr)
{
    void *raw = nullptr;
    std::uint32_t length = 0;
    const std::uint32_t status = bag_encode(record, &d, &raw, &length);
    if (status_out != nullptr)
        *status_out = status;
    // Nothing is freed on this path, so bag_encode must not hand out a buffer together with a
    // non-zero status.
    if (status != 0)
        return {};
    // Copies the buffer before it is freed. The caller of bag_encode owns that buffer and releases
    // it with std::free.
    Bytes out(static_cast<std::uint8_t *>(raw), static_cast<std::uint8_t *>(raw) + length);
    std::free(raw);
    return out;
}

/* A record block that is not zero where the caller did not clear it. */
template <typename T>
struct Dirty {
    // A plain char array may start at any address, while the records hold pointers and 64-bit
    // values that need 8-byte alignment.
    alignas(8) unsigned char block[sizeof(T)];
    // Fills each byte with 0xa5, so a pointer that the codec leaves unwritten is neither null nor
    // usable and shows up in the checks.
    Dirty() { std::memset(block, 0xa5, sizeof block); }
    T *get() { return reinterpret_cast<T *>(block); }
    // Looks at padding too, such as the four bytes behind Tags.count, so the codec has to clear
    // the full block and not just the named members.
    bool all_zero() const
    {
        for (unsigned char c : block)
            if (c != 0)
                return false;
        return true;
    }
};

TEST(BagCodecWire, DecodesEveryKindOfMemberIntoADirtyRecord)
{
    Dirty<probe_rec> rec;
    // ASSERT and not EXPECT, because the lines below dereference pointers that exist only after a
    // successful decode.
    ASSERT_EQ(decode(full_probe(), rec.get(), probe), 0u);
    const probe_rec &r = *rec.get();
    ASSERT_NE(r.Flag, nullptr);
    EXPECT_EQ(*r.Flag, 1u);
    ASSERT_NE(r.Name, nullptr);
    EXPECT_STREQ(*r.Name, "eth0");
    ASSERT_EQ(r.Tags.count, 2u);
    EXPECT_STREQ(r.Tags.values[0], "a");
    // The length 0xffffffff decodes to a null entry, yet it still counts: Tags.count is 2.
    EXPECT_EQ(r.Tags.values[1], nullptr);
    ASSERT_EQ(r.Bytes.count, 3u);
    EXPECT_EQ(r.Bytes.values[0], 7);
    EXPECT_EQ(r.Bytes.values[2], 255);
    EXPECT_EQ(*r.Inner.Wide, 0xfedcba9876543210u);
    EXPECT_EQ(*r.Inner.Signed, -5);
    EXPECT_EQ(r.Count, 42u);
    // Dirty has no destructor that releases values, so the test does it.
    bag_free_indirections(rec.get(), &probe);
}

TEST(BagCodecWire, EncodesToTheDocumentedBytes)
{
    std::uint32_t flag = 1;
    char name[] = "eth0";
    char *name_ptr = name;
    char tag[] = "a";
    char *tags[] = {tag, nullptr};
    std::uint8_t bytes[] = {7, 8, 255};
    std::uint64_t wide = 0xfedcba9876543210u;
    std::int64_t sign = -5;
    // The pointers lead to locals and arrays on the stack. The record may be encoded but must
    // never reach bag_free_indirections, which releases heap storage.
    const probe_rec r{&flag, &name_ptr, {2, tags}, {3, bytes}, {&wide, &sign}, 42};
    EXPECT_EQ(encode(&r, probe), full_probe());

    // A zeroed struct encodes to presence flags 0, counts 0 and Count 0, which makes 29 bytes with
    // the header.
    const probe_rec none{};
    EXPECT_EQ(encode(&none, probe), empty_probe_until_count().u32(0).b);
}

TEST(BagCodecWire, NothingSetDecodesToAZeroRecord)
{
    Dirty<probe_rec> rec;
    ASSERT_EQ(decode(empty_probe_until_count().u32(0).b, rec.get(), probe), 0u);
    // With no member set there is no storage behind the record, so no release follows.
    EXPECT_TRUE(rec.all_zero());
}

TEST(BagCodecWire, ArrayStorageAndTextlessMembersSurviveTheRoundTrip)
{
    /* Tags: value storage and count 0. Bytes: no value storage, count 5.
     * Name: set but holding no text. */
    const Bytes item =
        Wire{}.header("probe").u8(0).u8(1).u32(0xffffffff).u8(1).u32(0).u8(0).u32(5).u8(0).u8(0).u32(7).b;
    Dirty<probe_rec> rec;
    ASSERT_EQ(decode(item, rec.get(), probe), 0u);
    const probe_rec &r = *rec.get();
    ASSERT_NE(r.Name, nullptr);
    EXPECT_EQ(*r.Name, nullptr);
    EXPECT_EQ(r.Tags.count, 0u);
    // Storage with count 0 must give a non-null pointer. It is the one thing that tells the
    // encoder to write storage flag 1 again.
    EXPECT_NE(r.Tags.values, nullptr);
    EXPECT_EQ(r.Bytes.count, 5u);
    EXPECT_EQ(r.Bytes.values, nullptr);
    // Comparing whole items shows that each distinction survives both ways. Bytes, for example,
    // comes back as flag 0 with count 5 and no values behind it.
    EXPECT_EQ(encode(rec.get(), probe), item);
    bag_free_indirections(rec.get(), &probe);
}

TEST(BagCodecWire, FreeIndirectionsNullsEveryPointerAndTheRecordCanBeDecodedAgain)
{
    probe_rec r;
    // The record starts uninitialised, so decoding can't release what its pointers held before. A
    // caller who reuses a block has to call bag_free_indirections first, or the old values leak.
    ASSERT_EQ(decode(full_probe(), &r, probe), 0u);
    EXPECT_EQ(bag_free_indirections(&r, &probe), 0u);
    EXPECT_EQ(r.Flag, nullptr);
    EXPECT_EQ(r.Name, nullptr);
    EXPECT_EQ(r.Tags.values, nullptr);
    EXPECT_EQ(r.Bytes.values, nullptr);
    EXPECT_EQ(r.Inner.Wide, nullptr);
    /* Releasing twice is harmless: nothing is left behind the record. */
    EXPECT_EQ(bag_free_indirections(&r, &probe), 0u);

    /* A data-list walk decodes the next entry into the same block. */
    ASSERT_EQ(decode(empty_probe_until_count().u32(9).b, &r, probe), 0u);
    // A null Name and the new Count show that nothing of the first item is left in the block.
    EXPECT_EQ(r.Name, nullptr);
    EXPECT_EQ(r.Count, 9u);
}

TEST(BagCodecWire, ItemNamesItsBag)
{
    const Bytes item = full_probe();
    const char *name = nullptr;
    std::uint32_t length = 0;
    ASSERT_EQ(bag_item_name(item.data(), static_cast<std::uint32_t>(item.size()), &name, &length), 0u);
    // The wire holds no terminator after the name, so it is compared through its length.
    EXPECT_EQ(std::string_view(name, length), "probe");
    // A wrong magic is reported from the first four bytes, although a whole header would be
    // longer.
    EXPECT_EQ(bag_item_name("OBAX", 4, &name, &length), BAG_E_BAD_HEADER);
}

// One damaged item with the exact status it must give. `what` is printed with a failure to tell
// the cases apart.
struct DamagedCase {
    const char *what;
    Bytes item;
    std::uint32_t status;
};

// Shared by the heap and the arena tests, so both decoders are held to the same statuses.
std::vector<DamagedCase> damaged_cases()
{
    const Bytes full = full_probe();
    Bytes trailing = full;
    trailing.push_back(0);
    /* Everything up to Inner decoded and allocated, then a bad flag. */
    Bytes late_flag(full.begin(), full.end() - 4 - 9 - 9);
    // Dropping 4 + 9 + 9 = 22 of the 69 bytes leaves 47, the end of Bytes. This 3 therefore stands
    // where the presence flag of Inner.Wide is expected.
    late_flag.push_back(3);

    // The order of checks shows in the statuses. Two bytes 00 ff are a bad header, since the first
    // already differs from the magic, while a cut "OB" counts as truncated. "prob" is the wrong
    // bag although no body follows it. Lengths and counts are held against the bytes left:
    // 0xfffffff0 values with one byte behind them must fail as truncated. 0xfffffffe is still a
    // length, one below the marker 0xffffffff.
    return {
        {"empty item", {}, BAG_E_TRUNCATED},
        {"not a bag item", Wire{}.raw(std::string_view("\x00\xff", 2)).b, BAG_E_BAD_HEADER},
        {"bad magic", Wire{}.raw("OBAX").u8(1).u8(5).raw("probe").b, BAG_E_BAD_HEADER},
        {"format version 2", Wire{}.header("probe", 2).b, BAG_E_BAD_HEADER},
        {"empty bag name", Wire{}.raw("OBAG").u8(1).u8(0).b, BAG_E_BAD_HEADER},
        {"another bag", Wire{}.header("overlay_ocni_mpls_te_global").u8(0).b, BAG_E_WRONG_BAG},
        {"a name that only begins like the bag's", Wire{}.header("prob").b, BAG_E_WRONG_BAG},
        {"bag name longer than the item", Wire{}.raw("OBAG").u8(1).u8(200).raw("probe").b, BAG_E_TRUNCATED},
        {"presence flag 2", Wire{}.header("probe").u8(2).b, BAG_E_BAD_VALUE},
        {"array storage flag 2", Wire{}.header("probe").u8(0).u8(0).u8(2).u32(0).b, BAG_E_BAD_VALUE},
        {"huge count in a tiny item", Wire{}.header("probe").u8(0).u8(0).u8(1).u32(0xffffffff).b, BAG_E_TRUNCATED},
        {"huge byte count in a tiny item",
         Wire{}.header("probe").u8(0).u8(0).u8(0).u32(0).u8(1).u32(0xfffffff0).u8(1).b, BAG_E_TRUNCATED},
        {"count past the end", Wire{}.header("probe").u8(0).u8(0).u8(1).u32(3).text("a").text("b").b, BAG_E_TRUNCATED},
        {"text length past the end", Wire{}.header("probe").u8(0).u8(1).u32(100).raw("abc").b, BAG_E_TRUNCATED},
        {"text length just below the no-text marker", Wire{}.header("probe").u8(0).u8(1).u32(0xfffffffe).b,
         BAG_E_TRUNCATED},
        {"embedded NUL in a text", Wire{}.header("probe").u8(0).u8(1).text(std::string_view("a\0b", 3)).b,
         BAG_E_BAD_VALUE},
        {"embedded NUL in an array entry",
         Wire{}.header("probe").u8(0).u8(0).u8(1).u32(2).text("ok").text(std::string_view("\0", 1)).b, BAG_E_BAD_VALUE},
        {"bad flag after values were allocated", late_flag, BAG_E_BAD_VALUE},
        {"trailing bytes", trailing, BAG_E_TRAILING},
    };
}

TEST(BagCodecDamaged, EveryDamagedItemFailsAndLeavesAZeroRecord)
{
    for (const DamagedCase &c : damaged_cases()) {
        SCOPED_TRACE(c.what);
        Dirty<probe_rec> rec;
        EXPECT_EQ(decode(c.item, rec.get(), probe), c.status);
        // A zero record leaves the caller nothing to release, even when earlier members had been
        // allocated before the fault was met.
        EXPECT_TRUE(rec.all_zero());
    }
}

TEST(BagCodecDamaged, EveryCutOfAFullItemIsTruncated)
{
    const Bytes full = full_probe();
    // Runs from 0 to 68 bytes and leaves out the complete item. A cut between two members fails
    // too: 65 bytes hold everything but Count.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Dirty<probe_rec> rec;
        const Bytes item(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(decode(item, rec.get(), probe), BAG_E_TRUNCATED);
        EXPECT_TRUE(rec.all_zero());
    }
}

TEST(BagCodecArguments, NullArgumentsAreRefused)
{
    probe_rec r{};
    void *raw = nullptr;
    std::uint32_t length = 0;
    const Bytes item = full_probe();
    // Length 4 is non-zero, so a null item is a bad argument here and not an empty item. In the
    // next two calls the same 4 bytes alone would be a truncated item, so BAG_E_INVALID shows that
    // arguments are checked first.
    EXPECT_EQ(bag_decode(nullptr, 4, &r, &probe), BAG_E_INVALID);
    EXPECT_EQ(bag_decode(item.data(), 4, nullptr, &probe), BAG_E_INVALID);
    EXPECT_EQ(bag_decode(item.data(), 4, &r, nullptr), BAG_E_INVALID);
    EXPECT_EQ(bag_free_indirections(nullptr, &probe), BAG_E_INVALID);
    EXPECT_EQ(bag_encode(&r, &probe, nullptr, &length), BAG_E_INVALID);
    EXPECT_EQ(bag_encode(&r, nullptr, &raw, &length), BAG_E_INVALID);
}

/* Descriptors whose type table disagrees with their schema, or that cannot be used. */
TEST(BagCodecDescriptor, UnusableDescriptorsAreRefusedByEveryOperation)
{
    // Steps of 8 don't fit the record: Tags takes 16 bytes from offset 16, which puts Bytes at 32.
    const std::uint64_t shifted_offsets[] = {0, 8, 16, 24, 32, 40, 48, 72};
    // Each case copies the table and changes one field of the copy, which leaves the shared
    // `probe` descriptor intact for other tests.
    bag_type_entry moved_member[3] = {probe_schema::type_table[0], probe_schema::type_table[1],
                                      probe_schema::type_table[2]};
    moved_member[0].member_offsets = shifted_offsets;
    bag_type_entry wrong_size[3] = {probe_schema::type_table[0], probe_schema::type_table[1],
                                    probe_schema::type_table[2]};
    // Inner holds two pointers, so the schema gives 16.
    wrong_size[2].type_size = 24;
    bag_type_entry wrong_number[3] = {probe_schema::type_table[0], probe_schema::type_table[1],
                                      probe_schema::type_table[2]};
    // The schema calls this type $3.
    wrong_number[2].type_number = 4;
    bag_type_entry string_with_offsets[3] = {probe_schema::type_table[0], probe_schema::type_table[1],
                                             probe_schema::type_table[2]};
    string_with_offsets[1].member_offsets = shifted_offsets;
    bag_type_entry wrong_count[3] = {probe_schema::type_table[0], probe_schema::type_table[1],
                                     probe_schema::type_table[2]};
    // Three entries are the record and two further types, so the matching count is 2.
    wrong_count[0].further_type_count = 1;

    struct Case {
        const char *what;
        bag_descriptor d;
    };
    const Case cases[] = {
        {"member offset differs", {1, "probe", 1, 0, "", moved_member, nullptr, probe.bare_schema}},
        {"inline record size differs", {1, "probe", 1, 0, "", wrong_size, nullptr, probe.bare_schema}},
        {"type number differs", {1, "probe", 1, 0, "", wrong_number, nullptr, probe.bare_schema}},
        {"string type with offsets", {1, "probe", 1, 0, "", string_with_offsets, nullptr, probe.bare_schema}},
        {"entry count differs", {1, "probe", 1, 0, "", wrong_count, nullptr, probe.bare_schema}},
        {"schema does not parse", {1, "probe", 1, 0, "", probe.type_table, nullptr, "$5=p(Q);"}},
        {"no schema", {1, "probe", 1, 0, "", probe.type_table, nullptr, nullptr}},
        {"no type table", {1, "probe", 1, 0, "", nullptr, nullptr, probe.bare_schema}},
        {"unknown descriptor format", {2, "probe", 1, 0, "", probe.type_table, nullptr, probe.bare_schema}},
        {"empty bag name", {1, "", 1, 0, "", probe.type_table, nullptr, probe.bare_schema}},
    };
    const Bytes item = full_probe();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Zeroed so that encode and release also get a valid record. With a good item and good
        // arguments, the descriptor is the one thing left to refuse.
        probe_rec r{};
        void *raw = nullptr;
        std::uint32_t length = 0;
        EXPECT_EQ(decode(item, &r, c.d), BAG_E_BAD_DESCRIPTOR);
        EXPECT_EQ(bag_encode(&r, &c.d, &raw, &length), BAG_E_BAD_DESCRIPTOR);
        EXPECT_EQ(bag_free_indirections(&r, &c.d), BAG_E_BAD_DESCRIPTOR);
    }
}

TEST(BagCodecDescriptor, ADescriptorChangedInPlaceIsCheckedAgain)
{
    bag_type_entry wrong_size[3] = {probe_schema::type_table[0], probe_schema::type_table[1],
                                    probe_schema::type_table[2]};
    wrong_size[0].type_size = 80;
    // A copy with its own address, whose table can be swapped without touching `probe`.
    bag_descriptor d = probe;
    probe_rec r;
    ASSERT_EQ(decode(full_probe(), &r, d), 0u);
    // Has to happen before the table changes, because a release with a bad descriptor is refused
    // and the values would leak.
    bag_free_indirections(&r, &d);
    // The descriptor keeps its address while its contents change, so a verdict remembered by
    // address from the decode above would be out of date. The new table says 80 where the schema
    // gives 72.
    d.type_table = wrong_size;
    EXPECT_EQ(decode(full_probe(), &r, d), BAG_E_BAD_DESCRIPTOR);
}

/* ---- every bag of the three programs ---- */

/* One member of a record as the schema places it, inline records expanded. */
struct Slot {
    // Path from the outer record, such as "Inner.Wide", used in failure messages.
    std::string name;
    bag_schema::Kind kind;
    // Type of the value itself, also behind a pointer or in an array; 's' is text.
    char letter;
    // Counted from the start of the outermost record, not of the inline one.
    std::uint64_t offset;
};

void collect_slots(const bag_schema::Schema &s, const bag_schema::Definition &def, const std::string &prefix,
                   std::uint64_t base, std::vector<Slot> &out)
{
    for (std::uint32_t i = 0; i < def.member_count; ++i) {
        const bag_schema::Member &m = def.members[i];
        const std::string name = prefix + std::string(m.name);
        // An inline record gives no slot of its own; its members do. For the probe, Inner at 48
        // recurses with base 48 and prefix "Inner.", so Signed at 8 becomes "Inner.Signed" at 56.
        if (m.kind == bag_schema::Kind::Inline)
            collect_slots(s, *s.find(m.type_ref), name + ".", base + m.offset, out);
        else
            out.push_back({name, m.kind, m.letter, base + m.offset});
    }
}

struct Layout {
    std::uint64_t size = 0;
    std::vector<Slot> slots;
};

Layout layout_of(const bag_descriptor &d)
{
    // Parses the schema form that carries names, which the slots need. They copy the names, so the
    // Layout outlives the parsed schema.
    const auto schema = std::make_unique<bag_schema::Schema>(bag_schema::parse(d.named_schema));
    Layout out;
    // A schema that doesn't parse gives size 0 and no slots, which the round-trip test catches by
    // comparing the size with the type table.
    if (!schema->ok())
        return out;
    out.size = schema->top().size;
    collect_slots(*schema, schema->top(), "", 0, out.slots);
    return out;
}

unsigned char *at(void *record, std::uint64_t offset)
{
    return static_cast<unsigned char *>(record) + offset;
}

/* A value of the letter's width with its high bits set, different for every slot. */
void put_number(void *dst, char letter, unsigned seed)
{
    // The product repeats the seed in each byte. Seed 1 turns the constant into
    // 0xf0e3d2c5b4a79689, and on a little-endian host a one-byte value then takes 0x89.
    const std::uint64_t v = 0xf1e2d3c4b5a69788u ^ (std::uint64_t{seed} * 0x0101010101010101u);
    std::memcpy(dst, &v, bag_schema::value_size(letter));
}

char *text_for(const std::string &name, unsigned i)
{
    // Heap memory from strdup, so that bag_free_indirections can release it with the record.
    return strdup((name + "#" + std::to_string(i)).c_str());
}

/* Sets every member, as the codec would have allocated it. */
void fill_every_member(void *record, const Layout &layout)
{
    unsigned seed = 1;
    for (const Slot &s : layout.slots) {
        void *slot = at(record, s.offset);
        // For 's' this has to be the size of a pointer, because a char pointer is copied into a
        // box or an array element of this size.
        const std::uint64_t size = bag_schema::value_size(s.letter);
        if (s.kind == bag_schema::Kind::Direct) {
            put_number(slot, s.letter, seed++);
        } else if (s.kind == bag_schema::Kind::Optional) {
            void *box = std::malloc(size);
            if (s.letter == 's') {
                char *text = text_for(s.name, 0);
                std::memcpy(box, &text, sizeof text);
            } else {
                put_number(box, s.letter, seed++);
            }
            std::memcpy(slot, &box, sizeof box);
        } else {
            const std::uint32_t count = 3;
            // calloc leaves the skipped middle entry null, which is how an entry without text is
            // held.
            auto *values = static_cast<unsigned char *>(std::calloc(count, size));
            for (unsigned i = 0; i < count; ++i) {
                if (s.letter != 's') {
                    put_number(values + i * size, s.letter, seed++);
                } else if (i != 1) { /* the middle entry holds no text */
                    char *text = text_for(s.name, i);
                    std::memcpy(values + i * size, &text, sizeof text);
                }
            }
            // An array member is a 32-bit count at offset 0 and the value pointer at offset 8,
            // with four bytes of padding between.
            std::memcpy(slot, &count, sizeof count);
            std::memcpy(at(slot, 8), &values, sizeof values);
        }
    }
}

// Copies the bytes out, so the address needs no particular alignment or declared type.
template <typename T>
T read_as(const void *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Texts are compared by content, since each record owns its own copies. Two null texts are equal,
// but null and "" differ.
bool same_value(char letter, const void *a, const void *b)
{
    if (letter != 's')
        return std::memcmp(a, b, bag_schema::value_size(letter)) == 0;
    const char *ta = read_as<const char *>(a);
    const char *tb = read_as<const char *>(b);
    return (ta == nullptr) == (tb == nullptr) && (ta == nullptr || std::strcmp(ta, tb) == 0);
}

/* The first member in which the two records differ, or "" when they hold the same values. */
std::string first_difference(const void *a, const void *b, const Layout &layout)
{
    for (const Slot &s : layout.slots) {
        // The const_cast is there because at() takes a mutable pointer; nothing is written.
        const void *sa = at(const_cast<void *>(a), s.offset);
        const void *sb = at(const_cast<void *>(b), s.offset);
        if (s.kind == bag_schema::Kind::Direct) {
            if (!same_value(s.letter, sa, sb))
                return s.name;
        } else if (s.kind == bag_schema::Kind::Optional) {
            const void *ba = read_as<const void *>(sa);
            const void *bb = read_as<const void *>(sb);
            // Just the presence is compared, as the two boxes have different addresses even when
            // their values agree.
            if ((ba == nullptr) != (bb == nullptr))
                return s.name + " (presence)";
            if (ba != nullptr && !same_value(s.letter, ba, bb))
                return s.name;
        } else {
            const auto ca = read_as<std::uint32_t>(sa);
            const auto *va = read_as<const unsigned char *>(at(const_cast<void *>(sa), 8));
            const auto *vb = read_as<const unsigned char *>(at(const_cast<void *>(sb), 8));
            // Comes before the element loop, which uses the count of `a` to index both arrays.
            if (ca != read_as<std::uint32_t>(sb))
                return s.name + " (count)";
            if ((va == nullptr) != (vb == nullptr))
                return s.name + " (value storage)";
            const std::uint64_t size = bag_schema::value_size(s.letter);
            // The null test covers an array with a count but no storage, such as count 5 with null
            // values, where there is nothing to read.
            for (std::uint32_t i = 0; va != nullptr && i < ca; ++i)
                if (!same_value(s.letter, va + i * size, vb + i * size))
                    return s.name + "[" + std::to_string(i) + "]";
        }
    }
    return "";
}

TEST(BagCodecAllBags, TheCatalogueHoldsDistinctBags)
{
    std::set<std::string> names;
    for (const bag_descriptor *d : bag_catalogue::all())
        names.insert(d->bag_name);
    // A set drops duplicates, so the sizes agree only when no two bags share a name.
    EXPECT_EQ(names.size(), bag_catalogue::all().size());
}

TEST(BagCodecAllBags, EveryMemberSetSurvivesTheRoundTrip)
{
    for (const bag_descriptor *d : bag_catalogue::all()) {
        SCOPED_TRACE(d->bag_name);
        const Layout layout = layout_of(*d);
        ASSERT_EQ(layout.size, d->type_table[0].type_size);
        // 64-bit elements give the block the alignment of a record, and the extra one covers a
        // size that 8 doesn't divide: 72 bytes get 10 elements.
        std::vector<std::uint64_t> original(layout.size / 8 + 1, 0);
        fill_every_member(original.data(), layout);

        std::uint32_t status = 0;
        const Bytes item = encode(original.data(), *d, &status);
        ASSERT_EQ(status, 0u);
        std::vector<std::uint64_t> decoded(layout.size / 8 + 1, 0xa5a5a5a5a5a5a5a5u);
        ASSERT_EQ(decode(item, decoded.data(), *d), 0u);
        EXPECT_EQ(first_difference(original.data(), decoded.data(), layout), "");
        // Encoding the decoded record must give the same bytes, which also catches a difference
        // that first_difference doesn't look at.
        EXPECT_EQ(encode(decoded.data(), *d), item);

        bag_free_indirections(decoded.data(), d);
        // The filled record was built with malloc, calloc and strdup, so the codec's own release
        // works on it too.
        bag_free_indirections(original.data(), d);
    }
}

TEST(BagCodecAllBags, NothingSetSurvivesTheRoundTrip)
{
    for (const bag_descriptor *d : bag_catalogue::all()) {
        SCOPED_TRACE(d->bag_name);
        const std::uint64_t size = d->type_table[0].type_size;
        const std::vector<unsigned char> zero(size, 0);
        const Bytes item = encode(zero.data(), *d);
        // encode() returns an empty vector only on failure here, since even a bag with nothing set
        // has a header.
        ASSERT_FALSE(item.empty());
        std::vector<std::uint64_t> decoded(size / 8, 0xa5a5a5a5a5a5a5a5u);
        ASSERT_EQ(decode(item, decoded.data(), *d), 0u);
        EXPECT_EQ(std::memcmp(decoded.data(), zero.data(), size), 0);
    }
}

/* A decoded record read through the program's own struct. */
TEST(BagCodecAllBags, DecodedValuesLandInTheProgramsRecordStructs)
{
    char name[] = "port-1-1";
    char *name_ptr = name;
    char srlg[] = "srlg-7";
    char *srlgs[] = {srlg, nullptr};
    std::uint8_t up[] = {10, 50, 90};
    std::uint64_t flooded = 1700000000;
    overlay_ocni_mpls_te_interface_rec in{};
    // As with the hand-made probe record, these pointers lead to locals, so `in` is encoded and
    // never released.
    in.State.InterfaceId = &name_ptr;
    in.State.SrlgMembership = {2, srlgs};
    in.IgpFloodingBandwidth.State.UpThresholds = {3, up};
    in.BandwidthMeasurement.State.LastFloodedTime = &flooded;
    const Bytes item = encode(&in, overlay_ocni_mpls_te_interface);

    overlay_ocni_mpls_te_interface_rec out;
    ASSERT_EQ(decode(item, &out, overlay_ocni_mpls_te_interface), 0u);
    EXPECT_STREQ(*out.State.InterfaceId, "port-1-1");
    // Members left out of `in` must come back as null or as count 0, not as what the uninitialised
    // `out` held.
    EXPECT_EQ(out.State.TeMetric, nullptr);
    ASSERT_EQ(out.State.SrlgMembership.count, 2u);
    EXPECT_STREQ(out.State.SrlgMembership.values[0], "srlg-7");
    EXPECT_EQ(out.State.SrlgMembership.values[1], nullptr);
    EXPECT_EQ(out.State.AdminGroup.count, 0u);
    EXPECT_EQ(out.State.AdminGroup.values, nullptr);
    ASSERT_EQ(out.IgpFloodingBandwidth.State.UpThresholds.count, 3u);
    EXPECT_EQ(out.IgpFloodingBandwidth.State.UpThresholds.values[2], 90);
    EXPECT_EQ(*out.BandwidthMeasurement.State.LastFloodedTime, 1700000000u);
    bag_free_indirections(&out, &overlay_ocni_mpls_te_interface);

    mpls_te_selfping_statistics_rec stats{};
    // The largest unsigned value and, below, a negative one would show a value narrowed or given
    // the wrong sign on the way.
    stats.ProbeMismatchedCount = 0xffffffffu;
    stats.AverageResponseTimeSeconds = 3;
    stats.ClearedSince = -1;
    const Bytes stats_item = encode(&stats, mpls_te_selfping_statistics);
    Dirty<mpls_te_selfping_statistics_rec> dirty;
    ASSERT_EQ(decode(stats_item, dirty.get(), mpls_te_selfping_statistics), 0u);
    EXPECT_EQ(dirty.get()->OperationsCount, 0u);
    EXPECT_EQ(dirty.get()->ProbeMismatchedCount, 0xffffffffu);
    EXPECT_EQ(dirty.get()->AverageResponseTimeSeconds, 3u);
    EXPECT_EQ(dirty.get()->ClearedSince, -1);

    /* An item of one bag is refused by every other bag. */
    overlay_ocni_mpls_te_global_rec global;
    // The item is well formed, so the bag name in its header is the sole ground for refusal.
    EXPECT_EQ(decode(stats_item, &global, overlay_ocni_mpls_te_global), BAG_E_WRONG_BAG);
}

} // namespace

/* ---- decoding into an arena ---- */

namespace {

/* Three optional one-byte values: the most arena per byte of item. */
using narrow_schema = bag_derive::bag<"$1={A}p(C){B}p(C){C}p(C);">;
// The schema describes three pointers, so the test can use a plain array of three as the record.
BAG_DESCRIPTOR(narrow, narrow_schema, "libprobe.dll", 0);

// Like decode(), but the values live in the arena. They go with bag_arena_release, so a record
// filled here isn't passed to bag_free_indirections.
std::uint32_t decode_into(const Bytes &item, void *record, const bag_descriptor &d, bag_arena &arena)
{
    return bag_decode_into(item.data(), static_cast<std::uint32_t>(item.size()), record, &d, &arena);
}

// Releases the arena when the scope ends, also when a failed ASSERT leaves the test early. Records
// decoded into it must not be read after that.
struct Arena {
    bag_arena a{};
    ~Arena() { bag_arena_release(&a); }
};

TEST(BagCodecArena, DamagedItemsFailAsWithTheHeapAndLeaveAZeroRecord)
{
    // One arena serves all cases, so a failed decode must also leave it fit for the next.
    Arena arena;
    std::vector<DamagedCase> cases = damaged_cases();
    const Bytes full = full_probe();
    // Adds the 69 cuts from 0 to 68 bytes to the shared list.
    for (std::size_t cut = 0; cut < full.size(); ++cut)
        cases.push_back(
            {"a cut", Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)), BAG_E_TRUNCATED});
    for (const DamagedCase &c : cases) {
        SCOPED_TRACE(c.what);
        Dirty<probe_rec> rec;
        EXPECT_EQ(decode_into(c.item, rec.get(), probe, arena.a), c.status);
        EXPECT_TRUE(rec.all_zero());
    }
}

/* Each record decoded into a reused arena reads as the heap's decode, and
 * encodes back to its item. */
TEST(BagCodecArena, EveryBagDecodesIntoOneReusedArenaAsOnTheHeap)
{
    Arena arena;
    for (const bag_descriptor *d : bag_catalogue::all()) {
        SCOPED_TRACE(d->bag_name);
        const Layout layout = layout_of(*d);
        std::vector<std::uint64_t> original(layout.size / 8 + 1, 0);
        fill_every_member(original.data(), layout);
        const Bytes item = encode(original.data(), *d);
        ASSERT_FALSE(item.empty());
        std::vector<std::uint64_t> decoded(layout.size / 8 + 1, 0xa5a5a5a5a5a5a5a5u);
        ASSERT_EQ(decode_into(item, decoded.data(), *d, arena.a), 0u);
        EXPECT_EQ(first_difference(original.data(), decoded.data(), layout), "");
        // Must run before the next round, which decodes another bag into the same arena.
        EXPECT_EQ(encode(decoded.data(), *d), item);
        // Just the hand-filled record is on the heap; the decoded one belongs to the arena.
        bag_free_indirections(original.data(), d);
    }
}

/* The items that need the most arena per byte: set optional one-byte
 * values, and arrays of empty texts. */
TEST(BagCodecArena, TheDensestItemsFitTheArenaTheyAskFor)
{
    Wire tags = Wire{}.header("probe").u8(0).u8(1).text("").u8(1).u32(2000);
    for (int i = 0; i < 2000; ++i)
        tags.text("");
    // Ends the item with Bytes and Inner unset and Count 7, which comes to 8033 bytes.
    tags.u8(0).u32(0).u8(0).u8(0).u32(7);
    const Bytes bytes = Wire{}.header("narrow").u8(1).u8(1).u8(1).u8(2).u8(1).u8(3).b;

    Arena arena;
    Dirty<probe_rec> rec;
    ASSERT_EQ(decode_into(tags.b, rec.get(), probe, arena.a), 0u);
    ASSERT_EQ(rec.get()->Tags.count, 2000u);
    EXPECT_STREQ(rec.get()->Tags.values[1999], "");
    EXPECT_EQ(rec.get()->Count, 7u);
    // An empty text costs 4 item bytes, so a factor of four allows 16 in the arena, enough for an
    // 8-byte pointer and a terminator padded to 8. The limit here is 8033 * 4 + 8 = 32140.
    EXPECT_LE(arena.a.size, tags.b.size() * 4 + 8);

    // A second arena, so that its size reflects the narrow item alone and not the much larger one
    // before it.
    Arena small;
    std::uint8_t *narrow_rec[3] = {};
    ASSERT_EQ(decode_into(bytes, narrow_rec, narrow, small.a), 0u);
    EXPECT_EQ(*narrow_rec[0], 1u);
    EXPECT_EQ(*narrow_rec[2], 3u);
    // A flag and its value take 2 item bytes, which allows 8 arena bytes for each value. The item
    // has 12 + 6 = 18 bytes, so the limit is 80.
    EXPECT_LE(small.a.size, bytes.size() * 4 + 8);
}

TEST(BagCodecArena, NullArgumentsAreRefused)
{
    probe_rec r{};
    bag_arena arena{};
    const Bytes item = full_probe();
    EXPECT_EQ(bag_decode_into(nullptr, 4, &r, &probe, &arena), BAG_E_INVALID);
    EXPECT_EQ(bag_decode_into(item.data(), 4, nullptr, &probe, &arena), BAG_E_INVALID);
    EXPECT_EQ(bag_decode_into(item.data(), 4, &r, nullptr, &arena), BAG_E_INVALID);
    EXPECT_EQ(bag_decode_into(item.data(), 4, &r, &probe, nullptr), BAG_E_INVALID);
    // No decode has succeeded with this arena, and the next call has no arena at all. Both
    // releases simply have to return.
    bag_arena_release(&arena);
    bag_arena_release(nullptr);
}

} // namespace
