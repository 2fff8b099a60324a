/*
 * mpls_te_show_global.cpp - show command codes 1 to 3: MPLS global state,
 * the TE LSP timers and bandwidth measurement, each from one item.
 */
#include <cstdio>

#include "mpls_te_show.h"
#include "mpls_te_show_lines.h"
#include "mpls_te_show_util.h"
#include "te_bags.h"

namespace {

using global_rec = overlay_ocni_mpls_te_global_rec;
using lsp_timers_rec = overlay_ocni_mpls_te_te_lsp_timers_rec;
using bw_measurement_rec = overlay_ocni_mpls_te_bandwidth_measurement_rec;

constexpr char kGlobalPath[] =
    "network-instances/network-instance__list_S/default/mpls/global__bag_overlay_ocni_mpls_te_global";
constexpr char kLspTimersPath[] =
    "network-instances/network-instance__list_S/default/mpls/te-global-attributes/"
    "te-lsp-timers__bag_overlay_ocni_mpls_te_te_lsp_timers";
constexpr char kBwMeasurementPath[] =
    "network-instances/network-instance__list_S/default/mpls/te-global-attributes/"
    "bandwidth-measurement__bag_overlay_ocni_mpls_te_bandwidth_measurement";

const char *const kUpdateTriggerNames[] = {"ADJUSTED_MAX_RESERVABLE_PCT", "SR_TRAFFIC_PCT"};
const te_enum_names kUpdateTriggers = {kUpdateTriggerNames, 2, "UNSUPPORTED", "NOT_SET"};

const te_member_line<lsp_timers_rec> kLspTimerLines[] = {
    {4, "Install Delay: ", [](const lsp_timers_rec &r) { return te_number(r.State.InstallDelay); }},
    {4, "Cleanup Delay: ", [](const lsp_timers_rec &r) { return te_number(r.State.CleanupDelay); }},
    {4, "Reoptimization Timer: ", [](const lsp_timers_rec &r) { return te_number(r.State.ReoptimizeTimer); }},
};

const te_member_line<bw_measurement_rec> kBwMeasurementLines[] = {
    {4, "Measure SR Traffic: ",
     [](const bw_measurement_rec &r) { return te_flag(r.State.MeasureSrTraffic, "True", "False"); },
     te_layout::line, " (Not Implemented)"},
    {4, "Collection Interval: ", [](const bw_measurement_rec &r) { return te_number(r.State.CollectionInterval); }},
    {4, "Adjustment Interval: ", [](const bw_measurement_rec &r) { return te_number(r.State.AdjustmentInterval); }},
    {4, "Bandwidth Multiplier: ", [](const bw_measurement_rec &r) { return te_text(r.State.BandwidthMultiplier); }},
    {4, "Effective Adjustment Interval: ",
     [](const bw_measurement_rec &r) { return te_number(r.State.EffectiveAdjustmentInterval); }},
    {2, "[OCNI/mpls/te-global-attributes/bandwidth-measurement/update-trigger/state]\n", nullptr},
    {4, "Update Trigger: ",
     [](const bw_measurement_rec &r) { return te_enum(r.UpdateTrigger.State.UpdateTrigger, kUpdateTriggers); },
     te_layout::line, " "},
};

void show_item(const char *item_path, mpls_te_printer printer, const bag_descriptor &descriptor,
               uint32_t record_size)
{
    char path[MPLS_TE_PATH_SIZE];
    mpls_te_format_path(path, sizeof path, "%s", item_path);
    mpls_te_show_item(path, printer, &descriptor, record_size);
}

void print_header(const char *state_path)
{
    printf("\n");
    te_show_line(0, "OCNI MPLS PATH:\n");
    te_show_line(2, "%s", state_path);
}

}  // namespace

void mpls_te_show_global(void)
{
    show_item(kGlobalPath, mpls_te_print_global, overlay_ocni_mpls_te_global, sizeof(global_rec));
}

void mpls_te_show_lsp_timers(void)
{
    show_item(kLspTimersPath, mpls_te_print_lsp_timers, overlay_ocni_mpls_te_te_lsp_timers, sizeof(lsp_timers_rec));
}

void mpls_te_show_bw_measurement(void)
{
    show_item(kBwMeasurementPath, mpls_te_print_bw_measurement, overlay_ocni_mpls_te_bandwidth_measurement,
              sizeof(bw_measurement_rec));
}

void mpls_te_print_global(const void *record)
{
    if (record == nullptr)
        return;
    const auto &rec = *static_cast<const global_rec *>(record);
    print_header("[OCNI/mpls/global/state]\n");
    const te_value null_label = te_text(rec.State.NullLabel);
    te_show_member_line(4, "Null-label: ", &null_label);
}

void mpls_te_print_lsp_timers(const void *record)
{
    if (record == nullptr)
        return;
    print_header("[OCNI/mpls/te-global-attributes/te-lsp-timers/state]\n");
    te_show_member_lines(*static_cast<const lsp_timers_rec *>(record), kLspTimerLines);
}

void mpls_te_print_bw_measurement(const void *record)
{
    if (record == nullptr)
        return;
    const auto &rec = *static_cast<const bw_measurement_rec *>(record);
    print_header("[OCNI/mpls/te-global-attributes/bandwidth-measurement/state]\n");
    te_show_member_lines(rec, kBwMeasurementLines);

    /* One percentage line, the one that belongs to the trigger. */
    const int32_t *trigger = rec.UpdateTrigger.State.UpdateTrigger;
    if (trigger != nullptr && *trigger != 0) {
        const te_value pct = te_number(rec.UpdateTrigger.State.SrTrafficPct);
        te_show_member_line(4, "SR Traffic Pct: ", &pct);
    } else {
        const te_value pct = te_number(rec.UpdateTrigger.State.AdjustedMaxReservableBwPct);
        te_show_member_line(4, "Adjusted Max Res Bw Pct: ", &pct);
    }
}
