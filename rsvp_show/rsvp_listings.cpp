/*
 * rsvp_listings.cpp - show commands 1, 2 and 4: the global state, and one
 * block per interface or neighbour found in its key list.
 */
#include "rsvp_bags.h"
#include "rsvp_show.h"

namespace {

constexpr char kGlobalPath[] = RSVP_PATH("global" BAG_LEAF_overlay_ocni_mpls_rsvp_global);
constexpr char kInterfaceListPath[] =
    RSVP_PATH("interface-attributes/interface__list_S" BAG_LEAF_overlay_ocni_mpls_rsvp_interface "/");
constexpr char kNeighborListPath[] =
    RSVP_PATH("neighbors/neighbor__list_S" BAG_LEAF_overlay_ocni_mpls_rsvp_neighbor "/");

/* One block per key of the list, each an element of the JSON array key
 * that holds the list key under key_member; the first item that cannot be
 * shown ends the listing. */
void show_listing(show::session &session, show::printer &p, const char *key, const char *key_member,
                  const char *list_path)
{
    const show::printer::scope entries = p.array(key);
    show::key_list list = session.open_keys(p, list_path, rsvp_text::kListFailed);
    if (list.status() != 0)
        return;
    char path[RSVP_PATH_BUFFER_SIZE];
    while (const char *name = list.next()) {
        const show::printer::scope entry = p.object({});
        p.json_value(key_member, name);
        show::format_into(path, sizeof path, "%s%s", list_path, name);
        const show::decoded record = rsvp_item_get_decoded(session, p, path);
        if (!record)
            return;
        rsvp_show_record(p, record.bag(), record.record());
    }
}

} // namespace

void rsvp_show_global(show::session &session, show::printer &p)
{
    const show::printer::scope global = p.object(RSVP_KEY("global"));
    const show::decoded record = rsvp_item_get_decoded(session, p, kGlobalPath);
    if (record)
        rsvp_show_record(p, record.bag(), record.record());
}

void rsvp_show_interfaces(show::session &session, show::printer &p)
{
    show_listing(session, p, RSVP_KEY("interface-attributes.interface"), "interface-id", kInterfaceListPath);
}

void rsvp_show_neighbors(show::session &session, show::printer &p)
{
    show_listing(session, p, RSVP_KEY("neighbors.neighbor"), "address", kNeighborListPath);
}
