/*
 * mpls_te_show_interface.cpp - show command codes 5 and 9: the TE attributes
 * of one interface with its RSVP-TE subscription and protection, and the
 * RSVP-TE bandwidth reservations of one interface.
 */
#include "mpls_te_show.h"
#include "mpls_te_show_util.h"
#include "te_bags.h"

namespace {

using interface_rec = overlay_ocni_mpls_te_interface_rec;
using subscription_rec = overlay_ocni_mpls_te_subscription_rec;
using protection_rec = overlay_ocni_mpls_te_protection_rec;
using reservation_rec = overlay_ocni_mpls_te_bandwidth_reservation_rec;

constexpr uint32_t kReservationChunk = 100;
// The opening bracket is left unclosed on purpose. Each heading built on this prefix adds the key
// and the closing bracket itself, as in "[interface-id=ge0]/state]".
constexpr char kInterfacePrefix[] = "[OCNI/mpls/te-interface-attributes/interface";
constexpr char kRsvpInterfacePrefix[] = "[OCNI/mpls/signaling-protocols/rsvp-te/interface-attributes/interface";
constexpr char kInterfacesPath[] = MPLS_TE_INTERFACES;
// The pieces are joined at compile time, so tail has to be a string literal. The result is a
// format with one %s, which takes the interface id.
#define RSVP_INTERFACE_PATH(tail) MPLS_TE_RSVP_INTERFACES "%s/" tail
/* The JSON keys of the two parts of an interface. */
#define TE_INTERFACE "te-interface-attributes.interface"
#define RSVP_INTERFACE "signaling-protocols.rsvp-te.interface-attributes.interface"
// The key is placed between the first two texts to form the request path and between the next two
// to form the heading. This table is used with an empty key, so the path is the interface list
// itself.
constexpr te_key_listing kInterfaceKeys = {kInterfacesPath, "", "OCNI MPLS PATH: \n[OCNI/mpls/te-interface-attributes]",
                                           "", "interface-id"};
// Here the key is the interface id. For "ge0" the heading ends in
// "interface/ge0/bandwidth-reservations]", and the path gets the same id between its two halves.
constexpr te_key_listing kReservationKeys = {
    MPLS_TE_RSVP_INTERFACES, MPLS_TE_RESERVATIONS,
    "OCNI MPLS PATH: \n[OCNI/mpls/signaling-protocols/rsvp-te/interface-attributes/interface/",
    "/bandwidth-reservations]", "priority"};
constexpr char kReservationsKey[] = "bandwidth-reservations.bandwidth-reservation";

// The position in the array is the enumeration value: 0 is "delta" and 1 is "crossed". A name
// added here also needs the 2 in the table below raised.
const char *const kThresholdTypeNames[] = {"delta", "crossed"};
constexpr show::names kThresholdTypes = {kThresholdTypeNames, 2, "UNSUPPORTED", te_text::kNotSet};
const char *const kThresholdSpecificationNames[] = {"mirrored_up_down", "separate_up_down"};
constexpr show::names kThresholdSpecifications = {kThresholdSpecificationNames, 2, "UNSUPPORTED", te_text::kNotSet};

// M is defined anew for each record type and undefined after that record's tables, so a row cannot
// pick up a member of the wrong record.
#define M(path) SHOW_MEMBER(interface_rec, path)
// This row stands apart from the tables because it is printed by itself, between the interface id
// and the two text arrays.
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
/* The measurement lines: time stamps "(N), date" of nanoseconds or seconds,
 * rates in kbits/sec. */
constexpr show::row kMeasurementLines[] = {
    {"Last Sample Time: ", M(BandwidthMeasurement.State.LastSampleTime), show::form::time_ns},
    {"Last Sample Measured RSVP Utilization: ", M(BandwidthMeasurement.State.LastSampleMeasuredRsvpUtil),
     show::form::number, " kbits/sec"},
    {"Last Sample Measured SR Utilization: ", M(BandwidthMeasurement.State.LastSampleMeasuredSrUtil),
     show::form::number, " kbits/sec"},
    {"Last Calculated Time: ", M(BandwidthMeasurement.State.LastCalculatedTime), show::form::time_ns},
    {"Last Calculated SR Utilization: ", M(BandwidthMeasurement.State.LastCalculatedSrUtilisation), show::form::number,
     " kbits/sec"},
    {"Last Flooded Time: ", M(BandwidthMeasurement.State.LastFloodedTime), show::form::time_s},
};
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
    {"Available Bandwidth: ", M(State.AvailableBandwidth), show::form::number},
    {"Reserved Bandwidth: ", M(State.ReservedBandwidth), show::form::number},
    {"Active Reservations_count: ", M(State.ActiveReservationsCount), show::form::number},
    {"Highwater Mark_count: ", M(State.HighwaterMark), show::form::number},
};
#undef M

/* A count line, then the numbers, indented like the count line. */
void show_number_array(show::printer &p, std::string_view key, const char *label, const bag_u8_array &array)
{
    // The count comes from the record even when there is no storage, so a count above zero can be
    // followed by the not-set text.
    p.line("%s:: num: %u\n", label, array.count);
    // Returning here, before p.array(key) is reached, means that no JSON array is opened for
    // thresholds without storage.
    if (array.values == nullptr) {
        const show::printer::scope in = p.indent(2);
        p.line("val: %s\n", te_text::kNotSet);
        return;
    }
    const show::printer::scope values = p.array(key);
    // The longest index text, such as "val[2147483647]: ", takes 17 characters, so 32 bytes leave
    // ample room.
    char entry[32];
    for (uint32_t i = 0; i < array.count; ++i) {
        show::format_into(entry, sizeof entry, "val[%d]: ", static_cast<int>(i));
        // Array elements have no name of their own, hence the empty key. The index appears just in
        // the label, as "val[3]: " for the fourth threshold.
        p.print_uint({}, array.values[i], entry);
    }
}

// Runs as the callback of the item request in mpls_te_show_interface_attributes and writes four
// sections: state, interface reference, flooding and measurement. A record without an id is
// reported as a failure but still printed in full, because its other members may be set.
void mpls_te_print_interface(show::printer &p, const interface_rec &rec)
{
    const char *name = show::text_or(rec.State.InterfaceId, nullptr);
    if (name == nullptr)
        p.fail(show::stream::err, 0, te_text::kNoInterfaceName);
    // Two forms of the id are kept. The one that may be null goes to print_text along with its
    // not-set text, while this one is never null and can be given to %s in the headings.
    const char *shown = name != nullptr ? name : te_text::kNotSet;

    const show::printer::scope in = p.indent(4);
    p.line("%s[interface-id=%s]/state]\n", kInterfacePrefix, shown);
    {
        // Each section's rows stand two columns deeper than its heading. The braces end the scope,
        // and without them the next heading would be indented along with the rows.
        const show::printer::scope rows = p.indent(2);
        p.print_text(SHOW_KEY(interface_rec, State.InterfaceId), name, "Interface ID: ", te_text::kNotSet);
        p.print_row(kTeMetric, &rec, kTeStyle);
        te_show_text_array(p, SHOW_KEY(interface_rec, State.SrlgMembership), "SRLG Membership",
                           rec.State.SrlgMembership, te_text::kNotSet);
        te_show_text_array(p, SHOW_KEY(interface_rec, State.AdminGroup), "Admin Group", rec.State.AdminGroup,
                           te_text::kNotSet);
    }
    p.line("%s[interface-id=%s]/interface-ref/state]\n", kInterfacePrefix, shown);
    {
        const show::printer::scope rows = p.indent(2);
        te_show_rows(p, rec, kInterfaceRefLines);
    }
    p.line("%s[interface-id=%s]/igp-flooding-bandwidth/state]\n", kInterfacePrefix, shown);
    {
        const show::printer::scope rows = p.indent(2);
        te_show_rows(p, rec, kFloodingLines);
        show_number_array(p, SHOW_KEY(interface_rec, IgpFloodingBandwidth.State.UpThresholds), "UP Thresholds",
                          rec.IgpFloodingBandwidth.State.UpThresholds);
        show_number_array(p, SHOW_KEY(interface_rec, IgpFloodingBandwidth.State.DownThresholds), "DOWN Thresholds",
                          rec.IgpFloodingBandwidth.State.DownThresholds);
    }
    p.line("%s[interface-id=%s]/bandwidth-measurement/state]\n", kInterfacePrefix, shown);
    // The last section needs no braces, since this scope ends together with the function.
    const show::printer::scope rows = p.indent(2);
    te_show_rows(p, rec, kMeasurementLines);
}

// Writes rows alone. The caller has already printed the path heading before making the request, so
// the heading stands even when no record arrives.
void mpls_te_print_subscription(show::printer &p, const subscription_rec &rec)
{
    const show::printer::scope in = p.indent(4);
    te_show_rows(p, rec, kSubscriptionLines);
}

void mpls_te_print_protection(show::printer &p, const protection_rec &rec)
{
    const show::printer::scope in = p.indent(4);
    te_show_rows(p, rec, kProtectionLines);
}

/* One reservation but its key member. The priority is a number kept as
 * text: a number in JSON, like the priorities of a tunnel. */
void print_reservation(show::printer &p, const reservation_rec &rec)
{
    // Null is kept apart from the not-set text: the text line below gets the replacement, while
    // the JSON number gets the pointer as it is, so the words for a missing value are not passed
    // off as a number.
    const char *priority = show::text_or(rec.State.Priority, nullptr);
    p.out("\n");
    p.line("PRIORITY:[%s]\n", priority != nullptr ? priority : te_text::kNotSet);
    p.json_number_text(SHOW_KEY(reservation_rec, State.Priority), priority);
    const show::printer::scope in = p.indent(2);
    p.line("State Bag:\n");
    te_show_rows(p, rec, kReservationLines);
}

/* A reservation as an entry of the list, with its priority as its key. */
void mpls_te_print_bw_reservation(show::printer &p, const reservation_rec *rec)
{
    // A null record prints nothing at all, not even the empty line that separates reservations.
    if (rec == nullptr)
        return;
    // The priority is written twice: here as the key of the list entry, then by print_reservation
    // under its State.Priority member name. In the single-reservation case the caller writes the
    // key from its own argument.
    p.json_number_text("priority", show::text_or(rec->State.Priority, nullptr));
    print_reservation(p, *rec);
}

} // namespace

// Prints the keys of all interfaces, then the TE attributes of one, then its RSVP-TE subscription
// and protection. The three records are fetched by separate requests, and the outcome of one is
// not consulted before the next is made.
void mpls_te_show_interface_attributes(show::session &session, show::printer &p, const char *interface_id)
{
    // An empty id has to be stopped here as well as a null one: appended to kInterfacesPath it
    // would leave the path of the whole list instead of one interface.
    if (interface_id == nullptr || interface_id[0] == '\0') {
        p.fail(show::stream::err, 0, te_text::kNoInterfaceId);
        return;
    }
    p.out("\n");
    mpls_te_show_key_listing(session, p, kInterfaceKeys, "");

    // One buffer serves all three requests in turn, so each request has to be made before the next
    // path is formatted.
    char path[MPLS_TE_PATH_SIZE];
    // The second closing bracket matches the one opened in the prefix. For "ge0" this gives
    // "[OCNI/mpls/te-interface-attributes/interface[interface-id=ge0]]".
    te_show_path_heading(p, "%s[interface-id=%s]]", kInterfacePrefix, interface_id);
    show::format_into(path, sizeof path, "%s%s", kInterfacesPath, interface_id);
    {
        // This entry is closed by its block before the RSVP-TE entry is opened. Without the braces
        // the second would be nested inside the first.
        const show::printer::scope entry = p.entry(TE_INTERFACE);
        p.json_value("interface-id", interface_id);
        mpls_te_generic_item_show(session, p, "", path, mpls_te_print_interface);
    }

    // Stays open to the end of the function, so that subscription and protection land in the same
    // interface entry.
    const show::printer::scope entry = p.entry(RSVP_INTERFACE);
    p.json_value("interface-id", interface_id);
    te_show_path_heading(p, "%s[interface-id=%s]/subscription]", kRsvpInterfacePrefix, interface_id);
    // The BAG_LEAF text is part of the path that is requested but not of the heading printed
    // above, so the two strings differ and both need changing if the node moves.
    show::format_into(path, sizeof path, RSVP_INTERFACE_PATH("subscription" BAG_LEAF_overlay_ocni_mpls_te_subscription),
                      interface_id);
    mpls_te_generic_item_show(session, p, "subscription", path, mpls_te_print_subscription);

    te_show_path_heading(p, "%s[interface-id=%s]/protection]", kRsvpInterfacePrefix, interface_id);
    show::format_into(path, sizeof path, RSVP_INTERFACE_PATH("protection" BAG_LEAF_overlay_ocni_mpls_te_protection),
                      interface_id);
    mpls_te_generic_item_show(session, p, "protection", path, mpls_te_print_protection);
}

// A null priority asks for all reservations of the interface and any other pointer for a single
// one. An empty priority therefore still takes the single-item branch.
void mpls_te_show_bw_reservations(show::session &session, show::printer &p, const char *interface_id,
                                  const char *priority)
{
    if (interface_id == nullptr || interface_id[0] == '\0') {
        p.fail(show::stream::err, 0, te_text::kNoInterfaceId);
        return;
    }
    // Opened before the branch, so one reservation and the full list sit under the same interface
    // entry.
    const show::printer::scope entry = p.entry(RSVP_INTERFACE);
    p.json_value("interface-id", interface_id);
    char path[MPLS_TE_PATH_SIZE];
    if (priority != nullptr) {
        show::format_into(path, sizeof path, MPLS_TE_RSVP_INTERFACES "%s" MPLS_TE_RESERVATIONS "%s", interface_id,
                          priority);
        // The single case opens the list entry and writes its key itself, because
        // print_reservation leaves the key out. In the list case mpls_te_print_bw_reservation does
        // that for each record.
        const show::printer::scope reservation = p.entry(kReservationsKey);
        p.json_number_text("priority", priority);
        mpls_te_generic_item_show(session, p, "", path, print_reservation);
        return;
    }

    show::format_into(path, sizeof path, MPLS_TE_RSVP_INTERFACES "%s" MPLS_TE_RESERVATIONS, interface_id);
    p.out("\n");
    mpls_te_show_key_listing(session, p, kReservationKeys, interface_id);

    /* Ended by the empty line that opens the first reservation. */
    p.out("[OCNI-INTF-ATTR/%s/bandwidth-reservations/"
          "bandwidth-reservation__list_S" BAG_LEAF_overlay_ocni_mpls_te_bandwidth_reservation,
          interface_id);
    mpls_te_generic_datalist_show(session, p, kReservationsKey, path, kReservationChunk, mpls_te_print_bw_reservation);
}
