/*
 * test_te_fakes.h - faults injected into ocni_te_show from inside: the unit
 * tests link with the linker's --wrap for these calls, and each wrapper
 * passes through to the real call unless a test arms it.
 */
#ifndef TEST_TE_FAKES_H
#define TEST_TE_FAKES_H

#include <cstdint>
#include <string>

struct te_fakes {
    /* Allocation: fail from the n-th call on (0: never). */
    int calloc_named_fail_from = 0;
    int strdup_fail_from = 0;
    /* An item get that succeeds with these bytes under this item type. */
    bool item_get_armed = false;
    uint32_t item_type = 7;
    std::string item_bytes;
    /* The TE control process runs. */
    bool te_control_running = true;

    int calloc_named_calls = 0;
    int strdup_calls = 0;
    int item_get_calls = 0;
    int chunk_datalist_calls = 0;
    int bind_calls = 0;
};

/* Reset before each test. */
extern te_fakes fakes;

#endif
