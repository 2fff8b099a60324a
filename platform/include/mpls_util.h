/*
 * mpls_util.h - the platform's small utilities: process registry, tagged
 * allocation, bounded strings and time texts.
 */
#ifndef MPLS_UTIL_H
#define MPLS_UTIL_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Room for a date text with its terminator. */
#define MPLS_DATE_TEXT_SIZE 26

/* The process registry's folder: MPLS_RUN_DIR, or the platform default. */
const char *mpls_run_dir(void);

/* Non-zero when MPLS_RUN_DIR/NAME.pid, a regular file that is no link,
 * names a live process whose comm is NAME; 0 for anything else (a missing,
 * unreadable, malformed or non-regular file, a FIFO included, answers at
 * once). The file holds the decimal pid and a final newline at most, in
 * fewer than 32 bytes: a longer one is malformed, whatever it holds. */
int mpls_lib_is_process_running(const char *name);

/* A zeroed block that free() releases, or null. */
void *calloc_named(size_t count, size_t size, const char *tag);

/* Copies at most bound - 1 characters and always terminates (bound > 0). */
char *safe_strncpy(char *destination, const char *source, size_t bound);
size_t strnlen_s(const char *text, size_t bound);

/* Date texts into a buffer of MPLS_DATE_TEXT_SIZE bytes; always terminated. */
void time_ns_to_date_and_time(uint64_t nanoseconds, char *buffer);
void time_to_date_and_time(time_t seconds, char *buffer);

/* Days, hours, minutes and seconds of a span; a static text valid until the next call. */
const char *sprint_dhms(uint32_t seconds);

const char *mpls_te_bool2truefalse_str(uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
