/*
 * bag_of.h - the descriptor of a decoded record type: each generated bag
 * header gives bag_of<Rec> for its records, so that a caller names the record
 * type alone and never passes a descriptor and a size side by side.
 */
#ifndef BAG_OF_H
#define BAG_OF_H

#include "bag_descriptor.h"

template <typename Rec>
inline constexpr const bag_descriptor *bag_of = nullptr;

#endif
