/*
 * velk.h - status texts: one constant text per status code of the platform,
 * and one for any code it does not know.
 */
#ifndef VELK_H
#define VELK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

const char *velk_strerror(uint32_t status);

#ifdef __cplusplus
}
#endif

#endif
