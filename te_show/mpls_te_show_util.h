/*
 * mpls_te_show_util.h - the fetch-and-print primitives every ocni_te_show
 * command is made of: bounded path formatting, one-item and data-list
 * fetches handed to a printer, key listings and the indented line writers.
 */
#ifndef MPLS_TE_SHOW_UTIL_H
#define MPLS_TE_SHOW_UTIL_H

#include <stddef.h>
#include <stdint.h>

#include "bag_descriptor.h"
#include "orvo.h"

/* The TE tool's one datastore handle, bound by the entry point. */
extern orvo_handle *mpls_te_orvo_handle;

#define MPLS_TE_PATH_SIZE 256
#define MPLS_TE_LIST_PATH_SIZE 1000
#define MPLS_TE_LINE_SIZE 256
#define MPLS_TE_FILTER_SIZE 308
#define MPLS_TE_QUIET_NOT_FOUND 0x1u

/* Called with a decoded record; a data-list printer also once with null
 * when the list has no entries. */
typedef void (*mpls_te_printer)(const void *record);

typedef struct mpls_te_item_show_params {
    const char *path;
    mpls_te_printer printer;
    const bag_descriptor *descriptor;
    uint32_t record_size;
    uint32_t quiet;
} mpls_te_item_show_params;

typedef struct mpls_te_datalist_show_params {
    const char *path;
    const char *filter;
    mpls_te_printer printer;
    const bag_descriptor *descriptor;
    uint32_t record_size;
    uint32_t chunk_size;
} mpls_te_datalist_show_params;

/* Formats into buffer, cut at size - 1 characters and always terminated;
 * a null buffer or a size of 0 is left alone. */
void mpls_te_format_path(char *buffer, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

void mpls_te_item_show_params_init(mpls_te_item_show_params *params, const char *path,
                                   mpls_te_printer printer, const bag_descriptor *descriptor,
                                   uint32_t record_size);
void mpls_te_datalist_show_params_init(mpls_te_datalist_show_params *params, const char *path,
                                       const char *filter, mpls_te_printer printer,
                                       const bag_descriptor *descriptor, uint32_t record_size,
                                       uint32_t chunk_size);

void mpls_te_generic_item_show(const mpls_te_item_show_params *params);

/* One item request filled by the initialiser (a missing item is reported)
 * and shown with mpls_te_generic_item_show. */
void mpls_te_show_item(const char *path, mpls_te_printer printer, const bag_descriptor *descriptor,
                       uint32_t record_size);
void mpls_te_generic_datalist_show(const mpls_te_datalist_show_params *params);

/* Prints the heading and the keys line of a list opened with orvo_list. */
void mpls_te_show_keys(const char *heading, const char *key_name, struct orvo_list *list, uint32_t count);

/* The key listing sequence: orvo_list on list_path, mpls_te_show_keys with
 * the heading, orvo_list_free. Both texts are formatted by the caller into
 * buffers of MPLS_TE_LIST_PATH_SIZE bytes. */
void mpls_te_show_key_listing(const char *list_path, const char *heading, const char *key_name);

/* An indent of blanks, then the formatted text cut to MPLS_TE_LINE_SIZE - 1
 * characters. */
void te_show_line(int indent, const char *format, ...) __attribute__((format(printf, 2, 3)));
void te_show_text(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* A label, then the value or NOT_SET. */
void te_show_opt_u64(int indent, const char *label, const uint64_t *value);
void te_show_opt_u8(int indent, const char *label, const uint8_t *value);
void te_show_opt_kbits(int indent, const char *label, const uint64_t *value);
void te_show_opt_time_ns(int indent, const char *label, const uint64_t *value);

#endif
