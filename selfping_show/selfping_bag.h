/*
 * selfping_bag.h - the self-ping statistics bag: its decoded record, all
 * direct values, and its descriptor, pinned in selfping_bag.cpp.
 */
#ifndef SELFPING_BAG_H
#define SELFPING_BAG_H

#include <stddef.h>
#include <stdint.h>

#include "bag_descriptor.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mpls_te_selfping_statistics_rec {
    uint32_t OperationsCount;
    uint32_t ProbeSentCount;
    uint32_t ProbeFailedCount;
    uint32_t ProbeReceivedCount;
    uint32_t ProbeMismatchedCount;
    uint64_t AverageResponseTimeSeconds;
    uint32_t UnderwayCount;
    uint32_t SuccessCount;
    uint32_t TimeoutsCount;
    uint32_t TerminatedCount;
    int64_t ClearedSince;
} mpls_te_selfping_statistics_rec;
extern const bag_descriptor mpls_te_selfping_statistics;

/* Every bag of this program, for the tools that handle any bag. */
extern const bag_descriptor *const selfping_bag_descriptors[];
extern const size_t selfping_bag_count;

#ifdef __cplusplus
}
#endif

#endif
