/*
 * test_te_fakes.cpp - the --wrap wrappers of test_te_fakes.h.
 */
#include "test_te_fakes.h"

#include <cstdlib>
#include <cstring>

#include "mpls_util.h"
#include "orvo.h"
#include "orvo_session.h"

// Holds the switches and call counters that the linker-substituted wrappers below share with the
// tests. Nothing here resets it, so counts and armed faults carry over until a test assigns a
// fresh te_fakes. The counting wrappers raise their counter before they decide whether to fail,
// answer or pass through, so a refused call is counted too.
te_fakes fakes;

extern "C" {

// With --wrap the linker resolves a __real_ name to the original function, and C linkage keeps
// these names unmangled so that they match.
void *__real_calloc_named(size_t count, size_t size, const char *tag);
char *__real_strdup(const char *text);
uint32_t __real_orvo_item_get(orvo_handle *handle, const char *path, uint32_t *item_type, void **data, uint32_t *length,
                              uint32_t flags);
uint32_t __real_orvo_chunk_datalist(orvo_handle *handle, const char *path, const char *filter, uint32_t chunk_size,
                                    struct orvo_datalist **datalist, uint32_t flags);
uint32_t __real_orvo_bind(orvo_handle **handle, const char *root, uint32_t flags);

void *__wrap_calloc_named(size_t count, size_t size, const char *tag)
{
    ++fakes.calloc_named_calls;
    // Calls are numbered from 1: with 2 here the first call passes through, and the second and
    // later ones return null.
    if (fakes.calloc_named_fail_from != 0 && fakes.calloc_named_calls >= fakes.calloc_named_fail_from)
        return nullptr;
    return __real_calloc_named(count, size, tag);
}

char *__wrap_strdup(const char *text)
{
    ++fakes.strdup_calls;
    if (fakes.strdup_fail_from != 0 && fakes.strdup_calls >= fakes.strdup_fail_from)
        return nullptr;
    return __real_strdup(text);
}

uint32_t __wrap_orvo_item_get(orvo_handle *handle, const char *path, uint32_t *item_type, void **data, uint32_t *length,
                              uint32_t flags)
{
    ++fakes.item_get_calls;
    // The armed answer below uses neither handle nor path, so it also serves a session whose bind
    // was refused.
    if (!fakes.item_get_armed)
        return __real_orvo_item_get(handle, path, item_type, data, length, flags);
    *item_type = fakes.item_type;
    *length = static_cast<uint32_t>(fakes.item_bytes.size());
    *data = std::malloc(fakes.item_bytes.size() + 1);
    // The extra byte allocated above keeps the request above zero when item_bytes is empty. Each
    // call hands out a new block that the caller owns.
    std::memcpy(*data, fakes.item_bytes.data(), fakes.item_bytes.size());
    return 0;
}

uint32_t __wrap_orvo_chunk_datalist(orvo_handle *handle, const char *path, const char *filter, uint32_t chunk_size,
                                    struct orvo_datalist **datalist, uint32_t flags)
{
    ++fakes.chunk_datalist_calls;
    return __real_orvo_chunk_datalist(handle, path, filter, chunk_size, datalist, flags);
}

uint32_t __wrap_orvo_bind(orvo_handle **handle, const char *root, uint32_t flags)
{
    ++fakes.bind_calls;
    return __real_orvo_bind(handle, root, flags);
}

// Answers from te_control_running alone, whatever process name is asked for, and does not consult
// the real function.
int __wrap_mpls_lib_is_process_running(const char *)
{
    return fakes.te_control_running ? 1 : 0;
}

} // extern "C"
