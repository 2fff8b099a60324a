/*
 * rsvp_owners.h - owners of what the datastore and the codec hand out, so
 * that every early return of a command releases it.
 */
#ifndef RSVP_OWNERS_H
#define RSVP_OWNERS_H

#include <memory>

#include "orvo.h"
#include "rsvp_show.h"

struct rsvp_list_release {
    void operator()(struct orvo_list *list) const { orvo_list_free(list); }
};
using rsvp_list_owner = std::unique_ptr<struct orvo_list, rsvp_list_release>;

struct rsvp_datalist_release {
    void operator()(struct orvo_datalist *datalist) const { orvo_datalist_free(datalist); }
};
using rsvp_datalist_owner = std::unique_ptr<struct orvo_datalist, rsvp_datalist_release>;

/* A decoded record together with the bag it was decoded with. */
struct rsvp_record_release {
    const bag_descriptor *bag = nullptr;
    void operator()(void *record) const { rsvp_record_free(record, bag); }
};
using rsvp_record_owner = std::unique_ptr<void, rsvp_record_release>;

inline rsvp_record_owner rsvp_fetch(orvo_handle *handle, const char *path)
{
    const bag_descriptor *bag = nullptr;
    void *record = rsvp_item_get_decoded(handle, path, &bag);
    return rsvp_record_owner(record, rsvp_record_release{bag});
}

#endif
