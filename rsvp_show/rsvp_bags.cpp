/*
 * rsvp_bags.cpp - the descriptors of rsvp_bags.h, derived from their named schema
 * texts at compile time. The checks below prove that each derived layout
 * matches the catalogue and that every record struct member sits where the
 * codec writes it.
 */
#include "rsvp_bags.h"

#include "bag_derive.h"

namespace {
// Builds six bag descriptors at compile time, each from one schema string whose braces carry the
// member names. The blocks all take the same path: the schema type, a check of its layout against
// a catalogue text without names, the descriptor itself, then pins that tie the matching _rec
// struct to the schema by size and by member. The addresses of the descriptors end in one table
// with its count. A schema, its catalogue text, its struct and its pins have to change together.
// All six descriptors share this library name.
constexpr const char *LIBRARY = "liboverlay_ocni_mpls_rsvp_oper_bag_descr.dll";
}

using overlay_ocni_mpls_rsvp_record_route_object_schema = bag_derive::bag<
    "$7={State}$5;$1=s;$5={Index}p(C){Address}p($1){ReportedLabel}p($1){ReportedFlags}p(C);">;
// The catalogue text is the schema without its names: {Index}p(C) becomes p(C), and a nested
// reference such as {State}$5 gains a dot in place of its name. Each p(...) member accounts for
// eight bytes whatever its letter, so the four members of $5 give 4 * 8 = 32. The last number, 2,
// equals the count of definitions after the root: $1 and $5.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_rsvp_record_route_object_schema, "$7=$5.;$1=s;$5=p(C)p($1)p($1)p(C);", 32, 2);
// The first argument names the descriptor object, whose address the table at the end takes. The
// struct pinned below has the same name with _rec added.
BAG_DESCRIPTOR(overlay_ocni_mpls_rsvp_record_route_object, overlay_ocni_mpls_rsvp_record_route_object_schema, LIBRARY, 0);
// The size complements the member pins: a member appended to the struct after the last one would
// leave the earlier offsets as they are, but not the size.
BAG_PIN_SIZE(overlay_ocni_mpls_rsvp_record_route_object_rec, overlay_ocni_mpls_rsvp_record_route_object_schema);
// State is the sole member of the root $7, so it starts at 0 and its four members stand at 0, 8,
// 16 and 24.
BAG_PIN(overlay_ocni_mpls_rsvp_record_route_object_rec, overlay_ocni_mpls_rsvp_record_route_object_schema, State.Index);
BAG_PIN(overlay_ocni_mpls_rsvp_record_route_object_rec, overlay_ocni_mpls_rsvp_record_route_object_schema, State.Address);
BAG_PIN(overlay_ocni_mpls_rsvp_record_route_object_rec, overlay_ocni_mpls_rsvp_record_route_object_schema, State.ReportedLabel);
BAG_PIN(overlay_ocni_mpls_rsvp_record_route_object_rec, overlay_ocni_mpls_rsvp_record_route_object_schema, State.ReportedFlags);

using overlay_ocni_mpls_rsvp_explicit_route_object_schema = bag_derive::bag<
    "$10={State}$8;$1=s;$8={Index}p(H){Loose}p(b){Type}p([openconfig_mpls_rsvp_type_]e){IpPrefix}p($1){Asn}p(D){Label}p($1){InterfaceId}p(D);">;
// Besides the names, the catalogue form drops the bracketed prefix of an enum:
// p([openconfig_mpls_rsvp_type_]e) becomes p(e). Seven members give 7 * 8 = 56; Loose, a p(b),
// counts for as much as Index, a p(H).
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_rsvp_explicit_route_object_schema, "$10=$8.;$1=s;$8=p(H)p(b)p(e)p($1)p(D)p($1)p(D);", 56, 2);
BAG_DESCRIPTOR(overlay_ocni_mpls_rsvp_explicit_route_object, overlay_ocni_mpls_rsvp_explicit_route_object_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_rsvp_explicit_route_object_rec, overlay_ocni_mpls_rsvp_explicit_route_object_schema);
BAG_PIN(overlay_ocni_mpls_rsvp_explicit_route_object_rec, overlay_ocni_mpls_rsvp_explicit_route_object_schema, State.Index);
BAG_PIN(overlay_ocni_mpls_rsvp_explicit_route_object_rec, overlay_ocni_mpls_rsvp_explicit_route_object_schema, State.Loose);
BAG_PIN(overlay_ocni_mpls_rsvp_explicit_route_object_rec, overlay_ocni_mpls_rsvp_explicit_route_object_schema, State.Type);
// IpPrefix and Label are both p($1), and Asn and InterfaceId are both p(D). Swapping the names
// within such a pair in the schema alone would change neither the catalogue text nor the size, so
// it is the pins, which go by name, that tell them apart.
BAG_PIN(overlay_ocni_mpls_rsvp_explicit_route_object_rec, overlay_ocni_mpls_rsvp_explicit_route_object_schema, State.IpPrefix);
BAG_PIN(overlay_ocni_mpls_rsvp_explicit_route_object_rec, overlay_ocni_mpls_rsvp_explicit_route_object_schema, State.Asn);
BAG_PIN(overlay_ocni_mpls_rsvp_explicit_route_object_rec, overlay_ocni_mpls_rsvp_explicit_route_object_schema, State.Label);
BAG_PIN(overlay_ocni_mpls_rsvp_explicit_route_object_rec, overlay_ocni_mpls_rsvp_explicit_route_object_schema, State.InterfaceId);

using overlay_ocni_mpls_rsvp_state_schema = bag_derive::bag<
    "$13={LocalIndex}p(H){SourceAddress}p($1){DestinationAddress}p($1){TunnelId}p(I){LspId}p(I){SessionName}p($1){Status}p([openconfig_mpls_rsvp_status_]e){Type}p($1){ProtectionRequested}p($1){LabelIn}p($1){LabelOut}p($1){SenderTspec}$11;$1=s;$11={Rate}p($1){Size}p($1){PeakDataRate}p($1);">;
// Eleven members stand directly in the root $13 and three more in $11, so (11 + 3) * 8 = 112. $11
// is embedded, not wrapped in p(...), which is why its three slots count in full towards the size.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_rsvp_state_schema, "$13=p(H)p($1)p($1)p(I)p(I)p($1)p(e)p($1)p($1)p($1)p($1)$11.;$1=s;$11=p($1)p($1)p($1);", 112, 2);
BAG_DESCRIPTOR(overlay_ocni_mpls_rsvp_state, overlay_ocni_mpls_rsvp_state_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_rsvp_state_rec, overlay_ocni_mpls_rsvp_state_schema);
// This root holds its members directly, so the paths have no State prefix as those of the route
// objects do.
BAG_PIN(overlay_ocni_mpls_rsvp_state_rec, overlay_ocni_mpls_rsvp_state_schema, LocalIndex);
BAG_PIN(overlay_ocni_mpls_rsvp_state_rec, overlay_ocni_mpls_rsvp_state_schema, SourceAddress);
BAG_PIN(overlay_ocni_mpls_rsvp_state_rec, overlay_ocni_mpls_rsvp_state_schema, DestinationAddress);
BAG_PIN(overlay_ocni_mpls_rsvp_state_rec, overlay_ocni_mpls_rsvp_state_schema, TunnelId);
BAG_PIN(overlay_ocni_mpls_rsvp_state_rec, overlay_ocni_mpls_rsvp_state_schema, LspId);
BAG_PIN(overlay_ocni_mpls_rsvp_state_rec, overlay_ocni_mpls_rsvp_state_schema, SessionName);
// Six slots come before Status, so it stands at 6 * 8 = 48, and its own slot is a full eight bytes
// although the member is an enum.
BAG_PIN(overlay_ocni_mpls_rsvp_state_rec, overlay_ocni_mpls_rsvp_state_schema, Status);
BAG_PIN(overlay_ocni_mpls_rsvp_state_rec, overlay_ocni_mpls_rsvp_state_schema, Type);
BAG_PIN(overlay_ocni_mpls_rsvp_state_rec, overlay_ocni_mpls_rsvp_state_schema, ProtectionRequested);
BAG_PIN(overlay_ocni_mpls_rsvp_state_rec, overlay_ocni_mpls_rsvp_state_schema, LabelIn);
BAG_PIN(overlay_ocni_mpls_rsvp_state_rec, overlay_ocni_mpls_rsvp_state_schema, LabelOut);
// SenderTspec starts after eleven slots, at 11 * 8 = 88. Its members stand at 88, 96 and 104, and
// the record ends at 112. A member added to the root before it moves all three by eight bytes.
BAG_PIN(overlay_ocni_mpls_rsvp_state_rec, overlay_ocni_mpls_rsvp_state_schema, SenderTspec.Rate);
BAG_PIN(overlay_ocni_mpls_rsvp_state_rec, overlay_ocni_mpls_rsvp_state_schema, SenderTspec.Size);
BAG_PIN(overlay_ocni_mpls_rsvp_state_rec, overlay_ocni_mpls_rsvp_state_schema, SenderTspec.PeakDataRate);

using overlay_ocni_mpls_rsvp_neighbor_schema = bag_derive::bag<
    "$16={State}$14;$1=s;$14={Address}p($1){DetectedInterface}p($1){NeighborStatus}p([openconfig_mpls_rsvp_neighbor_status_]e){RefreshReduction}p(b);">;
// The total is that of the record route object, 4 * 8 = 32, with other types inside, so the text
// and not the size tells these two layouts apart.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_rsvp_neighbor_schema, "$16=$14.;$1=s;$14=p($1)p($1)p(e)p(b);", 32, 2);
BAG_DESCRIPTOR(overlay_ocni_mpls_rsvp_neighbor, overlay_ocni_mpls_rsvp_neighbor_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_rsvp_neighbor_rec, overlay_ocni_mpls_rsvp_neighbor_schema);
BAG_PIN(overlay_ocni_mpls_rsvp_neighbor_rec, overlay_ocni_mpls_rsvp_neighbor_schema, State.Address);
BAG_PIN(overlay_ocni_mpls_rsvp_neighbor_rec, overlay_ocni_mpls_rsvp_neighbor_schema, State.DetectedInterface);
// The schema gives this member another enum prefix than Status of the state bag has. The catalogue
// text shows a bare e for both, so the prefix can be read in the schema string only.
BAG_PIN(overlay_ocni_mpls_rsvp_neighbor_rec, overlay_ocni_mpls_rsvp_neighbor_schema, State.NeighborStatus);
BAG_PIN(overlay_ocni_mpls_rsvp_neighbor_rec, overlay_ocni_mpls_rsvp_neighbor_schema, State.RefreshReduction);

using overlay_ocni_mpls_rsvp_global_schema = bag_derive::bag<
    "$31={GracefulRestart}$19{Hellos}$23{State}$29;$17={Enable}p(b){RestartTime}p(D){RecoveryTime}p(D);$19={State}$17;$21={HelloInterval}p(I){RefreshReduction}p(b);$23={State}$21;$25={AuthenticationFail}p(H){BadChecksum}p(H){BadPacketFormat}p(H){BadPacketLength}p(H){OutOfOrder}p(H){ReceivedNack}p(H){TransmitFailure}p(H);$27={PathTimeouts}p(H){ReservationTimeouts}p(H){RateLimitedMessages}p(H){InPathMessages}p(H){InPathErrorMessages}p(H){InPathTearMessages}p(H){InReservationMessages}p(H){InReservationErrorMessages}p(H){InReservationTearMessages}p(H){InHelloMessages}p(H){InSrefreshMessages}p(H){InAckMessages}p(H){OutPathMessages}p(H){OutPathErrorMessages}p(H){OutPathTearMessages}p(H){OutReservationMessages}p(H){OutReservationErrorMessages}p(H){OutReservationTearMessages}p(H){OutHelloMessages}p(H){OutSrefreshMessages}p(H){OutAckMessages}p(H){Errors}$25;$29={Counters}$27;">;
// $17 has three members, $21 two, $27 twenty-one of its own and $25 seven: 33 * 8 = 264. The
// wrappers $19, $23 and $29 add no bytes, since each embeds a single struct. No member is p($1),
// so $1 has no definition here, and 7 counts the definitions after $31.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_rsvp_global_schema, "$31=$19.$23.$29.;$17=p(b)p(D)p(D);$19=$17.;$21=p(I)p(b);$23=$21.;$25=p(H)p(H)p(H)p(H)p(H)p(H)p(H);$27=p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)$25.;$29=$27.;", 264, 7);
BAG_DESCRIPTOR(overlay_ocni_mpls_rsvp_global, overlay_ocni_mpls_rsvp_global_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema);
// Each wrapper starts where its first member starts, so the two levels above Enable leave it at 0,
// with RestartTime at 8 and RecoveryTime at 16.
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, GracefulRestart.State.Enable);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, GracefulRestart.State.RestartTime);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, GracefulRestart.State.RecoveryTime);
// Hellos follows the three slots of GracefulRestart, at 24, and its two slots put State at 40.
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, Hellos.State.HelloInterval);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, Hellos.State.RefreshReduction);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.PathTimeouts);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.ReservationTimeouts);
// Third among the counters here, at 40 + 2 * 8 = 56, but last before Errors in the interface bag.
// The two Counters structs therefore have different layouts, and one cannot stand in for the
// other.
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.RateLimitedMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.InPathMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.InPathErrorMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.InPathTearMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.InReservationMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.InReservationErrorMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.InReservationTearMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.InHelloMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.InSrefreshMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.InAckMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.OutPathMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.OutPathErrorMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.OutPathTearMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.OutReservationMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.OutReservationErrorMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.OutReservationTearMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.OutHelloMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.OutSrefreshMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.OutAckMessages);
// Errors follows twenty-one counters, at 40 + 21 * 8 = 208, and its seven members end at 264, the
// size of the record. Counters and errors are one run of equal p(H) slots, where a swapped pair of
// names shows in neither the catalogue text nor the size.
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.Errors.AuthenticationFail);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.Errors.BadChecksum);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.Errors.BadPacketFormat);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.Errors.BadPacketLength);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.Errors.OutOfOrder);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.Errors.ReceivedNack);
BAG_PIN(overlay_ocni_mpls_rsvp_global_rec, overlay_ocni_mpls_rsvp_global_schema, State.Counters.Errors.TransmitFailure);

using overlay_ocni_mpls_rsvp_interface_schema = bag_derive::bag<
    "$54={State}$36{InterfaceRef}$40{Hellos}$44{Authentication}$48{Subscription}$52;$1=s;$32={AuthenticationFail}p(H){BadChecksum}p(H){BadPacketFormat}p(H){BadPacketLength}p(H){OutOfOrder}p(H){ReceivedNack}p(H){TransmitFailure}p(H);$34={InPathMessages}p(H){InPathErrorMessages}p(H){InPathTearMessages}p(H){InReservationMessages}p(H){InReservationErrorMessages}p(H){InReservationTearMessages}p(H){InHelloMessages}p(H){InSrefreshMessages}p(H){InAckMessages}p(H){OutPathMessages}p(H){OutPathErrorMessages}p(H){OutPathTearMessages}p(H){OutReservationMessages}p(H){OutReservationErrorMessages}p(H){OutReservationTearMessages}p(H){OutHelloMessages}p(H){OutSrefreshMessages}p(H){OutAckMessages}p(H){RateLimitedMessages}p(H){Errors}$32;$36={MaxLinkBandwidth}p(H){InterfaceId}p($1){Counters}$34;$38={Interface}p($1){Subinterface}p(D);$40={State}$38;$42={HelloInterval}p(I){RefreshReduction}p(b);$44={State}$42;$46={Enable}p(b){AuthenticationKey}p($1);$48={State}$46;$50={Subscription}p(C){CalculatedAbsoluteSubscriptionBw}p(H);$52={State}$50;">;
// $36 takes 2 + 19 + 7 = 28 slots with its nested counters and errors, and $38, $42, $46 and $50
// take two each: (28 + 8) * 8 = 288. The numbers after $ are local to one schema: the seven error
// members are $25 in the global bag and $32 here. With $1 there are twelve definitions after the
// root $54.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_rsvp_interface_schema, "$54=$36.$40.$44.$48.$52.;$1=s;$32=p(H)p(H)p(H)p(H)p(H)p(H)p(H);$34=p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)p(H)$32.;$36=p(H)p($1)$34.;$38=p($1)p(D);$40=$38.;$42=p(I)p(b);$44=$42.;$46=p(b)p($1);$48=$46.;$50=p(C)p(H);$52=$50.;", 288, 12);
BAG_DESCRIPTOR(overlay_ocni_mpls_rsvp_interface, overlay_ocni_mpls_rsvp_interface_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema);
// Two members of State come before its Counters, so Counters starts at 16 and not at the start of
// State.
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.MaxLinkBandwidth);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.InterfaceId);
// The first counter here, since this bag has no PathTimeouts or ReservationTimeouts.
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.InPathMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.InPathErrorMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.InPathTearMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.InReservationMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.InReservationErrorMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.InReservationTearMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.InHelloMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.InSrefreshMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.InAckMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.OutPathMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.OutPathErrorMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.OutPathTearMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.OutReservationMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.OutReservationErrorMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.OutReservationTearMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.OutHelloMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.OutSrefreshMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.OutAckMessages);
// Eighteen counters come before this one, so it stands at 16 + 18 * 8 = 160, and Errors follows at
// 168.
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.RateLimitedMessages);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.Errors.AuthenticationFail);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.Errors.BadChecksum);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.Errors.BadPacketFormat);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.Errors.BadPacketLength);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.Errors.OutOfOrder);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.Errors.ReceivedNack);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, State.Counters.Errors.TransmitFailure);
// State fills 28 slots, so InterfaceRef starts at 28 * 8 = 224. Hellos, Authentication and
// Subscription follow at 240, 256 and 272, two slots each. One more counter in State would move
// all four by eight bytes.
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, InterfaceRef.State.Interface);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, InterfaceRef.State.Subinterface);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, Hellos.State.HelloInterval);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, Hellos.State.RefreshReduction);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, Authentication.State.Enable);
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, Authentication.State.AuthenticationKey);
// The name occurs at two levels: the outer Subscription is the wrapper $52 and the inner one is
// the p(C) member of $50, so the path needs both.
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, Subscription.State.Subscription);
// The last slot, from 280 up to the record size of 288.
BAG_PIN(overlay_ocni_mpls_rsvp_interface_rec, overlay_ocni_mpls_rsvp_interface_schema, Subscription.State.CalculatedAbsoluteSubscriptionBw);

// Stands after the blocks above because it takes the addresses of the objects they define. A new
// bag needs its own line here: none of the checks above looks at this table, so an absent entry
// would not stop the build. Both the pointers and the descriptors they lead to are const.
const bag_descriptor *const rsvp_bag_descriptors[] = {
    &overlay_ocni_mpls_rsvp_record_route_object,
    &overlay_ocni_mpls_rsvp_explicit_route_object,
    &overlay_ocni_mpls_rsvp_state,
    &overlay_ocni_mpls_rsvp_neighbor,
    &overlay_ocni_mpls_rsvp_global,
    &overlay_ocni_mpls_rsvp_interface,
};
// Follows the array by itself, six entries now. The division works because the full array type is
// known at this point; code that sees just a pointer or an array without a bound cannot compute it
// and has to use this count.
const size_t rsvp_bag_count = sizeof(rsvp_bag_descriptors) / sizeof(rsvp_bag_descriptors[0]);
