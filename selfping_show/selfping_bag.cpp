/*
 * selfping_bag.cpp - the descriptors of selfping_bag.h, derived from their named schema
 * texts at compile time. The checks below prove that each derived layout
 * matches the catalogue and that every record struct member sits where the
 * codec writes it.
 */
#include "selfping_bag.h"

#include "bag_derive.h"

namespace {
// Builds the descriptor of the self-ping statistics record from a schema text that names each
// value, checks it against the record struct during compilation, and lists it in a table for code
// that handles any bag.
constexpr const char *LIBRARY = "libmpls_te_selfping_bag_desc.dll";
}

using mpls_te_selfping_statistics_schema = bag_derive::bag<
    "$1={OperationsCount}D{ProbeSentCount}D{ProbeFailedCount}D{ProbeReceivedCount}D{ProbeMismatchedCount}D{AverageResponseTimeSeconds}H{UnderwayCount}D{SuccessCount}D{TimeoutsCount}D{TerminatedCount}D{ClearedSince}h;">;
// The second text is the schema with its braced names removed: five D, an H for
// AverageResponseTimeSeconds, four D, and an h for ClearedSince. Adding or retyping a value means
// changing both texts.
BAG_CHECK_CATALOGUE(mpls_te_selfping_statistics_schema, "$1=DDDDDHDDDDh;", 56, 0);
BAG_DESCRIPTOR(mpls_te_selfping_statistics, mpls_te_selfping_statistics_schema, LIBRARY, 2);
BAG_PIN_SIZE(mpls_te_selfping_statistics_rec, mpls_te_selfping_statistics_schema);
// Each member is pinned by itself because swapping two members of equal size would leave the
// struct size unchanged, and the size check alone would pass.
BAG_PIN(mpls_te_selfping_statistics_rec, mpls_te_selfping_statistics_schema, OperationsCount);
BAG_PIN(mpls_te_selfping_statistics_rec, mpls_te_selfping_statistics_schema, ProbeSentCount);
BAG_PIN(mpls_te_selfping_statistics_rec, mpls_te_selfping_statistics_schema, ProbeFailedCount);
BAG_PIN(mpls_te_selfping_statistics_rec, mpls_te_selfping_statistics_schema, ProbeReceivedCount);
BAG_PIN(mpls_te_selfping_statistics_rec, mpls_te_selfping_statistics_schema, ProbeMismatchedCount);
BAG_PIN(mpls_te_selfping_statistics_rec, mpls_te_selfping_statistics_schema, AverageResponseTimeSeconds);
BAG_PIN(mpls_te_selfping_statistics_rec, mpls_te_selfping_statistics_schema, UnderwayCount);
BAG_PIN(mpls_te_selfping_statistics_rec, mpls_te_selfping_statistics_schema, SuccessCount);
BAG_PIN(mpls_te_selfping_statistics_rec, mpls_te_selfping_statistics_schema, TimeoutsCount);
BAG_PIN(mpls_te_selfping_statistics_rec, mpls_te_selfping_statistics_schema, TerminatedCount);
BAG_PIN(mpls_te_selfping_statistics_rec, mpls_te_selfping_statistics_schema, ClearedSince);

const bag_descriptor *const selfping_bag_descriptors[] = {
    &mpls_te_selfping_statistics,
};
// Computed from the array, so it follows new entries; with the single descriptor it is 1.
const size_t selfping_bag_count = sizeof(selfping_bag_descriptors) / sizeof(selfping_bag_descriptors[0]);
