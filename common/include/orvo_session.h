/*
 * orvo_session.h - the guarded datastore session shared by the show
 * programs: the client library file is tested for read permission before
 * the component is called, until it has once been found.
 */
#ifndef ORVO_SESSION_H
#define ORVO_SESSION_H

#include <stdint.h>

#include "orvo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Set once the client library file has been found readable; never cleared. */
extern int orvo_lib_present;

uint32_t orvo_bind(orvo_handle **handle, const char *root, uint32_t flags);
uint32_t orvo_unbind(orvo_handle *handle);

/* The process exit status of an entry point's result: a failure whose low
 * eight bits are zero exits with 1 instead of 0. */
int show_exit_status(uint32_t result);

#ifdef __cplusplus
}
#endif

#endif
