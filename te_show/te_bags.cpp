/*
 * te_bags.cpp - the descriptors of te_bags.h, derived from their named schema
 * texts at compile time. The checks below prove that each derived layout
 * matches the catalogue and that every record struct member sits where the
 * codec writes it.
 */
#include "te_bags.h"

#include "bag_derive.h"

namespace {
// Turns eighteen named schema texts into the descriptors through which TE records are decoded,
// with the agreement between text and struct settled while compiling. Every bag goes through the
// same steps: its schema type is derived, checked against a catalogue text, used to define the
// descriptor, and then compared with the matching _rec struct in size and member by member. The
// table at the end gathers the descriptors' addresses, with their count beside it. The show
// commands cast decoded memory straight to these structs, so schema text, catalogue text, struct
// and pins have to change together. The constant here is the library name given to all the
// descriptors.
constexpr const char *LIBRARY = "liboverlay_ocni_mpls_te_oper_bag_descr.dll";
}

using overlay_ocni_mpls_te_global_schema = bag_derive::bag<
    "$11={State}$9;$1=s;$9={NullLabel}p($1);">;
// The catalogue text is the schema without its names: {NullLabel}p($1) becomes p($1), and a nested
// {State}$9 becomes $9 followed by a dot. The two numbers are the record's size in bytes and the
// count of definitions after the first. Here one p member gives 8, and $1 and $9 give 2.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_te_global_schema, "$11=$9.;$1=s;$9=p($1);", 8, 2);
// Defines the object whose address goes into te_bag_descriptors under this same name, so renaming
// a bag means changing the table entry too.
BAG_DESCRIPTOR(overlay_ocni_mpls_te_global, overlay_ocni_mpls_te_global_schema, LIBRARY, 0);
// The member pins cannot notice a member appended to the struct, since the offsets before it stay
// as they were. Comparing the whole size catches that case.
BAG_PIN_SIZE(overlay_ocni_mpls_te_global_rec, overlay_ocni_mpls_te_global_schema);
// The member is named by its full path through the nested definitions. $11 holds State and $9
// holds NullLabel, hence State.NullLabel, and a rename has to be made in both the schema text and
// the struct.
BAG_PIN(overlay_ocni_mpls_te_global_rec, overlay_ocni_mpls_te_global_schema, State.NullLabel);

using overlay_ocni_mpls_te_state_schema = bag_derive::bag<
    "$12={Name}p($1){Value}p(D){Cost}p(D){FloodingType}p([openconfig_mpls_te_mpls_srlg_flooding_type_]e);$1=s;">;
// Four p members of 8 bytes make 32, whatever type stands in the brackets. The enumeration's name
// is dropped here as well, leaving p(e), so this line stays the same when only that name changes
// in the schema.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_te_state_schema, "$12=p($1)p(D)p(D)p(e);$1=s;", 32, 1);
BAG_DESCRIPTOR(overlay_ocni_mpls_te_state, overlay_ocni_mpls_te_state_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_te_state_rec, overlay_ocni_mpls_te_state_schema);
// The first definition holds the members itself, without a State level, so the pins use bare
// names. The other bags whose names end in _state are built the same way.
BAG_PIN(overlay_ocni_mpls_te_state_rec, overlay_ocni_mpls_te_state_schema, Name);
BAG_PIN(overlay_ocni_mpls_te_state_rec, overlay_ocni_mpls_te_state_schema, Value);
BAG_PIN(overlay_ocni_mpls_te_state_rec, overlay_ocni_mpls_te_state_schema, Cost);
// Last of four 8-byte members, so it sits at offset 24 and ends at the checked size of 32.
BAG_PIN(overlay_ocni_mpls_te_state_rec, overlay_ocni_mpls_te_state_schema, FloodingType);

using overlay_ocni_mpls_te_members_list_schema = bag_derive::bag<
    "$15={State}$13;$1=s;$13={FromAddress}p($1){ToAddress}p($1);">;
// Both members read p($1), so this text would be the same with the two addresses exchanged. The
// pins below are what tie each name to its place.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_te_members_list_schema, "$15=$13.;$1=s;$13=p($1)p($1);", 16, 2);
BAG_DESCRIPTOR(overlay_ocni_mpls_te_members_list, overlay_ocni_mpls_te_members_list_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_te_members_list_rec, overlay_ocni_mpls_te_members_list_schema);
// FromAddress belongs at offset 0 and ToAddress at 8. Reordering them in the struct alone keeps
// the size at 16 but stops the build here.
BAG_PIN(overlay_ocni_mpls_te_members_list_rec, overlay_ocni_mpls_te_members_list_schema, State.FromAddress);
BAG_PIN(overlay_ocni_mpls_te_members_list_rec, overlay_ocni_mpls_te_members_list_schema, State.ToAddress);

using overlay_ocni_mpls_te_admin_group_schema = bag_derive::bag<
    "$18={State}$16;$1=s;$16={AdminGroupName}p($1){BitPosition}p(D);">;
// Two p members give 16 bytes, and $1 and $16 are the two definitions after the first. The labels
// are part of the compared text, so renumbering a definition in the schema has to be repeated
// here.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_te_admin_group_schema, "$18=$16.;$1=s;$16=p($1)p(D);", 16, 2);
BAG_DESCRIPTOR(overlay_ocni_mpls_te_admin_group, overlay_ocni_mpls_te_admin_group_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_te_admin_group_rec, overlay_ocni_mpls_te_admin_group_schema);
BAG_PIN(overlay_ocni_mpls_te_admin_group_rec, overlay_ocni_mpls_te_admin_group_schema, State.AdminGroupName);
// Follows the 8 bytes of AdminGroupName, so its offset is 8 although its bracketed type differs
// from the name's.
BAG_PIN(overlay_ocni_mpls_te_admin_group_rec, overlay_ocni_mpls_te_admin_group_schema, State.BitPosition);

using overlay_ocni_mpls_te_te_lsp_timers_schema = bag_derive::bag<
    "$21={State}$19;$19={InstallDelay}p(I){CleanupDelay}p(I){ReoptimizeTimer}p(I);">;
// No member refers to $1, so the text leaves that definition out and only $19 follows the first
// one, which makes the last number 1. Three p members give the 24 bytes.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_te_te_lsp_timers_schema, "$21=$19.;$19=p(I)p(I)p(I);", 24, 1);
BAG_DESCRIPTOR(overlay_ocni_mpls_te_te_lsp_timers, overlay_ocni_mpls_te_te_lsp_timers_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_te_te_lsp_timers_rec, overlay_ocni_mpls_te_te_lsp_timers_schema);
BAG_PIN(overlay_ocni_mpls_te_te_lsp_timers_rec, overlay_ocni_mpls_te_te_lsp_timers_schema, State.InstallDelay);
BAG_PIN(overlay_ocni_mpls_te_te_lsp_timers_rec, overlay_ocni_mpls_te_te_lsp_timers_schema, State.CleanupDelay);
BAG_PIN(overlay_ocni_mpls_te_te_lsp_timers_rec, overlay_ocni_mpls_te_te_lsp_timers_schema, State.ReoptimizeTimer);

using overlay_ocni_mpls_te_bandwidth_measurement_schema = bag_derive::bag<
    "$28={State}$22{UpdateTrigger}$26;$1=s;$22={MeasureSrTraffic}p(b){CollectionInterval}p(D){AdjustmentInterval}p(D){BandwidthMultiplier}p($1){EffectiveAdjustmentInterval}p(D);$24={UpdateTrigger}p([openconfig_rsvp_sr_ext_update_trigger_]e){AdjustedMaxReservableBwPct}p(C){SrTrafficPct}p(C);$26={State}$24;">;
// The first definition places two nested groups one after the other, inline and without a pointer
// between them. $22 brings five p members and $26 reaches three more through $24, so (5 + 3) * 8 =
// 64. The definitions after the first are $1, $22, $24 and $26, which gives 4.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_te_bandwidth_measurement_schema, "$28=$22.$26.;$1=s;$22=p(b)p(D)p(D)p($1)p(D);$24=p(e)p(C)p(C);$26=$24.;", 64, 4);
BAG_DESCRIPTOR(overlay_ocni_mpls_te_bandwidth_measurement, overlay_ocni_mpls_te_bandwidth_measurement_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_te_bandwidth_measurement_rec, overlay_ocni_mpls_te_bandwidth_measurement_schema);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_measurement_rec, overlay_ocni_mpls_te_bandwidth_measurement_schema, State.MeasureSrTraffic);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_measurement_rec, overlay_ocni_mpls_te_bandwidth_measurement_schema, State.CollectionInterval);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_measurement_rec, overlay_ocni_mpls_te_bandwidth_measurement_schema, State.AdjustmentInterval);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_measurement_rec, overlay_ocni_mpls_te_bandwidth_measurement_schema, State.BandwidthMultiplier);
// Ends the State group at offset 32. The next group starts at 40, so a member added to State would
// move all the UpdateTrigger members as well.
BAG_PIN(overlay_ocni_mpls_te_bandwidth_measurement_rec, overlay_ocni_mpls_te_bandwidth_measurement_schema, State.EffectiveAdjustmentInterval);
// UpdateTrigger names both the outer group and a member inside that group's State, so the path
// repeats the word. The member is the first of its group, at offset 40.
BAG_PIN(overlay_ocni_mpls_te_bandwidth_measurement_rec, overlay_ocni_mpls_te_bandwidth_measurement_schema, UpdateTrigger.State.UpdateTrigger);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_measurement_rec, overlay_ocni_mpls_te_bandwidth_measurement_schema, UpdateTrigger.State.AdjustedMaxReservableBwPct);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_measurement_rec, overlay_ocni_mpls_te_bandwidth_measurement_schema, UpdateTrigger.State.SrTrafficPct);

using overlay_ocni_mpls_te_interface_schema = bag_derive::bag<
    "$43={State}$29{InterfaceRef}$33{IgpFloodingBandwidth}$37{BandwidthMeasurement}$41;$1=s;$29={InterfaceId}p($1){TeMetric}p(D){SrlgMembership}a($1){AdminGroup}a($1);$31={Interface}p($1){Subinterface}p(D);$33={State}$31;$35={ThresholdType}p([openconfig_mpls_threshold_type_]e){DeltaPercentage}p(C){ThresholdSpecification}p([openconfig_mpls_threshold_specification_]e){UpThresholds}a(C){DownThresholds}a(C);$37={State}$35;$39={LastSampleTime}p(H){LastSampleMeasuredRsvpUtil}p(H){LastSampleMeasuredSrUtil}p(H){LastCalculatedTime}p(H){LastCalculatedSrUtilisation}p(H){LastFloodedTime}p(H);$41={State}$39;">;
// An a member takes 16 bytes where a p member takes 8. State has two of each, 48 bytes;
// InterfaceRef adds 16; IgpFloodingBandwidth has three p and two a members, 56;
// BandwidthMeasurement has six p members, 48. Together that is 48 + 16 + 56 + 48 = 168.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_te_interface_schema, "$43=$29.$33.$37.$41.;$1=s;$29=p($1)p(D)a($1)a($1);$31=p($1)p(D);$33=$31.;$35=p(e)p(C)p(e)a(C)a(C);$37=$35.;$39=p(H)p(H)p(H)p(H)p(H)p(H);$41=$39.;", 168, 8);
BAG_DESCRIPTOR(overlay_ocni_mpls_te_interface, overlay_ocni_mpls_te_interface_schema, LIBRARY, 0);
// The data-list walk reports its failures with sizeof of the record struct, so this equality also
// keeps the size told in those messages in step with the schema.
BAG_PIN_SIZE(overlay_ocni_mpls_te_interface_rec, overlay_ocni_mpls_te_interface_schema);
BAG_PIN(overlay_ocni_mpls_te_interface_rec, overlay_ocni_mpls_te_interface_schema, State.InterfaceId);
BAG_PIN(overlay_ocni_mpls_te_interface_rec, overlay_ocni_mpls_te_interface_schema, State.TeMetric);
// Members written a(...) in the schema use the array form of the pin, the p members the plain one.
// A member that changes between the two needs its pin changed too, and everything after it moves
// by 8 bytes.
BAG_PIN_ARRAY(overlay_ocni_mpls_te_interface_rec, overlay_ocni_mpls_te_interface_schema, State.SrlgMembership);
// The array before it starts at 16 and takes 16 bytes, so this one starts at 32 and State ends at
// 48.
BAG_PIN_ARRAY(overlay_ocni_mpls_te_interface_rec, overlay_ocni_mpls_te_interface_schema, State.AdminGroup);
// First member of the second group, at offset 48. The group has the same two members as the
// separate interface_ref bag, but it lies inline in this record and is pinned on its own.
BAG_PIN(overlay_ocni_mpls_te_interface_rec, overlay_ocni_mpls_te_interface_schema, InterfaceRef.State.Interface);
BAG_PIN(overlay_ocni_mpls_te_interface_rec, overlay_ocni_mpls_te_interface_schema, InterfaceRef.State.Subinterface);
BAG_PIN(overlay_ocni_mpls_te_interface_rec, overlay_ocni_mpls_te_interface_schema, IgpFloodingBandwidth.State.ThresholdType);
BAG_PIN(overlay_ocni_mpls_te_interface_rec, overlay_ocni_mpls_te_interface_schema, IgpFloodingBandwidth.State.DeltaPercentage);
BAG_PIN(overlay_ocni_mpls_te_interface_rec, overlay_ocni_mpls_te_interface_schema, IgpFloodingBandwidth.State.ThresholdSpecification);
// Three p members from offset 64 bring the first threshold array to 88. It takes 16 bytes, which
// puts DownThresholds at 104.
BAG_PIN_ARRAY(overlay_ocni_mpls_te_interface_rec, overlay_ocni_mpls_te_interface_schema, IgpFloodingBandwidth.State.UpThresholds);
BAG_PIN_ARRAY(overlay_ocni_mpls_te_interface_rec, overlay_ocni_mpls_te_interface_schema, IgpFloodingBandwidth.State.DownThresholds);
// The measurement group starts where DownThresholds ends, 104 + 16 = 120. Its six members share
// the type H, so only their names distinguish them and an exchange of two would show in the pins
// alone.
BAG_PIN(overlay_ocni_mpls_te_interface_rec, overlay_ocni_mpls_te_interface_schema, BandwidthMeasurement.State.LastSampleTime);
BAG_PIN(overlay_ocni_mpls_te_interface_rec, overlay_ocni_mpls_te_interface_schema, BandwidthMeasurement.State.LastSampleMeasuredRsvpUtil);
BAG_PIN(overlay_ocni_mpls_te_interface_rec, overlay_ocni_mpls_te_interface_schema, BandwidthMeasurement.State.LastSampleMeasuredSrUtil);
BAG_PIN(overlay_ocni_mpls_te_interface_rec, overlay_ocni_mpls_te_interface_schema, BandwidthMeasurement.State.LastCalculatedTime);
BAG_PIN(overlay_ocni_mpls_te_interface_rec, overlay_ocni_mpls_te_interface_schema, BandwidthMeasurement.State.LastCalculatedSrUtilisation);
BAG_PIN(overlay_ocni_mpls_te_interface_rec, overlay_ocni_mpls_te_interface_schema, BandwidthMeasurement.State.LastFloodedTime);

using overlay_ocni_mpls_te_rsvp_te_global_schema = bag_derive::bag<
    "$48={SoftPreemption}$46;$44={Enable}p(b){SoftPreemptionTimeout}p(I);$46={State}$44;">;
// The first definition refers to $46, which stands after $44 in the text, so a definition may be
// used before it appears. Two p members at the innermost level give 16 bytes; the two levels
// around them add none.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_te_rsvp_te_global_schema, "$48=$46.;$44=p(b)p(I);$46=$44.;", 16, 2);
BAG_DESCRIPTOR(overlay_ocni_mpls_te_rsvp_te_global, overlay_ocni_mpls_te_rsvp_te_global_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_te_rsvp_te_global_rec, overlay_ocni_mpls_te_rsvp_te_global_schema);
// This record has no State directly under its root. The path goes through SoftPreemption first,
// unlike the records whose first definition begins with State.
BAG_PIN(overlay_ocni_mpls_te_rsvp_te_global_rec, overlay_ocni_mpls_te_rsvp_te_global_schema, SoftPreemption.State.Enable);
BAG_PIN(overlay_ocni_mpls_te_rsvp_te_global_rec, overlay_ocni_mpls_te_rsvp_te_global_schema, SoftPreemption.State.SoftPreemptionTimeout);

using overlay_ocni_mpls_te_interface_ref_schema = bag_derive::bag<
    "$51={State}$49;$1=s;$49={Interface}p($1){Subinterface}p(D);">;
// Apart from the labels this is the same text as the admin_group catalogue, with the same numbers.
// Two bags can share a shape, and the member names in the pins keep them distinct.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_te_interface_ref_schema, "$51=$49.;$1=s;$49=p($1)p(D);", 16, 2);
BAG_DESCRIPTOR(overlay_ocni_mpls_te_interface_ref, overlay_ocni_mpls_te_interface_ref_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_te_interface_ref_rec, overlay_ocni_mpls_te_interface_ref_schema);
BAG_PIN(overlay_ocni_mpls_te_interface_ref_rec, overlay_ocni_mpls_te_interface_ref_schema, State.Interface);
BAG_PIN(overlay_ocni_mpls_te_interface_ref_rec, overlay_ocni_mpls_te_interface_ref_schema, State.Subinterface);

using overlay_ocni_mpls_te_bandwidth_reservation_schema = bag_derive::bag<
    "$54={State}$52;$1=s;$52={Priority}p($1){AvailableBandwidth}p(H){ReservedBandwidth}p(H){ActiveReservationsCount}p(H){HighwaterMark}p(H);">;
// Five p members give 40 bytes. The four members after Priority all read p(H), so neither this
// text nor the size would show a change in their order.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_te_bandwidth_reservation_schema, "$54=$52.;$1=s;$52=p($1)p(H)p(H)p(H)p(H);", 40, 2);
BAG_DESCRIPTOR(overlay_ocni_mpls_te_bandwidth_reservation, overlay_ocni_mpls_te_bandwidth_reservation_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_te_bandwidth_reservation_rec, overlay_ocni_mpls_te_bandwidth_reservation_schema);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_reservation_rec, overlay_ocni_mpls_te_bandwidth_reservation_schema, State.Priority);
// Priority fills the first 8 bytes, so the four H members follow at offsets 8, 16, 24 and 32, in
// the order of the pins.
BAG_PIN(overlay_ocni_mpls_te_bandwidth_reservation_rec, overlay_ocni_mpls_te_bandwidth_reservation_schema, State.AvailableBandwidth);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_reservation_rec, overlay_ocni_mpls_te_bandwidth_reservation_schema, State.ReservedBandwidth);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_reservation_rec, overlay_ocni_mpls_te_bandwidth_reservation_schema, State.ActiveReservationsCount);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_reservation_rec, overlay_ocni_mpls_te_bandwidth_reservation_schema, State.HighwaterMark);

using overlay_ocni_mpls_te_subscription_schema = bag_derive::bag<
    "$57={State}$55;$55={AdjustedAbsoluteSubscriptionBw}p(H);">;
// A single p member gives 8 bytes, and without a $1 in use the only definition after the first is
// $55.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_te_subscription_schema, "$57=$55.;$55=p(H);", 8, 1);
BAG_DESCRIPTOR(overlay_ocni_mpls_te_subscription, overlay_ocni_mpls_te_subscription_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_te_subscription_rec, overlay_ocni_mpls_te_subscription_schema);
BAG_PIN(overlay_ocni_mpls_te_subscription_rec, overlay_ocni_mpls_te_subscription_schema, State.AdjustedAbsoluteSubscriptionBw);

using overlay_ocni_mpls_te_protection_schema = bag_derive::bag<
    "$60={State}$58;$1=s;$58={LinkProtectionStyleRequested}p($1);">;
// The member is reached through State, so $58 counts as a definition beside $1 and the last number
// is 2. A bag that holds its one member directly, such as the named explicit path below, has 1.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_te_protection_schema, "$60=$58.;$1=s;$58=p($1);", 8, 2);
BAG_DESCRIPTOR(overlay_ocni_mpls_te_protection, overlay_ocni_mpls_te_protection_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_te_protection_rec, overlay_ocni_mpls_te_protection_schema);
BAG_PIN(overlay_ocni_mpls_te_protection_rec, overlay_ocni_mpls_te_protection_schema, State.LinkProtectionStyleRequested);

using overlay_ocni_mpls_te_named_explicit_path_state_schema = bag_derive::bag<
    "$61={Name}p($1);$1=s;">;
// The member stands in the first definition, so only $1 follows it. The size is still 8, because a
// State level would add a definition but no bytes.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_te_named_explicit_path_state_schema, "$61=p($1);$1=s;", 8, 1);
BAG_DESCRIPTOR(overlay_ocni_mpls_te_named_explicit_path_state, overlay_ocni_mpls_te_named_explicit_path_state_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_te_named_explicit_path_state_rec, overlay_ocni_mpls_te_named_explicit_path_state_schema);
BAG_PIN(overlay_ocni_mpls_te_named_explicit_path_state_rec, overlay_ocni_mpls_te_named_explicit_path_state_schema, Name);

using overlay_ocni_mpls_te_explicit_route_object_schema = bag_derive::bag<
    "$64={State}$62;$1=s;$62={Address}p($1){HopType}p([openconfig_mpls_te_mpls_hop_type_]e){Index}p(C);">;
// Three p members of three different bracketed types still take 8 bytes each, 24 in all. Since the
// types differ, a changed member order would already show in this text.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_te_explicit_route_object_schema, "$64=$62.;$1=s;$62=p($1)p(e)p(C);", 24, 2);
BAG_DESCRIPTOR(overlay_ocni_mpls_te_explicit_route_object, overlay_ocni_mpls_te_explicit_route_object_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_te_explicit_route_object_rec, overlay_ocni_mpls_te_explicit_route_object_schema);
BAG_PIN(overlay_ocni_mpls_te_explicit_route_object_rec, overlay_ocni_mpls_te_explicit_route_object_schema, State.Address);
BAG_PIN(overlay_ocni_mpls_te_explicit_route_object_rec, overlay_ocni_mpls_te_explicit_route_object_schema, State.HopType);
// Third member, at offset 16; its 8 bytes end at the checked size of 24.
BAG_PIN(overlay_ocni_mpls_te_explicit_route_object_rec, overlay_ocni_mpls_te_explicit_route_object_schema, State.Index);

using overlay_ocni_mpls_te_tunnel_state_schema = bag_derive::bag<
    "$67={Name}p($1){Type}p($1){SignalingProtocol}p($1){Description}p($1){AdminStatus}p($1){MetricType}p($1){Metric}p(d){ShortcutEligible}p(b){ProtectionStyleRequested}p($1){ReoptimizeTimer}p(I){Source}p($1){SoftPreemption}p(b){SetupPriority}p(C){HoldPriority}p(C){OperStatus}p($1){Role}p($1){AutoGenerated}p(b){Counters}$65;$1=s;$65={Bytes}p(H){Packets}p(H){PathChanges}p(H){StateChanges}p(H){OnlineTime}p(H){CurrentPathTime}p(H){NextReoptimizationTime}p(H);">;
// Seventeen p members stand in the first definition and seven more in $65, so 24 * 8 = 192.
// Letters are compared with their case: Metric reads p(d), while other bags use p(D), and the two
// are different types to this check.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_te_tunnel_state_schema, "$67=p($1)p($1)p($1)p($1)p($1)p($1)p(d)p(b)p($1)p(I)p($1)p(b)p(C)p(C)p($1)p($1)p(b)$65.;$1=s;$65=p(H)p(H)p(H)p(H)p(H)p(H)p(H);", 192, 2);
BAG_DESCRIPTOR(overlay_ocni_mpls_te_tunnel_state, overlay_ocni_mpls_te_tunnel_state_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, Name);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, Type);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, SignalingProtocol);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, Description);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, AdminStatus);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, MetricType);
// Six members precede it, so its offset is 48. It is the one member in these schemas with the
// lower-case d type, so its struct type should not be copied from a neighbouring D member.
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, Metric);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, ShortcutEligible);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, ProtectionStyleRequested);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, ReoptimizeTimer);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, Source);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, SoftPreemption);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, SetupPriority);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, HoldPriority);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, OperStatus);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, Role);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, AutoGenerated);
// Counters is the last member of the first definition and lies inline after the seventeen others,
// at 17 * 8 = 136. A new member placed before it moves all seven counters.
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, Counters.Bytes);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, Counters.Packets);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, Counters.PathChanges);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, Counters.StateChanges);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, Counters.OnlineTime);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, Counters.CurrentPathTime);
BAG_PIN(overlay_ocni_mpls_te_tunnel_state_rec, overlay_ocni_mpls_te_tunnel_state_schema, Counters.NextReoptimizationTime);

using overlay_ocni_mpls_te_bandwidth_schema = bag_derive::bag<
    "$82={State}$68{AutoBandwidth}$80;$68={SpecificationType}p([openconfig_mpls_te_te_bandwidth_type_]e){SetBandwidth}p(H){SignaledBandwidth}p(H);$70={Enabled}p(b){MinBw}p(H){MaxBw}p(H){AdjustInterval}p(D){AdjustThreshold}p(C){IntervalHighBw}p(H);$72={Enabled}p(b){OverflowThreshold}p(C){TriggerEventCount}p(I);$74={State}$72;$76={Enabled}p(b){UnderflowThreshold}p(C){TriggerEventCount}p(I);$78={State}$76;$80={State}$70{Overflow}$74{Underflow}$78;">;
// Fifteen p members give 120 bytes: three in State, six in AutoBandwidth.State and three each in
// Overflow and Underflow. The groups nest up to three levels deep, but the bytes simply follow one
// another in the order the references are read. Seven definitions come after the first, and $1 is
// not among them.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_te_bandwidth_schema, "$82=$68.$80.;$68=p(e)p(H)p(H);$70=p(b)p(H)p(H)p(D)p(C)p(H);$72=p(b)p(C)p(I);$74=$72.;$76=p(b)p(C)p(I);$78=$76.;$80=$70.$74.$78.;", 120, 7);
BAG_DESCRIPTOR(overlay_ocni_mpls_te_bandwidth, overlay_ocni_mpls_te_bandwidth_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_te_bandwidth_rec, overlay_ocni_mpls_te_bandwidth_schema);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_rec, overlay_ocni_mpls_te_bandwidth_schema, State.SpecificationType);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_rec, overlay_ocni_mpls_te_bandwidth_schema, State.SetBandwidth);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_rec, overlay_ocni_mpls_te_bandwidth_schema, State.SignaledBandwidth);
// Enabled occurs three times in this record, and the full path tells them apart: offset 24 here,
// 72 under Overflow and 96 under Underflow.
BAG_PIN(overlay_ocni_mpls_te_bandwidth_rec, overlay_ocni_mpls_te_bandwidth_schema, AutoBandwidth.State.Enabled);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_rec, overlay_ocni_mpls_te_bandwidth_schema, AutoBandwidth.State.MinBw);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_rec, overlay_ocni_mpls_te_bandwidth_schema, AutoBandwidth.State.MaxBw);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_rec, overlay_ocni_mpls_te_bandwidth_schema, AutoBandwidth.State.AdjustInterval);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_rec, overlay_ocni_mpls_te_bandwidth_schema, AutoBandwidth.State.AdjustThreshold);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_rec, overlay_ocni_mpls_te_bandwidth_schema, AutoBandwidth.State.IntervalHighBw);
// AutoBandwidth.State takes six members from offset 24, so Overflow begins at 24 + 48 = 72.
BAG_PIN(overlay_ocni_mpls_te_bandwidth_rec, overlay_ocni_mpls_te_bandwidth_schema, AutoBandwidth.Overflow.State.Enabled);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_rec, overlay_ocni_mpls_te_bandwidth_schema, AutoBandwidth.Overflow.State.OverflowThreshold);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_rec, overlay_ocni_mpls_te_bandwidth_schema, AutoBandwidth.Overflow.State.TriggerEventCount);
// $72 and $76 have the same shape, p(b)p(C)p(I), so Underflow repeats Overflow's layout 24 bytes
// further on. Exchanging the two groups would leave the size at 120, and the pins tell which group
// comes first.
BAG_PIN(overlay_ocni_mpls_te_bandwidth_rec, overlay_ocni_mpls_te_bandwidth_schema, AutoBandwidth.Underflow.State.Enabled);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_rec, overlay_ocni_mpls_te_bandwidth_schema, AutoBandwidth.Underflow.State.UnderflowThreshold);
BAG_PIN(overlay_ocni_mpls_te_bandwidth_rec, overlay_ocni_mpls_te_bandwidth_schema, AutoBandwidth.Underflow.State.TriggerEventCount);

using overlay_ocni_mpls_te_p2p_tunnel_attributes_state_schema = bag_derive::bag<
    "$83={Destination}p($1);$1=s;">;
// Same shape and numbers as the named explicit path state, under another label: one member
// directly in the first definition, 8 bytes, and $1 as the only other definition.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_te_p2p_tunnel_attributes_state_schema, "$83=p($1);$1=s;", 8, 1);
BAG_DESCRIPTOR(overlay_ocni_mpls_te_p2p_tunnel_attributes_state, overlay_ocni_mpls_te_p2p_tunnel_attributes_state_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_te_p2p_tunnel_attributes_state_rec, overlay_ocni_mpls_te_p2p_tunnel_attributes_state_schema);
BAG_PIN(overlay_ocni_mpls_te_p2p_tunnel_attributes_state_rec, overlay_ocni_mpls_te_p2p_tunnel_attributes_state_schema, Destination);

using overlay_ocni_mpls_te_p2p_primary_path_schema = bag_derive::bag<
    "$90={State}$84{AdminGroups}$88;$1=s;$84={Name}p($1){PathComputationMethod}p($1){UseCspf}p(b){CspfTiebreaker}p([openconfig_mpls_te_cspf_tie_breaking_]e){ExplicitPathName}p($1){Preference}p(C){SetupPriority}p(C){HoldPriority}p(C){RetryTimer}p(I){CspfMetric}p(H);$86={ExcludeGroup}a($1){IncludeAllGroup}a($1){IncludeAnyGroup}a($1);$88={State}$86;">;
// State has ten p members, 80 bytes, and AdminGroups has three a members of 16, 48 bytes, which
// makes 128. The definitions after the first are $1, $84, $86 and $88.
BAG_CHECK_CATALOGUE(overlay_ocni_mpls_te_p2p_primary_path_schema, "$90=$84.$88.;$1=s;$84=p($1)p($1)p(b)p(e)p($1)p(C)p(C)p(C)p(I)p(H);$86=a($1)a($1)a($1);$88=$86.;", 128, 4);
BAG_DESCRIPTOR(overlay_ocni_mpls_te_p2p_primary_path, overlay_ocni_mpls_te_p2p_primary_path_schema, LIBRARY, 0);
BAG_PIN_SIZE(overlay_ocni_mpls_te_p2p_primary_path_rec, overlay_ocni_mpls_te_p2p_primary_path_schema);
BAG_PIN(overlay_ocni_mpls_te_p2p_primary_path_rec, overlay_ocni_mpls_te_p2p_primary_path_schema, State.Name);
BAG_PIN(overlay_ocni_mpls_te_p2p_primary_path_rec, overlay_ocni_mpls_te_p2p_primary_path_schema, State.PathComputationMethod);
BAG_PIN(overlay_ocni_mpls_te_p2p_primary_path_rec, overlay_ocni_mpls_te_p2p_primary_path_schema, State.UseCspf);
BAG_PIN(overlay_ocni_mpls_te_p2p_primary_path_rec, overlay_ocni_mpls_te_p2p_primary_path_schema, State.CspfTiebreaker);
BAG_PIN(overlay_ocni_mpls_te_p2p_primary_path_rec, overlay_ocni_mpls_te_p2p_primary_path_schema, State.ExplicitPathName);
BAG_PIN(overlay_ocni_mpls_te_p2p_primary_path_rec, overlay_ocni_mpls_te_p2p_primary_path_schema, State.Preference);
BAG_PIN(overlay_ocni_mpls_te_p2p_primary_path_rec, overlay_ocni_mpls_te_p2p_primary_path_schema, State.SetupPriority);
BAG_PIN(overlay_ocni_mpls_te_p2p_primary_path_rec, overlay_ocni_mpls_te_p2p_primary_path_schema, State.HoldPriority);
BAG_PIN(overlay_ocni_mpls_te_p2p_primary_path_rec, overlay_ocni_mpls_te_p2p_primary_path_schema, State.RetryTimer);
// Tenth and last member of State, at offset 72, so the admin groups start at 80.
BAG_PIN(overlay_ocni_mpls_te_p2p_primary_path_rec, overlay_ocni_mpls_te_p2p_primary_path_schema, State.CspfMetric);
// The three arrays have one type and lie 16 bytes apart, at 80, 96 and 112. Their order in the
// struct therefore decides whether a group name is read as excluded, as one of an include-all set
// or as one of an include-any set.
BAG_PIN_ARRAY(overlay_ocni_mpls_te_p2p_primary_path_rec, overlay_ocni_mpls_te_p2p_primary_path_schema, AdminGroups.State.ExcludeGroup);
BAG_PIN_ARRAY(overlay_ocni_mpls_te_p2p_primary_path_rec, overlay_ocni_mpls_te_p2p_primary_path_schema, AdminGroups.State.IncludeAllGroup);
BAG_PIN_ARRAY(overlay_ocni_mpls_te_p2p_primary_path_rec, overlay_ocni_mpls_te_p2p_primary_path_schema, AdminGroups.State.IncludeAnyGroup);

// Lists the eighteen descriptors in the order they are defined above. Defining a bag does not
// enter it here: a new one needs its own line, or code that goes through this table will not meet
// it.
const bag_descriptor *const te_bag_descriptors[] = {
    &overlay_ocni_mpls_te_global,
    &overlay_ocni_mpls_te_state,
    &overlay_ocni_mpls_te_members_list,
    &overlay_ocni_mpls_te_admin_group,
    &overlay_ocni_mpls_te_te_lsp_timers,
    &overlay_ocni_mpls_te_bandwidth_measurement,
    &overlay_ocni_mpls_te_interface,
    &overlay_ocni_mpls_te_rsvp_te_global,
    &overlay_ocni_mpls_te_interface_ref,
    &overlay_ocni_mpls_te_bandwidth_reservation,
    &overlay_ocni_mpls_te_subscription,
    &overlay_ocni_mpls_te_protection,
    &overlay_ocni_mpls_te_named_explicit_path_state,
    &overlay_ocni_mpls_te_explicit_route_object,
    &overlay_ocni_mpls_te_tunnel_state,
    &overlay_ocni_mpls_te_bandwidth,
    &overlay_ocni_mpls_te_p2p_tunnel_attributes_state,
    &overlay_ocni_mpls_te_p2p_primary_path,
};
// Taken from the table itself, so it follows when an entry is added or removed, and it is 18 for
// the entries above. The division needs the complete array type, which is known here where the
// initialiser sets the length; a pointer to the table would not give it.
const size_t te_bag_count = sizeof(te_bag_descriptors) / sizeof(te_bag_descriptors[0]);
