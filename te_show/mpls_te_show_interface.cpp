/*
 * mpls_te_show_interface.cpp - show command codes 5 and 9: the TE attributes
 * of one interface with its RSVP-TE subscription and protection, and the
 * RSVP-TE bandwidth reservations of one interface.
 */
#include <algorithm>

#include "mpls_te_show.h"
#include "mpls_te_show_util.h"
#include "te_bags.h"

namespace {

using interface_rec = overlay_ocni_mpls_te_interface_rec;
using subscription_rec = overlay_ocni_mpls_te_subscription_rec;
using protection_rec = overlay_ocni_mpls_te_protection_rec;
using reservation_rec = overlay_ocni_mpls_te_bandwidth_reservation_rec;

constexpr uint32_t kReservationChunk = 100;
constexpr char kInterfacePrefix[] = "[OCNI/mpls/te-interface-attributes/interface";
constexpr char kRsvpInterfacePrefix[] = "[OCNI/mpls/signaling-protocols/rsvp-te/interface-attributes/interface";
constexpr char kInterfacesPath[] = MPLS_TE_INTERFACES;
#define RSVP_INTERFACE_PATH(tail) MPLS_TE_RSVP_INTERFACES "%s/" tail
constexpr te_key_listing kInterfaceKeys = {kInterfacesPath, "", "OCNI MPLS PATH: \n[OCNI/mpls/te-interface-attributes]",
                                           "", "interface-id"};
constexpr te_key_listing kReservationKeys = {
    MPLS_TE_RSVP_INTERFACES, MPLS_TE_RESERVATIONS,
    "OCNI MPLS PATH: \n[OCNI/mpls/signaling-protocols/rsvp-te/interface-attributes/interface/",
    "/bandwidth-reservations]", "priority"};

const char *const kThresholdTypeNames[] = {"delta", "crossed"};
constexpr show::names kThresholdTypes = {kThresholdTypeNames, 2, "UNSUPPORTED", "NOT_SET"};
const char *const kThresholdSpecificationNames[] = {"mirrored_up_down", "separate_up_down"};
constexpr show::names kThresholdSpecifications = {kThresholdSpecificationNames, 2, "UNSUPPORTED", "NOT_SET"};

#define M(path) SHOW_MEMBER(interface_rec, path)
constexpr show::row kTeMetric = {"TE Metric: ", M(State.TeMetric), show::form::number};
constexpr show::row kInterfaceRefLines[] = {
    {"Interface: ", M(InterfaceRef.State.Interface), show::form::nonempty_text},
    {"Subinterface: ", M(InterfaceRef.State.Subinterface), show::form::number},
};
constexpr show::row kFloodingLines[] = {
    {"Threshold Type: ", M(IgpFloodingBandwidth.State.ThresholdType), show::form::enumeration, "", &kThresholdTypes},
    {"Threshold Specification: ", M(IgpFloodingBandwidth.State.ThresholdSpecification), show::form::enumeration, "",
     &kThresholdSpecifications},
    {"Delta Percentage: ", M(IgpFloodingBandwidth.State.DeltaPercentage), show::form::number},
};
/* A time stamp: "(N), date" of nanoseconds, or NOT_SET. */
void te_show_opt_time_ns(const interface_rec &rec, const show::row &stamp)
{
    show::print_row(stamp, &rec, kTeStyle);
}

/* A time stamp in seconds, in the form of te_show_opt_time_ns. */
void te_show_opt_time_s(const interface_rec &rec, const show::row &stamp)
{
    show::print_row(stamp, &rec, kTeStyle);
}

/* A rate: the number and " kbits/sec", or NOT_SET. */
void te_show_opt_kbits(const interface_rec &rec, const show::row &rate)
{
    show::print_row(rate, &rec, kTeStyle);
}

/* The measurement lines in the order they are shown, each with the
 * function of its kind. */
struct measurement_line {
    show::row row;
    void (*print)(const interface_rec &rec, const show::row &line);
};
constexpr measurement_line kMeasurementLines[] = {
    {{"Last Sample Time: ", M(BandwidthMeasurement.State.LastSampleTime), show::form::time_ns}, te_show_opt_time_ns},
    {{"Last Sample Measured RSVP Utilization: ", M(BandwidthMeasurement.State.LastSampleMeasuredRsvpUtil),
      show::form::number, " kbits/sec"},
     te_show_opt_kbits},
    {{"Last Sample Measured SR Utilization: ", M(BandwidthMeasurement.State.LastSampleMeasuredSrUtil),
      show::form::number, " kbits/sec"},
     te_show_opt_kbits},
    {{"Last Calculated Time: ", M(BandwidthMeasurement.State.LastCalculatedTime), show::form::time_ns},
     te_show_opt_time_ns},
    {{"Last Calculated SR Utilization: ", M(BandwidthMeasurement.State.LastCalculatedSrUtilisation), show::form::number,
      " kbits/sec"},
     te_show_opt_kbits},
    {{"Last Flooded Time: ", M(BandwidthMeasurement.State.LastFloodedTime), show::form::time_s}, te_show_opt_time_s},
};
static_assert(std::ranges::all_of(kMeasurementLines, [](const measurement_line &m) {
    return m.row.member.slot == show::slot::p_u64 &&
           (m.print == te_show_opt_kbits) == (m.row.form == show::form::number);
}));
#undef M

#define M(path) SHOW_MEMBER(subscription_rec, path)
constexpr show::row kSubscriptionLines[] = {
    {"Adjusted Absolute Subscription BW: ", M(State.AdjustedAbsoluteSubscriptionBw), show::form::number, " kbps"},
};
#undef M

#define M(path) SHOW_MEMBER(protection_rec, path)
constexpr show::row kProtectionLines[] = {
    {"Link Protection Style Requested: ", M(State.LinkProtectionStyleRequested), show::form::text},
};
#undef M

#define M(path) SHOW_MEMBER(reservation_rec, path)
constexpr show::row kReservationLines[] = {
    {"State Bag:\n"},
    {"Available Bandwidth: ", M(State.AvailableBandwidth), show::form::number},
    {"Reserved Bandwidth: ", M(State.ReservedBandwidth), show::form::number},
    {"Active Reservations_count: ", M(State.ActiveReservationsCount), show::form::number},
    {"Highwater Mark_count: ", M(State.HighwaterMark), show::form::number},
};
#undef M

/* A count line, then the numbers, indented like the count line. */
void show_number_array(const char *label, const bag_u8_array &array)
{
    show::line(6, "%s:: num: %u\n", label, array.count);
    if (array.values == nullptr) {
        show::line(8, "val: %s\n", "NOT_SET");
        return;
    }
    for (uint32_t i = 0; i < array.count; ++i)
        show::line(6, "val[%d]: %u\n", static_cast<int>(i), array.values[i]);
}

void mpls_te_print_interface(const interface_rec &rec)
{
    const char *name = show::text_or(rec.State.InterfaceId, nullptr);
    if (name == nullptr)
        show::err(te_text::kNoInterfaceName);
    const char *shown = name != nullptr ? name : "NOT_SET";

    const show::indent_scope in(6);
    show::line(4, "%s[interface-id=%s]/state]\n", kInterfacePrefix, shown);
    show::line(6, "Interface ID: %s\n", shown);
    show::print_row(kTeMetric, &rec, kTeStyle);
    te_show_text_array(6, "SRLG Membership", rec.State.SrlgMembership, "NOT_SET");
    te_show_text_array(6, "Admin Group", rec.State.AdminGroup, "NOT_SET");

    show::line(4, "%s[interface-id=%s]/interface-ref/state]\n", kInterfacePrefix, shown);
    te_show_rows(rec, kInterfaceRefLines);

    show::line(4, "%s[interface-id=%s]/igp-flooding-bandwidth/state]\n", kInterfacePrefix, shown);
    te_show_rows(rec, kFloodingLines);
    show_number_array("UP Thresholds", rec.IgpFloodingBandwidth.State.UpThresholds);
    show_number_array("DOWN Thresholds", rec.IgpFloodingBandwidth.State.DownThresholds);

    show::line(4, "%s[interface-id=%s]/bandwidth-measurement/state]\n", kInterfacePrefix, shown);
    for (const measurement_line &measurement : kMeasurementLines)
        measurement.print(rec, measurement.row);
}

void mpls_te_print_subscription(const subscription_rec &rec)
{
    const show::indent_scope in(4);
    te_show_rows(rec, kSubscriptionLines);
}

void mpls_te_print_protection(const protection_rec &rec)
{
    const show::indent_scope in(4);
    te_show_rows(rec, kProtectionLines);
}

void mpls_te_print_bw_reservation(const reservation_rec *rec)
{
    if (rec == nullptr)
        return;
    show::out("\n");
    show::line(0, "PRIORITY:[%s]\n", show::text_or(rec->State.Priority, "NOT_SET"));
    const show::indent_scope in(2);
    te_show_rows(*rec, kReservationLines);
}

} // namespace

void mpls_te_show_interface_attributes(show::session &session, const char *interface_id)
{
    if (interface_id == nullptr || interface_id[0] == '\0') {
        show::err(te_text::kNoInterfaceId);
        return;
    }
    show::out("\n");
    mpls_te_show_key_listing(session, kInterfaceKeys, "");

    char path[MPLS_TE_PATH_SIZE];
    show::line(0, "OCNI MPLS PATH:\n");
    show::line(2, "%s[interface-id=%s]]\n", kInterfacePrefix, interface_id);
    show::format_into(path, sizeof path, "%s%s", kInterfacesPath, interface_id);
    mpls_te_generic_item_show(session, path, mpls_te_print_interface);

    show::line(0, "OCNI MPLS PATH:\n");
    show::line(2, "%s[interface-id=%s]/subscription]\n", kRsvpInterfacePrefix, interface_id);
    show::format_into(path, sizeof path, RSVP_INTERFACE_PATH("subscription__bag_overlay_ocni_mpls_te_subscription"),
                      interface_id);
    mpls_te_generic_item_show(session, path, mpls_te_print_subscription);

    show::line(0, "OCNI MPLS PATH:\n");
    show::line(2, "%s[interface-id=%s]/protection]\n", kRsvpInterfacePrefix, interface_id);
    show::format_into(path, sizeof path, RSVP_INTERFACE_PATH("protection__bag_overlay_ocni_mpls_te_protection"),
                      interface_id);
    mpls_te_generic_item_show(session, path, mpls_te_print_protection);
}

void mpls_te_show_bw_reservations(show::session &session, const char *interface_id, const char *priority)
{
    if (interface_id == nullptr || interface_id[0] == '\0') {
        show::err(te_text::kNoInterfaceId);
        return;
    }
    char path[MPLS_TE_PATH_SIZE];
    if (priority != nullptr) {
        show::format_into(path, sizeof path, MPLS_TE_RSVP_INTERFACES "%s" MPLS_TE_RESERVATIONS "%s", interface_id,
                          priority);
        mpls_te_generic_item_show<reservation_rec>(
            session, path, [](const reservation_rec &rec) { mpls_te_print_bw_reservation(&rec); });
        return;
    }

    show::format_into(path, sizeof path, MPLS_TE_RSVP_INTERFACES "%s" MPLS_TE_RESERVATIONS, interface_id);
    show::out("\n");
    mpls_te_show_key_listing(session, kReservationKeys, interface_id);

    /* Ended by the empty line that opens the first reservation. */
    show::out("[OCNI-INTF-ATTR/%s/bandwidth-reservations/"
              "bandwidth-reservation__list_S__bag_overlay_ocni_mpls_te_bandwidth_reservation",
              interface_id);
    mpls_te_generic_datalist_show(session, path, kReservationChunk, mpls_te_print_bw_reservation);
}
