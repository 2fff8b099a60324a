/*
 * bag_catalogue.h - every bag that the show programs read, for the tools
 * that handle any bag. The bags are listed in the .bags lists of bags/;
 * bag_gen writes from the lists a header per list (its records, descriptors
 * and path leaves: te_bags.h, rsvp_bags.h, selfping_bag.h) and the registry
 * behind all().
 */
#ifndef BAG_CATALOGUE_H
#define BAG_CATALOGUE_H

#include <span>
#include <string_view>

#include "bag_descriptor.h"

namespace bag_catalogue {

/* Every bag, in the order of the lists. */
std::span<const bag_descriptor *const> all();

/* The bag of that name, or null. */
inline const bag_descriptor *find(std::string_view name)
{
    for (const bag_descriptor *bag : all())
        if (name == bag->bag_name)
            return bag;
    return nullptr;
}

} // namespace bag_catalogue

#endif
