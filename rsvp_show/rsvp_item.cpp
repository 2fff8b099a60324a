/*
 * rsvp_item.cpp - one item from the datastore, decoded with the bag that its
 * path names: the first marker of the table found in the path decides.
 */
#include <cstring>

#include "bag.h"
#include "rsvp_bags.h"
#include "rsvp_show.h"
#include "velk.h"

namespace {

struct bag_marker {
    const char *marker;
    show::bag_ref bag;
};

/* Searched in this order: a path holding two markers takes the earlier one. */
constexpr bag_marker kBagMarkers[] = {
    {"rsvp_global", show::bag_ref::of<overlay_ocni_mpls_rsvp_global_rec>()},
    {"rsvp_state", show::bag_ref::of<overlay_ocni_mpls_rsvp_state_rec>()},
    {"rsvp_interface", show::bag_ref::of<overlay_ocni_mpls_rsvp_interface_rec>()},
    {"rsvp_neighbor", show::bag_ref::of<overlay_ocni_mpls_rsvp_neighbor_rec>()},
    {"rsvp_record_route", show::bag_ref::of<overlay_ocni_mpls_rsvp_record_route_object_rec>()},
};

const bag_marker *bag_for_path(const char *path)
{
    for (const bag_marker &entry : kBagMarkers)
        if (std::strstr(path, entry.marker) != nullptr)
            return &entry;
    return nullptr;
}

} // namespace

show::decoded rsvp_item_get_decoded(show::session &session, show::printer &p, const char *path)
{
    const show::bag_ref none = {nullptr, 0};
    if (path == nullptr)
        return session.refused(none);

    const bag_marker *entry = bag_for_path(path);
    show::decoded record = session.fetch(path, entry != nullptr ? entry->bag : none, false);
    switch (record.failure()) {
    case show::failure::none: break;
    case show::failure::get:
        p.fail(show::stream::out, record.status(), rsvp_text::kRetrieveFailed, path, velk_strerror(record.status()),
               record.status());
        break;
    case show::failure::type: p.fail(show::stream::out, 0, rsvp_text::kPathNotSupported, path); break;
    case show::failure::memory: p.fail(show::stream::out, record.status(), rsvp_text::kNoMemory); break;
    case show::failure::decode:
        p.fail(show::stream::out, record.status(), rsvp_text::kDecodeFailed, path, velk_strerror(record.status()),
               record.status());
        break;
    }
    return record;
}
