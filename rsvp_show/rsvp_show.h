/*
 * rsvp_show.h - ocni_rsvp_show: item fetch with the bag chosen by the item
 * path, the four show commands and the pieces of the session command.
 */
#ifndef RSVP_SHOW_H
#define RSVP_SHOW_H

#include <stdint.h>

#include "bag_descriptor.h"
#include "orvo.h"

/* Every path assembled at run time is cut to fit this buffer. */
#define RSVP_PATH_BUFFER_SIZE 1000

#define RSVP_ROOT_PATH "/oper/overlays/gl/ocni_mpls_rsvp/openconfig-network-instance/"

/*
 * Fetches the item at path and decodes it with the bag that the path names.
 * Returns a zeroed block of the bag's record size, filled by the codec, and
 * sets *bag to the descriptor it was decoded with; the caller releases both
 * with rsvp_record_free. Null after a printed message (or for a null path).
 */
void *rsvp_item_get_decoded(orvo_handle *handle, const char *path, const bag_descriptor **bag);

/* Releases what the codec allocated behind the record, then the block. */
void rsvp_record_free(void *record, const bag_descriptor *bag);

/* Prints a decoded record as one block: header, member lines, empty line. */
void rsvp_show_record(const bag_descriptor *bag, const void *record);

void rsvp_show_global(orvo_handle *handle);
void rsvp_show_interfaces(orvo_handle *handle);
void rsvp_show_sessions(orvo_handle *handle);
void rsvp_show_neighbors(orvo_handle *handle);

/* The two kinds of route objects a session carries. */
typedef enum rsvp_route_kind {
    RSVP_RECORD_ROUTE,
    RSVP_EXPLICIT_ROUTE,
} rsvp_route_kind;

void rsvp_show_route_objects(orvo_handle *handle, const char *session_key, rsvp_route_kind kind);

/* Prints the header and at most count keys of an open key list, then
 * releases the list. */
void rsvp_show_keys(struct orvo_list *list, uint32_t count, const char *header);

#endif
