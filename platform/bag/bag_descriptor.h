/*
 * bag_descriptor.h - the constant description of one bag: its names, its
 * schema texts and the layout of its decoded record.
 *
 * Descriptors are read-only data handed by address to the bag codec. The
 * first type-table entry describes the bag's top-level record and counts the
 * entries that follow it; every further entry describes one schema
 * definition, by type number.
 */
#ifndef BAG_DESCRIPTOR_H
#define BAG_DESCRIPTOR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a secret member shows instead of its value, wherever a bag is shown. */
#define BAG_MASKED_TEXT "********"

typedef struct bag_type_entry {
    union {
        uint64_t type_number;        /* every entry but the first */
        uint64_t further_type_count; /* the first entry */
    };
    uint64_t type_size;             /* bytes; the first entry: the record size */
    const uint64_t *member_offsets; /* one per slot, schema order; null for the string type */
} bag_type_entry;

typedef bag_type_entry bag_type_table;

typedef struct bag_descriptor {
    uint64_t descriptor_format;
    const char *bag_name;
    uint32_t revision_major;
    uint32_t revision_minor;
    const char *library_name;
    const bag_type_entry *type_table;
    const char *named_schema;
    const char *bare_schema;
} bag_descriptor;

/* Array members of decoded records: a count, then the values pointer 8
 * bytes further on (null when the bag holds no value storage). */
typedef struct bag_str_array {
    uint32_t count;
    char **values;
} bag_str_array;

typedef struct bag_u8_array {
    uint32_t count;
    uint8_t *values;
} bag_u8_array;

#ifdef __cplusplus
}
#endif

#endif
