/*
 * rsvp_sessions.cpp - show command 3: every session's state, then its
 * record-route and explicit-route objects, each kind as a key line and one
 * block per object.
 */
#include <cstdio>
#include <iterator>
#include <string>

#include "bag.h"
#include "rsvp_bags.h"
#include "rsvp_owners.h"
#include "rsvp_show.h"
#include "velk.h"

namespace {

constexpr const char *RSVP_SESSION_LIST_PATH =
    "network-instances/network-instance__list_S/default/mpls/signaling-protocols/rsvp-te/"
    "sessions/session__list_s/";

struct rsvp_route_objects {
    const char *objects;     /* the element that follows the session key */
    const char *list_suffix; /* session list path + key + this: key list and data list */
    const bag_descriptor *bag;
};

/* Indexed by rsvp_route_kind. */
constexpr rsvp_route_objects rsvp_route_object_kinds[] = {
    {"record-route-objects",
     "record-route-objects/record-route-object__list_u__bag_overlay_ocni_mpls_rsvp_record_route_object/",
     &overlay_ocni_mpls_rsvp_record_route_object},
    {"explicit-route-objects",
     "explicit-route-objects/explicit-route-object__list_s__bag_overlay_ocni_mpls_rsvp_explicit_route_object/",
     &overlay_ocni_mpls_rsvp_explicit_route_object},
};
static_assert(std::size(rsvp_route_object_kinds) == RSVP_EXPLICIT_ROUTE + 1);

/* Room for an object of either kind; the codec writes every member. */
union rsvp_route_record {
    overlay_ocni_mpls_rsvp_record_route_object_rec record_route;
    overlay_ocni_mpls_rsvp_explicit_route_object_rec explicit_route;
};

/* The key-line header: the session key is data, never part of a format. */
std::string rsvp_key_header(const char *session_key, const char *objects)
{
    std::string header = "OCNI MPLS PATH: \n[OCNI/mpls/signaling-protocols/rsvp-te/sessions/session/";
    header += session_key;
    header += objects;
    header += "]\nKeys (index): ";
    return header;
}

} // namespace

void rsvp_show_keys(struct orvo_list *list, uint32_t count, const char *header)
{
    const rsvp_list_owner owner(list);
    std::printf("%s", header);
    const char *key = nullptr;
    uint32_t unused1 = 0, unused2 = 0;
    uint32_t status = orvo_list_next(list, &key, &unused1, &unused2);
    for (uint32_t i = 0; i < count && status == 0 && key != nullptr; ++i) {
        if (i < count - 1)
            std::printf("%s, ", key);
        else
            std::printf("%s", key);
        status = orvo_list_next(list, &key, &unused1, &unused2);
    }
    std::printf("\n\n");
}

void rsvp_show_route_objects(orvo_handle *handle, const char *session_key, rsvp_route_kind kind)
{
    const rsvp_route_objects &objects = rsvp_route_object_kinds[kind];

    char path[RSVP_PATH_BUFFER_SIZE] = {};
    std::snprintf(path, sizeof path, "%s%s%s", RSVP_SESSION_LIST_PATH, session_key, objects.list_suffix);
    uint32_t count = 0xffffffffu;
    struct orvo_list *list = nullptr;
    uint32_t status = orvo_list(handle, path, "", &count, &list, 0);
    if (status != 0)
        std::printf("Error initializing list %s: %s (0x%x)\n", path, velk_strerror(status), status);
    else
        rsvp_show_keys(list, count, rsvp_key_header(session_key, objects.objects).c_str());

    std::snprintf(path, sizeof path, "%s%s%s", RSVP_SESSION_LIST_PATH, session_key, objects.list_suffix);
    uint32_t item_count = 0xffffffffu;
    struct orvo_datalist *opened = nullptr;
    status = orvo_datalist(handle, path, "", &item_count, &opened, 0);
    if (status != 0) {
        std::printf("Error initializing datalist %s: %s (0x%x)\n", path, velk_strerror(status), status);
        return;
    }
    const rsvp_datalist_owner datalist(opened);

    rsvp_route_record record;
    uint32_t item_type = ORVO_ITEM_TYPE_BAG;
    for (uint32_t i = 0; i < item_count; ++i) {
        const char *name = nullptr;
        const void *data = nullptr;
        uint32_t length = 0, unused = 0;
        status = orvo_datalist_next(datalist.get(), &name, &item_type, &data, &length, &unused);
        if (status != 0 || name == nullptr || data == nullptr) break;
        status = bag_decode(data, length, &record, objects.bag);
        if (status != 0) {
            std::printf("Error decoding item %s%s from RSVP: %s (0x%x)\n", path, name, velk_strerror(status),
                        status);
            break;
        }
        rsvp_show_record(objects.bag, &record);
        bag_free_indirections(&record, objects.bag);
    }
}

void rsvp_show_sessions(orvo_handle *handle)
{
    uint32_t count = 0xffffffffu;
    struct orvo_list *opened = nullptr;
    const uint32_t status = orvo_list(handle, RSVP_SESSION_LIST_PATH, "", &count, &opened, 0);
    if (status != 0) {
        std::printf("Error initializing list %s: %s (0x%x)\n", RSVP_SESSION_LIST_PATH, velk_strerror(status),
                    status);
        return;
    }
    const rsvp_list_owner sessions(opened);

    char path[RSVP_PATH_BUFFER_SIZE];
    const char *key = nullptr;
    uint32_t unused1 = 0, unused2 = 0;
    while (orvo_list_next(sessions.get(), &key, &unused1, &unused2) == 0 && key != nullptr) {
        std::snprintf(path, sizeof path, "%s%sstate__bag_overlay_ocni_mpls_rsvp_state", RSVP_SESSION_LIST_PATH,
                      key);
        {
            const rsvp_record_owner state = rsvp_fetch(handle, path);
            if (!state) return;
            rsvp_show_record(state.get_deleter().bag, state.get());
        }
        rsvp_show_route_objects(handle, key, RSVP_RECORD_ROUTE);
        rsvp_show_route_objects(handle, key, RSVP_EXPLICIT_ROUTE);
    }
}
