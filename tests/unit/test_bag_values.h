/*
 * test_bag_values.h - a value object with every member of a bag set, at the
 * edges of its range, as an orvoctl document holds it: the bagjson and
 * orvoctl tests send it through every bag and expect it back unchanged.
 */
#ifndef TEST_BAG_VALUES_H
#define TEST_BAG_VALUES_H

#include <memory>
#include <string>

#include "bag_schema.h"
#include "bagjson.h"

namespace test_bag_values {

using bagjson::Json;

/* One value of a letter; seed makes neighbouring members differ. */
inline Json value_of(char letter, unsigned seed, const std::string &name)
{
    const bool high = seed % 2 == 0;
    switch (letter) {
    case 'C': return high ? 255u : seed % 256;
    case 'I': return high ? 65535u : seed;
    case 'D': return high ? 4294967295u : seed;
    case 'd': return high ? -2147483647 - 1 : 2147483647;
    case 'H': return high ? Json(18446744073709551615u) : Json(seed);
    case 'h': return high ? Json(INT64_MIN) : Json(INT64_MAX);
    case 'b': return high ? Json(true) : Json(7u);
    case 'e': return high ? -1 : static_cast<int>(seed);
    default: return name + " \xc3\xbc\xe2\x82\xac #" + std::to_string(seed);
    }
}

inline Json record_of(const bag_schema::Schema &schema, const bag_schema::Definition &def, unsigned &seed,
                      const std::string &prefix)
{
    Json out = Json::object();
    for (std::uint32_t i = 0; i < def.member_count; ++i) {
        const bag_schema::Member &m = def.members[i];
        const std::string name(m.name);
        switch (m.kind) {
        case bag_schema::Kind::Inline:
            out[name] = record_of(schema, *schema.find(m.type_ref), seed, prefix + name + ".");
            break;
        case bag_schema::Kind::Array:
            out[name] = m.letter == 's' ? Json{prefix + name, nullptr, ""}
                                        : Json{value_of(m.letter, seed, ""), value_of(m.letter, seed + 1, ""), 0};
            seed += 2;
            break;
        default: out[name] = value_of(m.letter, seed++, prefix + name); break;
        }
    }
    return out;
}

inline Json full_value(const bag_descriptor &bag)
{
    const auto schema = std::make_unique<bag_schema::Schema>(bag_schema::parse(bag.named_schema));
    unsigned seed = 0;
    return record_of(*schema, schema->top(), seed, "");
}

} // namespace test_bag_values

#endif
