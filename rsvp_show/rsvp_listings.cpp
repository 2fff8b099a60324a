/*
 * rsvp_listings.cpp - show commands 1, 2 and 4: the global state, and one
 * block per interface or neighbour found in its key list.
 */
#include <cstdio>

#include "rsvp_owners.h"
#include "rsvp_show.h"
#include "velk.h"

namespace {

constexpr const char *RSVP_GLOBAL_PATH =
    "network-instances/network-instance__list_S/default/mpls/signaling-protocols/rsvp-te/"
    "global__bag_overlay_ocni_mpls_rsvp_global";
constexpr const char *RSVP_INTERFACE_LIST_PATH =
    "network-instances/network-instance__list_S/default/mpls/signaling-protocols/rsvp-te/"
    "interface-attributes/interface__list_S__bag_overlay_ocni_mpls_rsvp_interface/";
constexpr const char *RSVP_NEIGHBOR_LIST_PATH =
    "network-instances/network-instance__list_S/default/mpls/signaling-protocols/rsvp-te/"
    "neighbors/neighbor__list_S__bag_overlay_ocni_mpls_rsvp_neighbor/";

/* One block per key of the list; the first item that cannot be shown ends
 * the listing. */
void rsvp_show_listing(orvo_handle *handle, const char *list_path)
{
    uint32_t count = 0xffffffffu;
    struct orvo_list *opened = nullptr;
    const uint32_t status = orvo_list(handle, list_path, "", &count, &opened, 0);
    if (status != 0) {
        std::printf("Error initializing list %s: %s (0x%x)\n", list_path, velk_strerror(status), status);
        return;
    }
    const rsvp_list_owner list(opened);

    char path[RSVP_PATH_BUFFER_SIZE];
    const char *key = nullptr;
    uint32_t unused1 = 0, unused2 = 0;
    while (orvo_list_next(list.get(), &key, &unused1, &unused2) == 0 && key != nullptr) {
        std::snprintf(path, sizeof path, "%s%s", list_path, key);
        const rsvp_record_owner record = rsvp_fetch(handle, path);
        if (!record) return;
        rsvp_show_record(record.get_deleter().bag, record.get());
    }
}

} // namespace

void rsvp_show_global(orvo_handle *handle)
{
    const rsvp_record_owner record = rsvp_fetch(handle, RSVP_GLOBAL_PATH);
    if (!record) return;
    rsvp_show_record(record.get_deleter().bag, record.get());
}

void rsvp_show_interfaces(orvo_handle *handle)
{
    rsvp_show_listing(handle, RSVP_INTERFACE_LIST_PATH);
}

void rsvp_show_neighbors(orvo_handle *handle)
{
    rsvp_show_listing(handle, RSVP_NEIGHBOR_LIST_PATH);
}
