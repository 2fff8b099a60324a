/*
 * bag_of.h - the descriptor of a decoded record type: each generated bag
 * header gives bag_of<Rec> for its records, so that a caller names the record
 * type alone and never passes a descriptor and a size side by side.
 */
#ifndef BAG_OF_H
#define BAG_OF_H

#include "bag_descriptor.h"

/* What bag_of is for a type that is no generated record: a type of its own,
 * so that the check needs no address, which is not a constant where null
 * pointer checks are kept (under the sanitizers). */
struct bag_of_none {};

template <typename Rec>
inline constexpr bag_of_none bag_of = {};

#endif
