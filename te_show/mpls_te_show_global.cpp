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

constexpr char kGlobalPath[] = SHOW_MPLS_PATH("global__bag_overlay_ocni_mpls_te_global");
constexpr char kLspTimersPath[] =
    SHOW_MPLS_PATH("te-global-attributes/te-lsp-timers__bag_overlay_ocni_mpls_te_te_lsp_timers");
constexpr char kBwMeasurementPath[] =
    SHOW_MPLS_PATH("te-global-attributes/bandwidth-measurement__bag_overlay_ocni_mpls_te_bandwidth_measurement");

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
constexpr show::names kUpdateTriggers = {kUpdateTriggerNames, 2, "UNSUPPORTED", te_text::kNotSet};

#define M(path) SHOW_MEMBER(bw_measurement_rec, path)
constexpr show::row kBwMeasurementLines[] = {
    {"Measure SR Traffic: ", M(State.MeasureSrTraffic), show::form::flag, " (Not Implemented)", &te_truth::kTitle},
    {"Collection Interval: ", M(State.CollectionInterval), show::form::number},
    {"Adjustment Interval: ", M(State.AdjustmentInterval), show::form::number},
    {"Bandwidth Multiplier: ", M(State.BandwidthMultiplier), show::form::text},
    {"Effective Adjustment Interval: ", M(State.EffectiveAdjustmentInterval), show::form::number},
};
constexpr show::row kUpdateTrigger = {"Update Trigger: ", M(UpdateTrigger.State.UpdateTrigger), show::form::enumeration,
                                      " ", &kUpdateTriggers};
/* One percentage line, the one that belongs to the trigger. */
constexpr show::row kSrTrafficPct = {"SR Traffic Pct: ", M(UpdateTrigger.State.SrTrafficPct), show::form::number};
constexpr show::row kAdjustedPct = {"Adjusted Max Res Bw Pct: ", M(UpdateTrigger.State.AdjustedMaxReservableBwPct),
                                    show::form::number};
#undef M

/* The path lines above a state block, whose rows are indented by 4. */
void print_header(show::printer &p, const char *state_path)
{
    p.out("\n");
    te_show_path_heading(p, "%s", state_path);
}

void mpls_te_print_global(show::printer &p, const global_rec &rec)
{
    print_header(p, "[OCNI/mpls/global/state]");
    const show::printer::scope in = p.indent(4);
    te_show_rows(p, rec, kGlobalLines);
}

void mpls_te_print_lsp_timers(show::printer &p, const lsp_timers_rec &rec)
{
    print_header(p, "[OCNI/mpls/te-global-attributes/te-lsp-timers/state]");
    const show::printer::scope in = p.indent(4);
    te_show_rows(p, rec, kLspTimerLines);
}

void mpls_te_print_bw_measurement(show::printer &p, const bw_measurement_rec &rec)
{
    print_header(p, "[OCNI/mpls/te-global-attributes/bandwidth-measurement/state]");
    const show::printer::scope in = p.indent(2);
    {
        const show::printer::scope rows = p.indent(2);
        te_show_rows(p, rec, kBwMeasurementLines);
    }
    p.line("[OCNI/mpls/te-global-attributes/bandwidth-measurement/update-trigger/state]\n");
    const show::printer::scope rows = p.indent(2);
    p.print_row(kUpdateTrigger, &rec, kTeStyle);
    const int32_t *trigger = rec.UpdateTrigger.State.UpdateTrigger;
    p.print_row(trigger != nullptr && *trigger != 0 ? kSrTrafficPct : kAdjustedPct, &rec, kTeStyle);
}

} // namespace

void mpls_te_show_global(show::session &session, show::printer &p)
{
    mpls_te_generic_item_show(session, p, "global", kGlobalPath, mpls_te_print_global);
}

void mpls_te_show_lsp_timers(show::session &session, show::printer &p)
{
    mpls_te_generic_item_show(session, p, "te-global-attributes.te-lsp-timers", kLspTimersPath,
                              mpls_te_print_lsp_timers);
}

void mpls_te_show_bw_measurement(show::session &session, show::printer &p)
{
    mpls_te_generic_item_show(session, p, "te-global-attributes.bandwidth-measurement", kBwMeasurementPath,
                              mpls_te_print_bw_measurement);
}
