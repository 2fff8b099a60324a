/*
 * rsvp_sessions.cpp - show command 3: every session's state, then its
 * record-route and explicit-route objects, each kind as a key line and one
 * block per object.
 */
#include "rsvp_bags.h"
#include "rsvp_show.h"
#include "velk.h"

namespace {

constexpr char kSessionListPath[] = RSVP_PATH("sessions/session__list_s/");

struct route_objects {
    const char *objects;     /* the element that follows the session key */
    const char *list_suffix; /* session list path + key + this: key list and data list */
    show::bag_ref bag;
};

constexpr route_objects kRecordRoutes = {
    "record-route-objects",
    "record-route-objects/record-route-object__list_u" BAG_LEAF_overlay_ocni_mpls_rsvp_record_route_object "/",
    show::bag_ref::of<overlay_ocni_mpls_rsvp_record_route_object_rec>()};
constexpr route_objects kExplicitRoutes = {
    "explicit-route-objects",
    "explicit-route-objects/explicit-route-object__list_s" BAG_LEAF_overlay_ocni_mpls_rsvp_explicit_route_object "/",
    show::bag_ref::of<overlay_ocni_mpls_rsvp_explicit_route_object_rec>()};

/* The key line of one kind, then one block per object. */
void show_route_objects(show::session &session, const char *session_key, const route_objects &kind)
{
    char path[RSVP_PATH_BUFFER_SIZE] = {};
    show::join_into(path, sizeof path, {kSessionListPath, session_key, kind.list_suffix});
    if (show::key_list keys = session.open_keys(path); keys.status() == 0) {
        show::put("OCNI MPLS PATH: \n[OCNI/mpls/signaling-protocols/rsvp-te/sessions/session/");
        show::put(session_key);
        show::put(kind.objects);
        show::put("]\nKeys (index): ");
        keys.print_line("", true);
    }

    const show::walk_result walked = session.walk(path, "", 0, kind.bag, [&](const void *record, const char *) {
        rsvp_show_record(kind.bag.descriptor, record);
    });
    if (walked.open_status != 0)
        show::put_failure(rsvp_text::kDatalistFailed, path, walked.open_status);
    else if (walked.decode_status != 0)
        show::out(rsvp_text::kEntryDecodeFailed, path, walked.decode_name.c_str(), velk_strerror(walked.decode_status),
                  walked.decode_status);
}

} // namespace

void rsvp_show_sessions(show::session &session)
{
    show::key_list sessions = session.open_keys(kSessionListPath);
    if (sessions.status() != 0)
        return;
    char path[RSVP_PATH_BUFFER_SIZE];
    while (const char *key = sessions.next()) {
        show::join_into(path, sizeof path, {kSessionListPath, key, "state" BAG_LEAF_overlay_ocni_mpls_rsvp_state});
        {
            const show::decoded state = rsvp_item_get_decoded(session, path);
            if (!state)
                return;
            rsvp_show_record(state.bag(), state.record());
        }
        show_route_objects(session, key, kRecordRoutes);
        show_route_objects(session, key, kExplicitRoutes);
    }
}
