/*
 * mpls_te_show_global.cpp - show command codes 1 to 3: MPLS global state,
 * the TE LSP timers and bandwidth measurement, each from one item.
 */
#include "mpls_te_show.h"
#include "mpls_te_show_util.h"
#include "te_bags.h"

namespace {

using global_rec = overlay_ocni_mpls_te_global_rec;
using lsp_timers_rec = overlay_ocni_mpls_te_te_lsp_timers_rec;
using bw_measurement_rec = overlay_ocni_mpls_te_bandwidth_measurement_rec;

constexpr char kGlobalPath[] = SHOW_MPLS_PATH("global" BAG_LEAF_overlay_ocni_mpls_te_global);
constexpr char kLspTimersPath[] =
    SHOW_MPLS_PATH("te-global-attributes/te-lsp-timers" BAG_LEAF_overlay_ocni_mpls_te_te_lsp_timers);
constexpr char kBwMeasurementPath[] =
    SHOW_MPLS_PATH("te-global-attributes/bandwidth-measurement" BAG_LEAF_overlay_ocni_mpls_te_bandwidth_measurement);

#define M(path) SHOW_MEMBER(global_rec, path)
constexpr show::row kGlobalLines[] = {
    {"Null-label: ", M(State.NullLabel), show::form::text},
};
#undef M

#define M(path) SHOW_MEMBER(lsp_timers_rec, path)
constexpr show::row kLspTimerLines[] = {
    {"Install Delay: ", M(State.InstallDelay), show::form::number},
    {"Cleanup Delay: ", M(State.CleanupDelay), show::form::number},
    {"Reoptimization Timer: ", M(State.ReoptimizeTimer), show::form::number},
};
#undef M

const char *const kUpdateTriggerNames[] = {"ADJUSTED_MAX_RESERVABLE_PCT", "SR_TRAFFIC_PCT"};
constexpr show::names kUpdateTriggers = {kUpdateTriggerNames, 2, "UNSUPPORTED", "NOT_SET"};
const char *const kTrueFalseNames[] = {"False", "True"};
constexpr show::names kTrueFalse = {kTrueFalseNames, 2, "True", "NOT_SET"};

#define M(path) SHOW_MEMBER(bw_measurement_rec, path)
constexpr show::row kBwMeasurementLines[] = {
    {"Measure SR Traffic: ", M(State.MeasureSrTraffic), show::form::flag, " (Not Implemented)", &kTrueFalse},
    {"Collection Interval: ", M(State.CollectionInterval), show::form::number},
    {"Adjustment Interval: ", M(State.AdjustmentInterval), show::form::number},
    {"Bandwidth Multiplier: ", M(State.BandwidthMultiplier), show::form::text},
    {"Effective Adjustment Interval: ", M(State.EffectiveAdjustmentInterval), show::form::number},
    {"[OCNI/mpls/te-global-attributes/bandwidth-measurement/update-trigger/state]\n",
     {},
     show::form::heading,
     "",
     nullptr,
     -1},
    {"Update Trigger: ", M(UpdateTrigger.State.UpdateTrigger), show::form::enumeration, " ", &kUpdateTriggers},
};
/* One percentage line, the one that belongs to the trigger. */
constexpr show::row kSrTrafficPct = {"SR Traffic Pct: ", M(UpdateTrigger.State.SrTrafficPct), show::form::number};
constexpr show::row kAdjustedPct = {"Adjusted Max Res Bw Pct: ", M(UpdateTrigger.State.AdjustedMaxReservableBwPct),
                                    show::form::number};
#undef M

/* The path lines above a state block; its rows are indented by 4. */
void print_header(const char *state_path)
{
    show::out("\n");
    show::line(0, "OCNI MPLS PATH:\n");
    show::line(2, "%s", state_path);
}

void mpls_te_print_global(const global_rec &rec)
{
    print_header("[OCNI/mpls/global/state]\n");
    const show::indent_scope in(4);
    te_show_rows(rec, kGlobalLines);
}

void mpls_te_print_lsp_timers(const lsp_timers_rec &rec)
{
    print_header("[OCNI/mpls/te-global-attributes/te-lsp-timers/state]\n");
    const show::indent_scope in(4);
    te_show_rows(rec, kLspTimerLines);
}

void mpls_te_print_bw_measurement(const bw_measurement_rec &rec)
{
    print_header("[OCNI/mpls/te-global-attributes/bandwidth-measurement/state]\n");
    const show::indent_scope in(4);
    te_show_rows(rec, kBwMeasurementLines);
    const int32_t *trigger = rec.UpdateTrigger.State.UpdateTrigger;
    show::print_row(trigger != nullptr && *trigger != 0 ? kSrTrafficPct : kAdjustedPct, &rec, kTeStyle);
}

} // namespace

void mpls_te_show_global(show::session &session)
{
    mpls_te_generic_item_show(session, kGlobalPath, mpls_te_print_global);
}

void mpls_te_show_lsp_timers(show::session &session)
{
    mpls_te_generic_item_show(session, kLspTimersPath, mpls_te_print_lsp_timers);
}

void mpls_te_show_bw_measurement(show::session &session)
{
    mpls_te_generic_item_show(session, kBwMeasurementPath, mpls_te_print_bw_measurement);
}
