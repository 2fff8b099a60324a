/*
 * rsvp_sessions.cpp - show command 3: every session's state, then its
 * record-route and explicit-route objects, each kind as a key line and one
 * block per object.
 */
#include <string>
#include <string_view>

#include "rsvp_bags.h"
#include "rsvp_show.h"
#include "velk.h"

namespace {

constexpr char kSessionListPath[] = RSVP_PATH("sessions/session__list_s/");

struct route_objects {
    const char *objects;     /* the element that follows the session key */
    const char *entries_key; /* JSON: the array of the objects */
    const char *list_suffix; /* session list path + key + this: key list and data list */
    show::bag_ref bag;
};

constexpr route_objects kRecordRoutes = {
    "record-route-objects", "record-route-objects.record-route-object",
    "record-route-objects/record-route-object__list_u" BAG_LEAF_overlay_ocni_mpls_rsvp_record_route_object "/",
    show::bag_ref::of<overlay_ocni_mpls_rsvp_record_route_object_rec>()};
constexpr route_objects kExplicitRoutes = {
    "explicit-route-objects", "explicit-route-objects.explicit-route-object",
    "explicit-route-objects/explicit-route-object__list_s" BAG_LEAF_overlay_ocni_mpls_rsvp_explicit_route_object "/",
    show::bag_ref::of<overlay_ocni_mpls_rsvp_explicit_route_object_rec>()};

/* The key line of one kind, then one block per object. */
void show_route_objects(show::session &session, show::printer &p, const char *session_key, const route_objects &kind)
{
    char path[RSVP_PATH_BUFFER_SIZE] = {};
    show::join_into(path, sizeof path, {kSessionListPath, session_key, kind.list_suffix});
    if (show::key_list keys = session.open_keys(p, path, rsvp_text::kListFailed, show::listing::counted);
        keys.status() == 0) {
        p.put("OCNI MPLS PATH: \n[OCNI/mpls/signaling-protocols/rsvp-te/sessions/session/");
        p.put(session_key);
        p.put(kind.objects);
        p.put("]\nKeys (index): ");
        keys.print_line(p, "", true);
    }

    show::walk_result walked;
    {
        const show::printer::scope entries = p.array(kind.entries_key);
        walked = session.walk(path, "", 0, kind.bag, [&](const void *record, const char *) {
            const show::printer::scope entry = p.object({});
            rsvp_show_record(p, kind.bag.descriptor, record);
        });
    }
    if (walked.open_status != 0)
        p.fail_on_path(rsvp_text::kDatalistFailed, path, walked.open_status);
    else if (walked.decode_status != 0)
        p.fail(show::stream::out, walked.decode_status, rsvp_text::kEntryDecodeFailed, path, walked.decode_name.c_str(),
               velk_strerror(walked.decode_status), walked.decode_status);
}

} // namespace

void rsvp_show_sessions(show::session &session, show::printer &p)
{
    const show::printer::scope entries = p.array(RSVP_KEY("sessions.session"));
    show::key_list sessions = session.open_keys(p, kSessionListPath, rsvp_text::kListFailed);
    if (sessions.status() != 0)
        return;
    char path[RSVP_PATH_BUFFER_SIZE];
    while (const char *key = sessions.next()) {
        const show::printer::scope entry = p.object({});
        /* The session's key, its local index, which the text shows in its
         * route-object headings; a 64-bit number, so a string in JSON. */
        const std::string_view name(key);
        p.json_text("local-index", name.substr(0, name.size() - name.ends_with('/')));
        show::join_into(path, sizeof path, {kSessionListPath, key, "state" BAG_LEAF_overlay_ocni_mpls_rsvp_state});
        {
            const show::printer::scope state_scope = p.object("state");
            const show::decoded state = rsvp_item_get_decoded(session, p, path);
            if (!state)
                return;
            rsvp_show_record(p, state.bag(), state.record());
        }
        show_route_objects(session, p, key, kRecordRoutes);
        show_route_objects(session, p, key, kExplicitRoutes);
    }
}
