/*
 * rsvp_item.cpp - one item from the datastore, decoded with the bag that its
 * path names: the first marker of the table found in the path decides.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bag.h"
#include "rsvp_bags.h"
#include "rsvp_show.h"
#include "velk.h"

namespace {

struct rsvp_bag_marker {
    const char *marker;
    const bag_descriptor *bag;
    size_t record_size;
};

/* Searched in this order: a path holding two markers takes the earlier one. */
constexpr rsvp_bag_marker rsvp_bag_markers[] = {
    {"rsvp_global", &overlay_ocni_mpls_rsvp_global, sizeof(overlay_ocni_mpls_rsvp_global_rec)},
    {"rsvp_state", &overlay_ocni_mpls_rsvp_state, sizeof(overlay_ocni_mpls_rsvp_state_rec)},
    {"rsvp_interface", &overlay_ocni_mpls_rsvp_interface, sizeof(overlay_ocni_mpls_rsvp_interface_rec)},
    {"rsvp_neighbor", &overlay_ocni_mpls_rsvp_neighbor, sizeof(overlay_ocni_mpls_rsvp_neighbor_rec)},
    {"rsvp_record_route", &overlay_ocni_mpls_rsvp_record_route_object,
     sizeof(overlay_ocni_mpls_rsvp_record_route_object_rec)},
};

const rsvp_bag_marker *rsvp_bag_for_path(const char *path)
{
    for (const rsvp_bag_marker &entry : rsvp_bag_markers)
        if (std::strstr(path, entry.marker) != nullptr) return &entry;
    return nullptr;
}

struct rsvp_free {
    void operator()(void *block) const { std::free(block); }
};

} // namespace

void *rsvp_item_get_decoded(orvo_handle *handle, const char *path, const bag_descriptor **bag)
{
    if (path == nullptr) return nullptr;

    uint32_t item_type = ORVO_ITEM_TYPE_BAG;
    void *data = nullptr;
    uint32_t length = 0;
    uint32_t status = orvo_item_get(handle, path, &item_type, &data, &length, 0);
    const std::unique_ptr<void, rsvp_free> raw(data);
    if (status != 0) {
        std::printf("Error retrieving item %s from RSVP: %s (0x%x)\n", path, velk_strerror(status),
                    status);
        return nullptr;
    }

    const rsvp_bag_marker *entry = rsvp_bag_for_path(path);
    if (entry == nullptr) {
        std::printf("Path not supported: %s\n", path);
        return nullptr;
    }

    std::unique_ptr<void, rsvp_free> record(std::calloc(1, entry->record_size));
    if (!record) {
        std::printf("could not allocate memory\n");
        return nullptr;
    }

    status = bag_decode(raw.get(), length, record.get(), entry->bag);
    if (status != 0) {
        std::printf("Error decoding item %s from RSVP: %s (0x%x)\n", path, velk_strerror(status),
                    status);
        return nullptr;
    }
    if (bag != nullptr) *bag = entry->bag;
    return record.release();
}

void rsvp_record_free(void *record, const bag_descriptor *bag)
{
    if (record == nullptr) return;
    bag_free_indirections(record, bag);
    std::free(record);
}
