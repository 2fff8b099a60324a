/*
 * rsvp_record_view.cpp - how each RSVP bag is printed: its container and its
 * member rows, one row a line.
 */
#include "rsvp_bags.h"
#include "rsvp_show.h"

namespace {

using global_rec = overlay_ocni_mpls_rsvp_global_rec;
using interface_rec = overlay_ocni_mpls_rsvp_interface_rec;
using neighbor_rec = overlay_ocni_mpls_rsvp_neighbor_rec;
using state_rec = overlay_ocni_mpls_rsvp_state_rec;
using record_route_rec = overlay_ocni_mpls_rsvp_record_route_object_rec;
using explicit_route_rec = overlay_ocni_mpls_rsvp_explicit_route_object_rec;

// Passed to every print_rows call below, so all the record kinds share one text for NO_VALUE.
// kTrueFalse repeats that text for flags, so the two have to be changed together.
constexpr show::row_style kStyle = {"NO_VALUE", false};
// The order matters: element 0 is FALSE and element 1 is TRUE, matching the values of a C truth
// value.
const char *const kTrueFalseTexts[] = {"FALSE", "TRUE"};
// The 2 is the number of texts in kTrueFalseTexts and is written by hand, so it has to follow any
// change to that array.
constexpr show::names kTrueFalse = {kTrueFalseTexts, 2, "TRUE", "NO_VALUE"};

/* The message and error counters that the global state and an interface
 * share by name, each at offsets of its own record. */
template <typename Counters>
constexpr show::row kCounterLines[] = {
#define M(path) SHOW_MEMBER(Counters, path)
    {"counters->in_path_messages: ", M(InPathMessages), show::form::number},
    {"counters->in_path_error_messages: ", M(InPathErrorMessages), show::form::number},
    {"counters->in_path_tear_messages: ", M(InPathTearMessages), show::form::number},
    {"counters->in_reservation_messages: ", M(InReservationMessages), show::form::number},
    {"counters->in_reservation_error_messages: ", M(InReservationErrorMessages), show::form::number},
    {"counters->in_reservation_tear_messages: ", M(InReservationTearMessages), show::form::number},
    {"counters->in_hello_messages: ", M(InHelloMessages), show::form::number},
    {"counters->in_srefresh_messages: ", M(InSrefreshMessages), show::form::number},
    {"counters->in_ack_messages: ", M(InAckMessages), show::form::number},
    {"counters->out_path_messages: ", M(OutPathMessages), show::form::number},
    {"counters->out_path_error_messages: ", M(OutPathErrorMessages), show::form::number},
    {"counters->out_path_tear_messages: ", M(OutPathTearMessages), show::form::number},
    {"counters->out_reservation_messages: ", M(OutReservationMessages), show::form::number},
    {"counters->out_reservation_error_messages: ", M(OutReservationErrorMessages), show::form::number},
    {"counters->out_reservation_tear_messages: ", M(OutReservationTearMessages), show::form::number},
    {"counters->out_hello_messages: ", M(OutHelloMessages), show::form::number},
    {"counters->out_srefresh_messages: ", M(OutSrefreshMessages), show::form::number},
    {"counters->out_ack_messages: ", M(OutAckMessages), show::form::number},
    {"errors->authentication_fail: ", M(Errors.AuthenticationFail), show::form::number},
    {"errors->bad_checksum: ", M(Errors.BadChecksum), show::form::number},
    {"errors->bad_packet_length: ", M(Errors.BadPacketLength), show::form::number},
    {"errors->bad_packet_format: ", M(Errors.BadPacketFormat), show::form::number},
    {"errors->transmit_failure: ", M(Errors.TransmitFailure), show::form::number},
#undef M
};

// M is defined anew before each group of tables and undefined after it, so a row names only the
// member path and cannot pick up the record type of another group.
#define M(path) SHOW_MEMBER(global_rec, path)
// Holds the rows that are specific to the global record, with paths that start at the record. The
// counters printed through kCounterLines are left out here, because print_global adds them
// afterwards. Array order is output order.
constexpr show::row kGlobalLines[] = {
    {"gr->enable: ", M(GracefulRestart.State.Enable), show::form::flag, "", &kTrueFalse},
    {"gr->restart_time: ", M(GracefulRestart.State.RestartTime), show::form::number},
    {"gr->recovery_time: ", M(GracefulRestart.State.RecoveryTime), show::form::number},
    {"hello->hello_interval: ", M(Hellos.State.HelloInterval), show::form::number},
    {"hello->refresh_reduction: ", M(Hellos.State.RefreshReduction), show::form::flag, "", &kTrueFalse},
    {"counters->path_timeouts: ", M(State.Counters.PathTimeouts), show::form::number},
    {"counters->reservation_timeouts: ", M(State.Counters.ReservationTimeouts), show::form::number},
    {"counters->rate_limited_messages: ", M(State.Counters.RateLimitedMessages), show::form::number},
};
#undef M

// Covers both interface tables that follow, which are two parts of one record.
#define M(path) SHOW_MEMBER(interface_rec, path)
// Kept apart from kInterfaceLines because the shared counters are printed between the two; merging
// the tables would move the counters in the output.
constexpr show::row kInterfaceIdLines[] = {
    {"interface_id: ", M(State.InterfaceId), show::form::text},
    {"max_link_bandwidth: ", M(State.MaxLinkBandwidth), show::form::number},
};
// The rows that follow the counters. The flag rows carry &kTrueFalse to get their texts, and the
// authentication key uses the masked form so that its value is not printed as plain text.
constexpr show::row kInterfaceLines[] = {
    {"ref->interface: ", M(InterfaceRef.State.Interface), show::form::text},
    {"ref->subinterface: ", M(InterfaceRef.State.Subinterface), show::form::number},
    {"authentication->enable: ", M(Authentication.State.Enable), show::form::flag, "", &kTrueFalse},
    {"authentication->authentication_key: ", M(Authentication.State.AuthenticationKey), show::form::masked},
    {"hellos->hello_interval: ", M(Hellos.State.HelloInterval), show::form::number},
    {"hellos->refresh_reduction: ", M(Hellos.State.RefreshReduction), show::form::flag, "", &kTrueFalse},
    {"subscription->subscription: ", M(Subscription.State.Subscription), show::form::number},
    {"subscription->calculated_absolute_subscription_bw: ", M(Subscription.State.CalculatedAbsoluteSubscriptionBw),
     show::form::number},
};
#undef M

#define M(path) SHOW_MEMBER(neighbor_rec, path)
// The status is printed as its number, since no table of names is given for it, while
// refresh_reduction is turned into a word through kTrueFalse.
constexpr show::row kNeighborLines[] = {
    {"neighbor->address: ", M(State.Address), show::form::text},
    {"neighbor->detected_interface: ", M(State.DetectedInterface), show::form::text},
    {"neighbor->neighbor_status: ", M(State.NeighborStatus), show::form::number},
    {"neighbor->refresh_reduction: ", M(State.RefreshReduction), show::form::flag, "", &kTrueFalse},
};
#undef M

#define M(path) SHOW_MEMBER(state_rec, path)
// The paths have no State prefix because this record holds its values at the top level.
// local_index is the one row in hex; the tunnel and LSP identifiers are plain numbers.
constexpr show::row kStateLines[] = {
    {"state->local_index: ", M(LocalIndex), show::form::hex},
    {"state->source_address: ", M(SourceAddress), show::form::text},
    {"state->destination_address: ", M(DestinationAddress), show::form::text},
    {"state->tunnel_id: ", M(TunnelId), show::form::number},
    {"state->lsp_id: ", M(LspId), show::form::number},
    {"state->session_name: ", M(SessionName), show::form::text},
    {"state->status: ", M(Status), show::form::number},
    {"state->type: ", M(Type), show::form::text},
    {"state->protection_requested: ", M(ProtectionRequested), show::form::text},
    {"state->label_in: ", M(LabelIn), show::form::text},
    {"state->label_out: ", M(LabelOut), show::form::text},
    {"tspec->rate: ", M(SenderTspec.Rate), show::form::text},
    {"tspec->size: ", M(SenderTspec.Size), show::form::text},
    {"tspec->peak_data_rate: ", M(SenderTspec.PeakDataRate), show::form::text},
};
#undef M

#define M(path) SHOW_MEMBER(record_route_rec, path)
// Index and ReportedFlags are 8-bit integers, so they need the number form; the address and the
// label are already strings and use the text form.
constexpr show::row kRecordRouteLines[] = {
    {"record_route->index: ", M(State.Index), show::form::number},
    {"record_route->address: ", M(State.Address), show::form::text},
    {"record_route->reported_label: ", M(State.ReportedLabel), show::form::text},
    {"record_route->reported_flags: ", M(State.ReportedFlags), show::form::number},
};
#undef M

#define M(path) SHOW_MEMBER(explicit_route_rec, path)
// The rows choose what is shown: a member of the record with no row here, such as Type, is decoded
// but not printed. The row order is also independent of the struct order, as with interface_id
// before loose.
constexpr show::row kExplicitRouteLines[] = {
    {"explicit_route->index: ", M(State.Index), show::form::number},
    {"explicit_route->ip_prefix: ", M(State.IpPrefix), show::form::text},
    {"explicit_route->interface_id: ", M(State.InterfaceId), show::form::number},
    {"explicit_route->loose: ", M(State.Loose), show::form::flag, "", &kTrueFalse},
};
#undef M

// Rec has to be the struct the rows were built from. The record arrives as a void pointer, so the
// compiler cannot notice a wrong pairing, and the rows would then read at offsets of another
// layout. Taking the array by reference lets N be deduced, so no row count is passed by hand.
template <typename Rec, std::size_t N>
void print_lines(show::printer &p, const void *record, const show::row (&rows)[N])
{
    p.print_rows(*static_cast<const Rec *>(record), rows, kStyle);
}

/* The shared counter lines of a record's State.Counters. */
template <typename Counters>
void print_counters(show::printer &p, const Counters &counters)
{
    // The shared rows have paths that start at Counters, such as InPathMessages, so the last
    // argument supplies the part they lack: State.Counters.InPathMessages in the full record. Both
    // records keep their counters under that path, which is why one literal serves both.
    p.print_rows(counters, kCounterLines<Counters>, kStyle, "State.Counters");
}

// Prints the global rows first, so the timeout and rate-limit counters come before the shared
// message counters.
void print_global(show::printer &p, const void *record)
{
    print_lines<global_rec>(p, record, kGlobalLines);
    print_counters(p, static_cast<const global_rec *>(record)->State.Counters);
}

// Prints in three steps, identity, counters, then the remaining settings, because the counter rows
// are relative to a different struct and cannot sit in the same table.
void print_interface(show::printer &p, const void *record)
{
    const auto &rec = *static_cast<const interface_rec *>(record);
    p.print_rows(rec, kInterfaceIdLines, kStyle);
    print_counters(p, rec.State.Counters);
    p.print_rows(rec, kInterfaceLines, kStyle);
}

/* The two path lines above a record of a container. */
#define RECORD_HEADER(container) "OCNI MPLS PATH:\n[OCNI/mpls/signaling-protocols/rsvp-te/" container "/state]\n"

// Ties a descriptor to its heading and to the function that knows the record's real type. The
// print member is a plain function pointer, so a lambda used for it must not capture anything.
struct record_view {
    // Compared by address, not by content, so it has to point at the same descriptor object that
    // the fetching code hands on.
    const bag_descriptor *bag;
    // Views a string literal joined at compile time: RECORD_HEADER("global") ends in
    // rsvp-te/global/state] and a line break.
    std::string_view header;
    void (*print)(show::printer &p, const void *record);
};

/* Each bag has one container, whichever command decoded it. The route
 * objects are only ever entries of their lists, and write their key. */
const record_view kRecordViews[] = {
    {&overlay_ocni_mpls_rsvp_global, RECORD_HEADER("global"), print_global},
    {&overlay_ocni_mpls_rsvp_interface, RECORD_HEADER("interface-attributes/interface"), print_interface},
    {&overlay_ocni_mpls_rsvp_neighbor, RECORD_HEADER("neighbors/neighbor"),
     [](show::printer &p, const void *record) { print_lines<neighbor_rec>(p, record, kNeighborLines); }},
    {&overlay_ocni_mpls_rsvp_state, RECORD_HEADER("sessions/session"),
     [](show::printer &p, const void *record) { print_lines<state_rec>(p, record, kStateLines); }},
    {&overlay_ocni_mpls_rsvp_record_route_object,
     RECORD_HEADER("sessions/session/record-route-objects/record-route-object"),
     [](show::printer &p, const void *record) {
         // show_route_objects opens the entry's object without writing a key into it, unlike
         // show_listing, so the key is written here, ahead of the rows.
         p.json_member(SHOW_MEMBER_AS(record_route_rec, State.Index, "index"), record);
         print_lines<record_route_rec>(p, record, kRecordRouteLines);
     }},
    {&overlay_ocni_mpls_rsvp_explicit_route_object,
     RECORD_HEADER("sessions/session/explicit-route-objects/explicit-route-object"),
     [](show::printer &p, const void *record) {
         // Same duty as for the record route, but through the explicit route type, whose Index has
         // another width.
         p.json_member(SHOW_MEMBER_AS(explicit_route_rec, State.Index, "index"), record);
         print_lines<explicit_route_rec>(p, record, kExplicitRouteLines);
     }},
};

} // namespace

// Looks the bag up in kRecordViews and lets the matching view print the record. An unknown or null
// bag matches no view and prints nothing, without an error. The record itself is not tested, so
// callers must check that decoding succeeded first.
void rsvp_show_record(show::printer &p, const bag_descriptor *bag, const void *record)
{
    for (const record_view &view : kRecordViews) {
        if (view.bag != bag)
            continue;
        // The heading goes out before the rows and the empty line after them, so consecutive
        // blocks of a listing stay separated.
        p.put(view.header);
        view.print(p, record);
        p.put("\n");
        // Each descriptor appears once in the table, so nothing further could match.
        return;
    }
}
