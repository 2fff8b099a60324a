/*
 * orvo_session.c - the guarded bind and unbind: the client library file must
 * be readable before the datastore component is called. Once it has been
 * found, it is never tested again.
 */
#include "orvo_session.h"

#include <unistd.h>

int orvo_lib_present = 0;

static int orvo_lib_check(void)
{
    if (!orvo_lib_present && access(ORVO_CLIENT_LIBRARY, R_OK) == 0)
        orvo_lib_present = 1;
    return orvo_lib_present;
}

uint32_t orvo_bind(orvo_handle **handle, const char *root, uint32_t flags)
{
    if (!orvo_lib_check())
        return ORVO_E_LIB_ABSENT;
    return _orvo_bind(handle, root, flags);
}

uint32_t orvo_unbind(orvo_handle *handle)
{
    if (!orvo_lib_check())
        return ORVO_E_LIB_ABSENT;
    return _orvo_unbind(handle);
}

int show_exit_status(uint32_t result)
{
    if (result != 0 && (result & 0xffu) == 0)
        return 1;
    return (int)(result & 0xffu);
}
