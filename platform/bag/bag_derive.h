/*
 * bag_derive.h - descriptors derived from their named schema text at compile
 * time: the bare schema, the type table with its sizes and member offsets,
 * and the member offsets by dotted name, so that each record struct can be
 * pinned to its descriptor with static_assert.
 *
 *   using te_global = bag_derive::bag<"$11={State}$9;$1=s;$9={NullLabel}p($1);">;
 *   static_assert(te_global::bare_is("$11=$9.;$1=s;$9=p($1);"));
 *   BAG_PIN(my_record, te_global, State.NullLabel);
 */
#ifndef BAG_DERIVE_H
#define BAG_DERIVE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "bag_descriptor.h"
#include "bag_schema.h"

namespace bag_derive {

template <std::size_t N>
struct fixed_string {
    char text[N]{};
    constexpr fixed_string(const char (&s)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            text[i] = s[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

template <fixed_string Named>
struct bag {
    static constexpr bag_schema::Schema schema = bag_schema::parse(Named.view());
    static_assert(schema.ok(), "the named schema does not parse");

    static constexpr std::size_t definition_count = schema.definition_count;
    static constexpr std::uint64_t record_size = schema.top().size;
    static constexpr const char *named_text = Named.text;

    static constexpr auto make_bare()
    {
        std::array<char, sizeof(Named.text)> out{};
        bag_schema::bare_of(Named.view(), out.data());
        return out;
    }
    static constexpr std::array<char, sizeof(Named.text)> bare = make_bare();

    static constexpr bool bare_is(std::string_view expected) { return std::string_view(bare.data()) == expected; }

    template <std::size_t I>
    static constexpr auto make_offsets()
    {
        std::array<std::uint64_t, schema.definitions[I].slot_count> out{};
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = schema.definitions[I].slots[i];
        return out;
    }
    template <std::size_t I>
    static constexpr auto offsets = make_offsets<I>();

    template <std::size_t I>
    static constexpr bag_type_entry entry()
    {
        const auto &def = schema.definitions[I];
        bag_type_entry e{};
        if constexpr (I == 0)
            e.further_type_count = definition_count - 1;
        else
            e.type_number = def.number;
        e.type_size = def.size;
        e.member_offsets = def.is_string ? nullptr : offsets<I>.data();
        return e;
    }
    template <std::size_t... I>
    static constexpr std::array<bag_type_entry, sizeof...(I)> make_table(std::index_sequence<I...>)
    {
        return {entry<I>()...};
    }
    static constexpr std::array<bag_type_entry, definition_count> type_table =
        make_table(std::make_index_sequence<definition_count>{});

    static constexpr std::uint64_t offset_of(std::string_view dotted) { return schema.offset_of(dotted); }
};

/* Layout of an array member in a decoded record: count, then the values
 * pointer 8 bytes further on. */
template <typename T>
struct array_of {
    std::uint32_t count;
    T *values;
};
static_assert(offsetof(array_of<char *>, values) == 8 && sizeof(array_of<char *>) == 16);

} // namespace bag_derive

/* The record struct's size is the derived record size. */
#define BAG_PIN_SIZE(record, derived)                                                                                  \
    static_assert(sizeof(record) == derived::record_size, #record ": size differs from its schema")

/* The member sits at the offset its schema gives it. */
#define BAG_PIN(record, derived, member)                                                                               \
    static_assert(offsetof(record, member) == derived::offset_of(#member),                                             \
                  #record "." #member ": offset differs from its schema")

/* An array member: its count at the schema's offset, its values 8 bytes on. */
#define BAG_PIN_ARRAY(record, derived, member)                                                                         \
    static_assert(offsetof(record, member.count) == derived::offset_of(#member) &&                                     \
                      offsetof(record, member.values) == derived::offset_of(#member) + 8,                              \
                  #record "." #member ": array slots differ from its schema")

/* What was derived agrees with the catalogue: bare schema, record size and
 * the number of further type-table entries. */
#define BAG_CHECK_CATALOGUE(derived, bare_text, size, further)                                                         \
    static_assert(derived::bare_is(bare_text) && derived::record_size == (size) &&                                     \
                      derived::type_table[0].further_type_count == (further),                                          \
                  #derived ": derived layout differs from the catalogue")

/* The descriptor of a bag, built from the derived type table and schema texts. */
#define BAG_DESCRIPTOR(name, derived, library, minor)                                                                  \
    const bag_descriptor name = {                                                                                      \
        1, #name, 1, minor, library, derived::type_table.data(), derived::named_text, derived::bare.data()}

#endif
