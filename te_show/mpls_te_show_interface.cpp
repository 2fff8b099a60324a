/*
 * mpls_te_show_interface.cpp - show command codes 5 and 9: the TE attributes
 * of one interface with its RSVP-TE subscription and protection, and the
 * RSVP-TE bandwidth reservations of one interface.
 */
#include <cinttypes>
#include <cstdio>

#include "mpls_te_show.h"
#include "mpls_te_show_lines.h"
#include "mpls_te_show_util.h"
#include "mpls_util.h"
#include "te_bags.h"

namespace {

using interface_rec = overlay_ocni_mpls_te_interface_rec;
using subscription_rec = overlay_ocni_mpls_te_subscription_rec;
using protection_rec = overlay_ocni_mpls_te_protection_rec;
using reservation_rec = overlay_ocni_mpls_te_bandwidth_reservation_rec;

constexpr uint32_t kReservationChunk = 100;
constexpr char kInterfacePrefix[] = "[OCNI/mpls/te-interface-attributes/interface";
constexpr char kRsvpInterfacePrefix[] = "[OCNI/mpls/signaling-protocols/rsvp-te/interface-attributes/interface";

const char *const kThresholdTypeNames[] = {"delta", "crossed"};
const te_enum_names kThresholdTypes = {kThresholdTypeNames, 2, "UNSUPPORTED", "NOT_SET"};
const char *const kThresholdSpecificationNames[] = {"mirrored_up_down", "separate_up_down"};
const te_enum_names kThresholdSpecifications = {kThresholdSpecificationNames, 2, "UNSUPPORTED", "NOT_SET"};

const te_member_line<interface_rec> kFloodingLines[] = {
    {6, "Threshold Type: ",
     [](const interface_rec &r) { return te_enum(r.IgpFloodingBandwidth.State.ThresholdType, kThresholdTypes); }},
    {6, "Threshold Specification: ",
     [](const interface_rec &r) {
         return te_enum(r.IgpFloodingBandwidth.State.ThresholdSpecification, kThresholdSpecifications);
     }},
    {6, "Delta Percentage: ", [](const interface_rec &r) { return te_number(r.IgpFloodingBandwidth.State.DeltaPercentage); },
     te_layout::then},
};

/* Bandwidth measurement: time stamps in nanoseconds or seconds, rates in kbit/s. */
enum class measurement_form : uint8_t { time_ns, kbits, time_s };
struct measurement_line {
    const char *label;
    measurement_form form;
    const uint64_t *(*member)(const interface_rec &);
};
const measurement_line kMeasurementLines[] = {
    {"Last Sample Time:", measurement_form::time_ns,
     [](const interface_rec &r) -> const uint64_t * { return r.BandwidthMeasurement.State.LastSampleTime; }},
    {"Last Sample Measured RSVP Utilization:", measurement_form::kbits,
     [](const interface_rec &r) -> const uint64_t * { return r.BandwidthMeasurement.State.LastSampleMeasuredRsvpUtil; }},
    {"Last Sample Measured SR Utilization:", measurement_form::kbits,
     [](const interface_rec &r) -> const uint64_t * { return r.BandwidthMeasurement.State.LastSampleMeasuredSrUtil; }},
    {"Last Calculated Time:", measurement_form::time_ns,
     [](const interface_rec &r) -> const uint64_t * { return r.BandwidthMeasurement.State.LastCalculatedTime; }},
    {"Last Calculated SR Utilization:", measurement_form::kbits,
     [](const interface_rec &r) -> const uint64_t * { return r.BandwidthMeasurement.State.LastCalculatedSrUtilisation; }},
    {"Last Flooded Time:", measurement_form::time_s,
     [](const interface_rec &r) -> const uint64_t * { return r.BandwidthMeasurement.State.LastFloodedTime; }},
};

const te_member_line<reservation_rec> kReservationLines[] = {
    {2, "State Bag:\n", nullptr},
    {2, "Available Bandwidth: ", [](const reservation_rec &r) { return te_number(r.State.AvailableBandwidth); }},
    {2, "Reserved Bandwidth: ", [](const reservation_rec &r) { return te_number(r.State.ReservedBandwidth); }},
    {2, "Active Reservations_count: ",
     [](const reservation_rec &r) { return te_number(r.State.ActiveReservationsCount); }},
    {2, "Highwater Mark_count: ", [](const reservation_rec &r) { return te_number(r.State.HighwaterMark); }},
};

/* A time stamp in seconds, in the form of te_show_opt_time_ns. */
void show_opt_time_s(int indent, const char *label, const uint64_t *value)
{
    char date[MPLS_DATE_TEXT_SIZE] = {};
    te_show_line(indent, "%s", label);
    if (value != nullptr) {
        time_to_date_and_time(static_cast<time_t>(*value), date);
        te_show_line(0, " (%" PRIu64 "), %s\n", *value, date);
    } else {
        te_show_line(0, " %s\n", "NOT_SET");
    }
}

void show_measurement(const measurement_line &line, const interface_rec &rec)
{
    const uint64_t *value = line.member(rec);
    switch (line.form) {
    case measurement_form::time_ns:
        te_show_opt_time_ns(6, line.label, value);
        break;
    case measurement_form::kbits:
        te_show_opt_kbits(6, line.label, value);
        break;
    case measurement_form::time_s:
        show_opt_time_s(6, line.label, value);
        break;
    }
}

/* Texts: NOT_SET once when the array has no value storage. */
void show_text_array(const bag_str_array &array)
{
    if (array.values == nullptr)
        te_show_line(8, "val: %s\n", "NOT_SET");
    else
        te_show_text_array_values(8, array);
}

/* Numbers are indented like their count line. */
void show_number_array(const bag_u8_array &array)
{
    if (array.values == nullptr) {
        te_show_line(8, "val: %s\n", "NOT_SET");
        return;
    }
    for (uint32_t i = 0; i < array.count; ++i)
        te_show_line(6, "val[%d]: %u\n", static_cast<int>(i), array.values[i]);
}

}  // namespace

void mpls_te_show_interface_attributes(const char *interface_id)
{
    if (interface_id == nullptr || interface_id[0] == '\0') {
        fprintf(stderr, "Interface ID not provided");
        return;
    }
    printf("\n");

    char list_path[MPLS_TE_LIST_PATH_SIZE] = {};
    mpls_te_format_path(list_path, sizeof list_path, "%s",
                        "network-instances/network-instance__list_S/default/mpls/te-interface-attributes/"
                        "interface__list_S__bag_overlay_ocni_mpls_te_interface/");
    char heading[MPLS_TE_LIST_PATH_SIZE] = {};
    mpls_te_format_path(heading, sizeof heading, "%s", "OCNI MPLS PATH: \n[OCNI/mpls/te-interface-attributes]");
    mpls_te_show_key_listing(list_path, heading, "interface-id");

    char path[MPLS_TE_PATH_SIZE];
    te_show_line(0, "OCNI MPLS PATH:\n");
    te_show_line(2, "%s[interface-id=%s]]\n", kInterfacePrefix, interface_id);
    mpls_te_format_path(path, sizeof path,
                        "network-instances/network-instance__list_S/default/mpls/te-interface-attributes/"
                        "interface__list_S__bag_overlay_ocni_mpls_te_interface/%s",
                        interface_id);
    mpls_te_show_item(path, mpls_te_print_interface, &overlay_ocni_mpls_te_interface, sizeof(interface_rec));

    te_show_line(0, "OCNI MPLS PATH:\n");
    te_show_line(2, "%s[interface-id=%s]/subscription]\n", kRsvpInterfacePrefix, interface_id);
    mpls_te_format_path(path, sizeof path,
                        "network-instances/network-instance__list_S/default/mpls/signaling-protocols/rsvp-te/"
                        "interface-attributes/interface__list_S/%s/subscription__bag_overlay_ocni_mpls_te_subscription",
                        interface_id);
    mpls_te_show_item(path, mpls_te_print_subscription, &overlay_ocni_mpls_te_subscription, sizeof(subscription_rec));

    te_show_line(0, "OCNI MPLS PATH:\n");
    te_show_line(2, "%s[interface-id=%s]/protection]\n", kRsvpInterfacePrefix, interface_id);
    mpls_te_format_path(path, sizeof path,
                        "network-instances/network-instance__list_S/default/mpls/signaling-protocols/rsvp-te/"
                        "interface-attributes/interface__list_S/%s/protection__bag_overlay_ocni_mpls_te_protection",
                        interface_id);
    mpls_te_show_item(path, mpls_te_print_protection, &overlay_ocni_mpls_te_protection, sizeof(protection_rec));
}

void mpls_te_print_interface(const void *record)
{
    if (record == nullptr)
        return;
    const auto &rec = *static_cast<const interface_rec *>(record);

    const te_value name = te_text(rec.State.InterfaceId);
    if (!name.has_value)
        fprintf(stderr, "Interface state bag without interface name set");

    te_show_line(4, "%s[interface-id=%s]/state]\n", kInterfacePrefix, name.str());
    te_show_member_line(6, "Interface ID: ", &name);
    const te_value metric = te_number(rec.State.TeMetric);
    te_show_member_line(6, "TE Metric: ", &metric, te_layout::then);
    te_show_line(6, "SRLG Membership:: num: %u\n", rec.State.SrlgMembership.count);
    show_text_array(rec.State.SrlgMembership);
    te_show_line(6, "Admin Group:: num: %u\n", rec.State.AdminGroup.count);
    show_text_array(rec.State.AdminGroup);

    te_show_line(4, "%s[interface-id=%s]/interface-ref/state]\n", kInterfacePrefix, name.str());
    const te_value ref_interface = te_text_nonempty(rec.InterfaceRef.State.Interface);
    te_show_member_line(6, "Interface: ", &ref_interface);
    const te_value subinterface = te_number(rec.InterfaceRef.State.Subinterface);
    te_show_member_line(6, "Subinterface: ", &subinterface);

    te_show_line(4, "%s[interface-id=%s]/igp-flooding-bandwidth/state]\n", kInterfacePrefix, name.str());
    te_show_member_lines(rec, kFloodingLines);
    te_show_line(6, "UP Thresholds:: num: %u\n", rec.IgpFloodingBandwidth.State.UpThresholds.count);
    show_number_array(rec.IgpFloodingBandwidth.State.UpThresholds);
    te_show_line(6, "DOWN Thresholds:: num: %u\n", rec.IgpFloodingBandwidth.State.DownThresholds.count);
    show_number_array(rec.IgpFloodingBandwidth.State.DownThresholds);

    te_show_line(4, "%s[interface-id=%s]/bandwidth-measurement/state]\n", kInterfacePrefix, name.str());
    for (const measurement_line &line : kMeasurementLines)
        show_measurement(line, rec);
}

void mpls_te_print_subscription(const void *record)
{
    if (record == nullptr)
        return;
    const te_value bandwidth =
        te_number(static_cast<const subscription_rec *>(record)->State.AdjustedAbsoluteSubscriptionBw);
    te_show_member_line(4, "Adjusted Absolute Subscription BW: ", &bandwidth, te_layout::then, " kbps");
}

void mpls_te_print_protection(const void *record)
{
    if (record == nullptr)
        return;
    const te_value style = te_text(static_cast<const protection_rec *>(record)->State.LinkProtectionStyleRequested);
    te_show_member_line(4, "Link Protection Style Requested: ", &style);
}

void mpls_te_show_bw_reservations(const char *interface_id, const char *priority)
{
    if (interface_id == nullptr || interface_id[0] == '\0') {
        fprintf(stderr, "Interface ID not provided");
        return;
    }
    if (priority != nullptr) {
        char path[MPLS_TE_PATH_SIZE];
        mpls_te_format_path(path, sizeof path,
                            "network-instances/network-instance__list_S/default/mpls/signaling-protocols/rsvp-te/"
                            "interface-attributes/interface__list_S/%s/bandwidth-reservations/"
                            "bandwidth-reservation__list_S__bag_overlay_ocni_mpls_te_bandwidth_reservation/%s",
                            interface_id, priority);
        mpls_te_show_item(path, mpls_te_print_bw_reservation, &overlay_ocni_mpls_te_bandwidth_reservation,
                  sizeof(reservation_rec));
        return;
    }

    char path[MPLS_TE_PATH_SIZE];
    mpls_te_format_path(path, sizeof path,
                        "network-instances/network-instance__list_S/default/mpls/signaling-protocols/rsvp-te/"
                        "interface-attributes/interface__list_S/%s/bandwidth-reservations/"
                        "bandwidth-reservation__list_S__bag_overlay_ocni_mpls_te_bandwidth_reservation/",
                        interface_id);
    mpls_te_datalist_show_params reservations;
    mpls_te_datalist_show_params_init(&reservations, path, "", mpls_te_print_bw_reservation,
                                      &overlay_ocni_mpls_te_bandwidth_reservation, sizeof(reservation_rec),
                                      kReservationChunk);
    printf("\n");

    char list_path[MPLS_TE_LIST_PATH_SIZE] = {};
    mpls_te_format_path(list_path, sizeof list_path,
                        "network-instances/network-instance__list_S/default/mpls/signaling-protocols/rsvp-te/"
                        "interface-attributes/interface__list_S/%s/bandwidth-reservations/"
                        "bandwidth-reservation__list_S__bag_overlay_ocni_mpls_te_bandwidth_reservation/",
                        interface_id);
    char heading[MPLS_TE_LIST_PATH_SIZE] = {};
    mpls_te_format_path(heading, sizeof heading,
                        "OCNI MPLS PATH: \n[OCNI/mpls/signaling-protocols/rsvp-te/interface-attributes/interface/%s/"
                        "bandwidth-reservations]",
                        interface_id);
    mpls_te_show_key_listing(list_path, heading, "priority");

    /* Ended by the empty line that opens the first reservation. */
    printf("[OCNI-INTF-ATTR/%s/bandwidth-reservations/"
           "bandwidth-reservation__list_S__bag_overlay_ocni_mpls_te_bandwidth_reservation",
           interface_id);
    mpls_te_generic_datalist_show(&reservations);
}

void mpls_te_print_bw_reservation(const void *record)
{
    if (record == nullptr)
        return;
    const auto &rec = *static_cast<const reservation_rec *>(record);
    printf("\n");
    te_show_line(0, "PRIORITY:[%s]\n", te_text(rec.State.Priority).str());
    te_show_member_lines(rec, kReservationLines);
}
