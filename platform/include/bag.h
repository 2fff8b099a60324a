/*
 * bag.h - the bag codec: raw items to decoded records and back.
 *
 * One schema-driven codec serves every bag: it reads the schema and layout
 * from the bag's descriptor. Raw items are untrusted input; damaged ones
 * give a nonzero status and leave nothing allocated behind the record.
 */
#ifndef BAG_H
#define BAG_H

#include <stdint.h>

#include "bag_descriptor.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BAG_E_TRUNCATED 0x40820100u      /* the item ends inside a value */
#define BAG_E_WRONG_BAG 0x40820200u      /* the item names another bag */
#define BAG_E_BAD_HEADER 0x40820300u     /* not a bag item, or an unknown format */
#define BAG_E_TRAILING 0x40820400u       /* bytes left after the last member */
#define BAG_E_BAD_VALUE 0x40820500u      /* a presence flag, length or count out of range */
#define BAG_E_NO_MEMORY 0x40820600u      /* allocation failed */
#define BAG_E_BAD_DESCRIPTOR 0x40820700u /* the descriptor's schema or layout is unusable */
#define BAG_E_INVALID 0x40820800u        /* a null argument */

uint32_t bag_decode(const void *raw, uint32_t length, void *record, const bag_descriptor *descriptor);
uint32_t bag_free_indirections(void *record, const bag_descriptor *descriptor);

/* Memory that bag_decode_into places a record's texts, boxes and arrays in,
 * reused from one decode to the next. Start from a zeroed one. */
typedef struct bag_arena {
    unsigned char *bytes;
    uint64_t size;
} bag_arena;

/* bag_decode with everything behind the record placed in the arena, which
 * grows to four times the item's length when it is smaller: nothing behind
 * the record is freed, and it stays valid until the next decode into the
 * same arena or the arena's release. Errors as bag_decode's; BAG_E_NO_MEMORY
 * also when the arena cannot grow. */
uint32_t bag_decode_into(const void *raw, uint32_t length, void *record, const bag_descriptor *descriptor,
                         bag_arena *arena);
/* Frees the arena's memory and zeroes it. */
void bag_arena_release(bag_arena *arena);

/* Encodes a decoded record; on 0, *raw is a malloc'd buffer that the caller frees. */
uint32_t bag_encode(const void *record, const bag_descriptor *descriptor, void **raw, uint32_t *length);

/* The name of the bag that a raw item holds; *name points into raw, not terminated. */
uint32_t bag_item_name(const void *raw, uint32_t length, const char **name, uint32_t *name_length);

#ifdef __cplusplus
}
#endif

#endif
