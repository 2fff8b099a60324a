/*
 * orvo.h - client of the Orvo system database.
 *
 * A bind opens one read snapshot of the store under a root path; every path
 * handed to the other calls is relative to that root. Every call returns a
 * status code, 0 on success (texts: velk_strerror); each declaration below
 * lists the codes it can return besides 0.
 *
 * The store file, its -wal and its -shm must be regular files (a link in
 * their place is refused, a link to their folder is not). Readers never
 * create anything; a writer creates a missing store only when asked to, and
 * only in a folder that exists. A store is stamped with an application id
 * and its format version; a database without the stamp is refused and left
 * untouched. Opening a store can fail with one of the causes from
 * ORVO_E_STORE_MISSING to ORVO_E_STORE_BUSY below, or STORE_OLDER, written
 * "open causes" in the lists that follow.
 *
 * Paths. A path is "/" followed by its elements joined by "/"; a key (an
 * element) may hold any text but NUL, "/" included. The store keeps, beside
 * each raw path, which of its "/" lie inside a key (joined) and which
 * separate elements; a raw path has one reading, the same for every item
 * and list that holds it. The readers take raw paths, the key as it is:
 *  - an item path is read as the stored items read it;
 *  - a list path (a key list's, or a data list's with the final "/" added
 *    when missing) has its inner "/" read as the items below it read them,
 *    and its final "/" must end an element: a list path whose final "/"
 *    lies inside a key names no list (NOT_FOUND);
 *  - keys and data-list names are whole elements, "Ethernet0/0/0/1";
 *  - a list whose last element holds "__list_u" sorts its keys as numbers.
 */
#ifndef ORVO_H
#define ORVO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The list types go by their struct tags: orvo_list and orvo_datalist are
 * also the names of the calls that open them, which C allows and C++'s
 * -Wshadow would report at every call's declaration. */
#if defined(__cplusplus) && defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#endif
typedef struct orvo_handle orvo_handle;
struct orvo_list;
struct orvo_datalist;

#define ORVO_ITEM_TYPE_BAG 7u

/* Codes the show programs tell apart. */
#define ORVO_OK 0u
#define ORVO_E_NOT_FOUND 0x40818600u          /* no such item or path */
#define ORVO_E_ITEM_NOT_FOUND 0x41f70a00u     /* item get: not found */
#define ORVO_E_DATALIST_NOT_FOUND 0x40818a00u /* data list: as not found */
#define ORVO_E_DATALIST_EMPTY 0x40828600u     /* data list: nothing to show */
#define ORVO_E_LIB_ABSENT 0x8081c200u         /* client library file unreadable (session guard) */

/* Codes of the platform's own. */
#define ORVO_E_STORE_OPEN 0x40819000u /* the store cannot be opened, for another cause */
#define ORVO_E_STORE_IO 0x40819100u   /* the store failed while reading or writing */
#define ORVO_E_INVALID 0x40819200u    /* an argument is missing or malformed */
#define ORVO_E_NO_MEMORY 0x40819300u  /* out of memory */
#define ORVO_E_NOT_BOUND 0x40819400u  /* no open session */
#define ORVO_E_END 0x40819500u        /* list: no further key or entry */

/* Why a store cannot be used (the open causes). */
#define ORVO_E_STORE_MISSING 0x40819600u /* no such store file (or no folder to create it in) */
#define ORVO_E_STORE_ACCESS 0x40819700u  /* permission denied on the store, its -wal or -shm */
#define ORVO_E_STORE_TYPE 0x40819800u    /* the store, -wal or -shm is no regular file */
#define ORVO_E_NOT_A_STORE 0x40819900u   /* not an Orvo store (no stamp), or damaged */
#define ORVO_E_STORE_NEWER 0x40819a00u   /* a store of a newer format */
#define ORVO_E_STORE_BUSY 0x40819b00u    /* another process holds the store locked */
#define ORVO_E_NO_SPACE 0x40819c00u      /* no space left on the device; nothing written */
#define ORVO_E_STORE_OLDER 0x40819d00u   /* a store of an older format: "orvoctl upgrade FILE" converts it */

/* A writer's refusal of its own: a path that reads as other elements than a
 * stored one (orvo_txn_conflict names both). */
#define ORVO_E_PATH_CONFLICT 0x40819e00u

/* Opens the read snapshot. Fails with INVALID (no handle), the open causes,
 * STORE_OPEN, STORE_IO or NO_MEMORY; *handle stays null then. */
uint32_t _orvo_bind(orvo_handle **handle, const char *root, uint32_t flags);
/* NOT_BOUND for a null handle. */
uint32_t _orvo_unbind(orvo_handle *handle);

/* The calls below on an open session or list fail with INVALID, NOT_BOUND,
 * NOT_FOUND (no such item, or an undeclared list without keys), STORE_IO,
 * NOT_A_STORE (damage met while reading) or NO_MEMORY; the next-calls end
 * with END. */

/* On 0, *data is a malloc'd buffer of *length bytes that the caller frees. */
uint32_t orvo_item_get(orvo_handle *handle, const char *path, uint32_t *item_type, void **data, uint32_t *length,
                       uint32_t flags);

/* Key lists: path ends in "/"; keys naming a subtree end in "/". */
uint32_t orvo_list(orvo_handle *handle, const char *path, const char *filter, uint32_t *count, struct orvo_list **list,
                   uint32_t flags);
uint32_t orvo_list_start(struct orvo_list *list);
uint32_t orvo_list_next(struct orvo_list *list, const char **key, uint32_t *unused1, uint32_t *unused2);
void orvo_list_free(struct orvo_list *list);

/* Data lists: the items directly below a path; names and data belong to the list. */
uint32_t orvo_datalist(orvo_handle *handle, const char *path, const char *filter, uint32_t *count,
                       struct orvo_datalist **datalist, uint32_t flags);
uint32_t orvo_chunk_datalist(orvo_handle *handle, const char *path, const char *filter, uint32_t chunk_size,
                             struct orvo_datalist **datalist, uint32_t flags);
uint32_t orvo_datalist_next(struct orvo_datalist *datalist, const char **name, uint32_t *item_type, const void **data,
                            uint32_t *length, uint32_t *unused);
uint32_t orvo_datalist_free(struct orvo_datalist *datalist);
#if defined(__cplusplus) && defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

/*
 * Writers and tools (orvoctl, te_control): absolute paths, one transaction.
 * The store file is ORVO_STORE, or the platform default. A failed change
 * leaves the transaction to be aborted: nothing of it is ever committed.
 */
typedef struct orvo_txn orvo_txn;

const char *orvo_store_file(void);
/* Keeps one read-only connection to the store open, idle, until the process
 * ends, so that readers find the WAL's shared index built instead of each
 * rebuilding it. It holds no snapshot: writers and checkpoints never wait
 * for it. A second call does nothing. Fails with the open causes,
 * NOT_A_STORE, STORE_IO or NO_MEMORY. */
uint32_t orvo_store_hold(void);
/* Starts the one write transaction, creating a missing store (mode 0640,
 * stamped) when the folder exists. Fails with INVALID, the open causes
 * (STORE_MISSING: no folder), NO_SPACE, STORE_OPEN, STORE_IO or NO_MEMORY. */
uint32_t orvo_txn_begin(orvo_txn **txn);
/* The same on a store that must exist already: STORE_MISSING when not. */
uint32_t orvo_txn_begin_existing(orvo_txn **txn);
/* The changes fail with INVALID (a path that is not absolute, an item path
 * ending in "/"), PATH_CONFLICT, NO_SPACE, STORE_BUSY, STORE_IO or
 * NO_MEMORY. Here every "/" of the path separates elements: a path whose
 * "/" the store holds as joined (inside a stored key) is PATH_CONFLICT. */
uint32_t orvo_txn_put(orvo_txn *txn, const char *path, uint32_t item_type, const void *data, uint32_t length);
uint32_t orvo_txn_declare_list(orvo_txn *txn, const char *path);
/* A path given as its elements, for keys that hold "/": the raw path is "/"
 * followed by the elements joined by "/" (a list path: with a final "/").
 * Errors as orvo_txn_put / orvo_txn_declare_list, plus INVALID for no
 * elements or an item whose last element is empty or ends in "/", and
 * PATH_CONFLICT when a "/" that the elements join is stored as a separator,
 * or one that they separate is stored as joined. */
uint32_t orvo_txn_put_elements(orvo_txn *txn, const char *const *elements, uint32_t count, uint32_t item_type,
                               const void *data, uint32_t length);
uint32_t orvo_txn_declare_list_elements(orvo_txn *txn, const char *const *elements, uint32_t count);
/* After PATH_CONFLICT: the text that names the refused path and the stored
 * one, each as its elements; empty before any. Valid until the next change. */
const char *orvo_txn_conflict(const orvo_txn *txn);
/* Removes an item, or with a final "/" a whole subtree, by raw path; *removed
 * counts the items. */
uint32_t orvo_txn_remove(orvo_txn *txn, const char *path, uint64_t *removed);
/* Commits and releases the transaction; on failure (NO_SPACE, STORE_BUSY,
 * STORE_IO) it is rolled back whole and released. Either way the WAL is
 * then emptied when no reader still needs it. */
uint32_t orvo_txn_commit(orvo_txn *txn);
/* Rolls back and releases; the WAL is emptied as after a commit. */
void orvo_txn_abort(orvo_txn *txn);

/* Walks every item (and every declared list) whose absolute path starts with prefix,
 * in path byte order, in one snapshot. Each path comes with the offsets of its
 * joined "/" (those inside a key), ascending; none (count 0) for most. A
 * nonzero callback result stops the walk and is returned. Fails as _orvo_bind
 * and the read calls do. */
typedef uint32_t (*orvo_item_visitor)(void *ctx, const char *path, const uint32_t *joined, uint32_t joined_count,
                                      uint32_t item_type, const void *data, uint32_t length);
typedef uint32_t (*orvo_list_visitor)(void *ctx, const char *path, const uint32_t *joined, uint32_t joined_count);
uint32_t orvo_scan(const char *prefix, orvo_item_visitor on_item, orvo_list_visitor on_list, void *ctx);

/* Converts the store file from an older format to this one: a new file
 * beside it, then a rename over it, keeping its owner and mode; a process
 * killed at any moment leaves the old store or the new one. Writers must be
 * stopped first. *upgraded tells whether it converted anything (0: already
 * current). Fails with INVALID, the open causes (STORE_BUSY: still in use),
 * NO_SPACE, STORE_IO or NO_MEMORY. */
uint32_t orvo_store_upgrade(const char *file, int *upgraded);

#ifdef __cplusplus
}
#endif

#endif
