/*
 * rsvp_listings.cpp - show commands 1, 2 and 4: the global state, and one
 * block per interface or neighbour found in its key list.
 */
#include "rsvp_show.h"

namespace {

constexpr char kGlobalPath[] = RSVP_PATH("global__bag_overlay_ocni_mpls_rsvp_global");
constexpr char kInterfaceListPath[] =
    RSVP_PATH("interface-attributes/interface__list_S__bag_overlay_ocni_mpls_rsvp_interface/");
constexpr char kNeighborListPath[] = RSVP_PATH("neighbors/neighbor__list_S__bag_overlay_ocni_mpls_rsvp_neighbor/");

/* One block per key of the list; the first item that cannot be shown ends
 * the listing. */
void show_listing(show::session &session, const char *list_path)
{
    show::key_list list = session.open_keys(list_path);
    if (list.status() != 0)
        return;
    char path[RSVP_PATH_BUFFER_SIZE];
    while (const char *key = list.next()) {
        show::format_into(path, sizeof path, "%s%s", list_path, key);
        const show::decoded record = rsvp_item_get_decoded(session, path);
        if (!record)
            return;
        rsvp_show_record(record.bag(), record.record());
    }
}

} // namespace

void rsvp_show_global(show::session &session)
{
    const show::decoded record = rsvp_item_get_decoded(session, kGlobalPath);
    if (record)
        rsvp_show_record(record.bag(), record.record());
}

void rsvp_show_interfaces(show::session &session)
{
    show_listing(session, kInterfaceListPath);
}

void rsvp_show_neighbors(show::session &session)
{
    show_listing(session, kNeighborListPath);
}
