/*
 * bag_values.h - the value letters of the bag schema language, one row each:
 * the letter and the C type that holds one of its values in a decoded
 * record. Everything else about a letter follows from its C type: the size
 * (and alignment) of a value in the record and, for an integer, its size on
 * the wire and the integers it holds. The schema parser, bag_gen, bagjson
 * and the show toolkit read the letters from here alone.
 */
#ifndef BAG_VALUES_H
#define BAG_VALUES_H

#include <stdint.h>

#include <cstdint>
#include <limits>
#include <type_traits>

/* LETTER, C TYPE; 's' is a text, which a record holds by its pointer. */
#define BAG_VALUE_ROWS(X)                                                                                              \
    X('C', uint8_t)                                                                                                    \
    X('I', uint16_t)                                                                                                   \
    X('D', uint32_t)                                                                                                   \
    X('d', int32_t)                                                                                                    \
    X('H', uint64_t)                                                                                                   \
    X('h', int64_t)                                                                                                    \
    X('b', uint32_t)                                                                                                   \
    X('e', int32_t)                                                                                                    \
    X('s', char *)

namespace bag_values {

struct row {
    char letter;
    const char *c_type; /* as a generated record declares it */
    std::uint64_t size; /* and alignment, in a decoded record */
    std::int64_t min;   /* the integers a value holds; 0 to 0 for a text */
    std::uint64_t max;
};

namespace detail {

template <typename T>
constexpr row row_of(char letter, const char *c_type)
{
    if constexpr (std::is_integral_v<T>)
        return {letter, c_type, sizeof(T), std::numeric_limits<T>::min(), std::numeric_limits<T>::max()};
    else
        return {letter, c_type, sizeof(T), 0, 0};
}

template <char Letter>
struct type_of;
#define BAG_VALUE_TYPE(letter, c_type)                                                                                 \
    template <>                                                                                                        \
    struct type_of<letter> {                                                                                           \
        using type = c_type;                                                                                           \
    };
BAG_VALUE_ROWS(BAG_VALUE_TYPE)
#undef BAG_VALUE_TYPE

} // namespace detail

#define BAG_VALUE_ROW(letter, type) detail::row_of<type>(letter, #type),
inline constexpr row kRows[] = {BAG_VALUE_ROWS(BAG_VALUE_ROW)};
#undef BAG_VALUE_ROW

/* The row of a letter, or null. */
constexpr const row *find(char letter)
{
    for (const row &r : kRows)
        if (r.letter == letter)
            return &r;
    return nullptr;
}

/* The C type of a letter's values: type<'C'> is uint8_t. */
template <char Letter>
using type = typename detail::type_of<Letter>::type;

/* Calls visit.template operator()<T>() with the C type T of the letter's
 * values; false, without a call, for a letter of no row. */
template <typename Visit>
constexpr bool with_type(char letter, Visit &&visit)
{
#define BAG_VALUE_VISIT(row_letter, c_type)                                                                            \
    if (letter == row_letter) {                                                                                        \
        visit.template operator()<c_type>();                                                                           \
        return true;                                                                                                   \
    }
    BAG_VALUE_ROWS(BAG_VALUE_VISIT)
#undef BAG_VALUE_VISIT
    return false;
}

} // namespace bag_values

#undef BAG_VALUE_ROWS

#endif
