/*
 * rsvp_record_view.cpp - how each RSVP bag is printed: its container and one
 * table of (label, member, form) per bag, read by a single line writer.
 */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

#include "rsvp_bags.h"
#include "rsvp_show.h"

namespace {

/* How a present member is printed. */
enum class rsvp_form { number, wide, hex, text, flag, masked };

/* What the member points to. */
enum class rsvp_value { u8, u16, u32, enumeration, u64, text };

struct rsvp_line {
    const char *label;
    std::size_t offset;
    rsvp_form form;
    rsvp_value value;
};

template <typename Member>
consteval rsvp_value rsvp_value_of()
{
    if constexpr (std::is_same_v<Member, uint8_t *>)
        return rsvp_value::u8;
    else if constexpr (std::is_same_v<Member, uint16_t *>)
        return rsvp_value::u16;
    else if constexpr (std::is_same_v<Member, uint32_t *>)
        return rsvp_value::u32;
    else if constexpr (std::is_same_v<Member, int32_t *>)
        return rsvp_value::enumeration;
    else if constexpr (std::is_same_v<Member, uint64_t *>)
        return rsvp_value::u64;
    else {
        static_assert(std::is_same_v<Member, char **>, "a member type no form prints");
        return rsvp_value::text;
    }
}

consteval bool rsvp_form_fits(rsvp_form form, rsvp_value value)
{
    switch (form) {
    case rsvp_form::number:
        return value == rsvp_value::u8 || value == rsvp_value::u16 || value == rsvp_value::u32 ||
               value == rsvp_value::enumeration;
    case rsvp_form::wide:
    case rsvp_form::hex:
        return value == rsvp_value::u64;
    case rsvp_form::flag:
        return value == rsvp_value::u32;
    case rsvp_form::text:
    case rsvp_form::masked:
        return value == rsvp_value::text;
    }
    return false;
}

template <rsvp_form Form, typename Member>
consteval rsvp_line rsvp_line_of(const char *label, std::size_t offset)
{
    static_assert(rsvp_form_fits(Form, rsvp_value_of<Member>()), "the form does not fit the member's type");
    return {label, offset, Form, rsvp_value_of<Member>()};
}

/* One line of a table: the member's type is checked against the form. */
#define RSVP_LINE(record, label, member, form) \
    rsvp_line_of<rsvp_form::form, decltype(std::declval<const record &>().member)>(label, offsetof(record, member))

#define GLOBAL_LINE(label, member, form) RSVP_LINE(overlay_ocni_mpls_rsvp_global_rec, label, member, form)
constexpr rsvp_line rsvp_global_lines[] = {
    GLOBAL_LINE("gr->enable", GracefulRestart.State.Enable, flag),
    GLOBAL_LINE("gr->restart_time", GracefulRestart.State.RestartTime, number),
    GLOBAL_LINE("gr->recovery_time", GracefulRestart.State.RecoveryTime, number),
    GLOBAL_LINE("hello->hello_interval", Hellos.State.HelloInterval, number),
    GLOBAL_LINE("hello->refresh_reduction", Hellos.State.RefreshReduction, flag),
    GLOBAL_LINE("counters->path_timeouts", State.Counters.PathTimeouts, wide),
    GLOBAL_LINE("counters->reservation_timeouts", State.Counters.ReservationTimeouts, wide),
    GLOBAL_LINE("counters->rate_limited_messages", State.Counters.RateLimitedMessages, wide),
    GLOBAL_LINE("counters->in_path_messages", State.Counters.InPathMessages, wide),
    GLOBAL_LINE("counters->in_path_error_messages", State.Counters.InPathErrorMessages, wide),
    GLOBAL_LINE("counters->in_path_tear_messages", State.Counters.InPathTearMessages, wide),
    GLOBAL_LINE("counters->in_reservation_messages", State.Counters.InReservationMessages, wide),
    GLOBAL_LINE("counters->in_reservation_error_messages", State.Counters.InReservationErrorMessages, wide),
    GLOBAL_LINE("counters->in_reservation_tear_messages", State.Counters.InReservationTearMessages, wide),
    GLOBAL_LINE("counters->in_hello_messages", State.Counters.InHelloMessages, wide),
    GLOBAL_LINE("counters->in_srefresh_messages", State.Counters.InSrefreshMessages, wide),
    GLOBAL_LINE("counters->in_ack_messages", State.Counters.InAckMessages, wide),
    GLOBAL_LINE("counters->out_path_messages", State.Counters.OutPathMessages, wide),
    GLOBAL_LINE("counters->out_path_error_messages", State.Counters.OutPathErrorMessages, wide),
    GLOBAL_LINE("counters->out_path_tear_messages", State.Counters.OutPathTearMessages, wide),
    GLOBAL_LINE("counters->out_reservation_messages", State.Counters.OutReservationMessages, wide),
    GLOBAL_LINE("counters->out_reservation_error_messages", State.Counters.OutReservationErrorMessages, wide),
    GLOBAL_LINE("counters->out_reservation_tear_messages", State.Counters.OutReservationTearMessages, wide),
    GLOBAL_LINE("counters->out_hello_messages", State.Counters.OutHelloMessages, wide),
    GLOBAL_LINE("counters->out_srefresh_messages", State.Counters.OutSrefreshMessages, wide),
    GLOBAL_LINE("counters->out_ack_messages", State.Counters.OutAckMessages, wide),
    GLOBAL_LINE("errors->authentication_fail", State.Counters.Errors.AuthenticationFail, wide),
    GLOBAL_LINE("errors->bad_checksum", State.Counters.Errors.BadChecksum, wide),
    GLOBAL_LINE("errors->bad_packet_length", State.Counters.Errors.BadPacketLength, wide),
    GLOBAL_LINE("errors->bad_packet_format", State.Counters.Errors.BadPacketFormat, wide),
    GLOBAL_LINE("errors->transmit_failure", State.Counters.Errors.TransmitFailure, wide),
};

#define INTERFACE_LINE(label, member, form) RSVP_LINE(overlay_ocni_mpls_rsvp_interface_rec, label, member, form)
constexpr rsvp_line rsvp_interface_lines[] = {
    INTERFACE_LINE("interface_id", State.InterfaceId, text),
    INTERFACE_LINE("max_link_bandwidth", State.MaxLinkBandwidth, wide),
    INTERFACE_LINE("counters->in_path_messages", State.Counters.InPathMessages, wide),
    INTERFACE_LINE("counters->in_path_error_messages", State.Counters.InPathErrorMessages, wide),
    INTERFACE_LINE("counters->in_path_tear_messages", State.Counters.InPathTearMessages, wide),
    INTERFACE_LINE("counters->in_reservation_messages", State.Counters.InReservationMessages, wide),
    INTERFACE_LINE("counters->in_reservation_error_messages", State.Counters.InReservationErrorMessages, wide),
    INTERFACE_LINE("counters->in_reservation_tear_messages", State.Counters.InReservationTearMessages, wide),
    INTERFACE_LINE("counters->in_hello_messages", State.Counters.InHelloMessages, wide),
    INTERFACE_LINE("counters->in_srefresh_messages", State.Counters.InSrefreshMessages, wide),
    INTERFACE_LINE("counters->in_ack_messages", State.Counters.InAckMessages, wide),
    INTERFACE_LINE("counters->out_path_messages", State.Counters.OutPathMessages, wide),
    INTERFACE_LINE("counters->out_path_error_messages", State.Counters.OutPathErrorMessages, wide),
    INTERFACE_LINE("counters->out_path_tear_messages", State.Counters.OutPathTearMessages, wide),
    INTERFACE_LINE("counters->out_reservation_messages", State.Counters.OutReservationMessages, wide),
    INTERFACE_LINE("counters->out_reservation_error_messages", State.Counters.OutReservationErrorMessages, wide),
    INTERFACE_LINE("counters->out_reservation_tear_messages", State.Counters.OutReservationTearMessages, wide),
    INTERFACE_LINE("counters->out_hello_messages", State.Counters.OutHelloMessages, wide),
    INTERFACE_LINE("counters->out_srefresh_messages", State.Counters.OutSrefreshMessages, wide),
    INTERFACE_LINE("counters->out_ack_messages", State.Counters.OutAckMessages, wide),
    INTERFACE_LINE("errors->authentication_fail", State.Counters.Errors.AuthenticationFail, wide),
    INTERFACE_LINE("errors->bad_checksum", State.Counters.Errors.BadChecksum, wide),
    INTERFACE_LINE("errors->bad_packet_length", State.Counters.Errors.BadPacketLength, wide),
    INTERFACE_LINE("errors->bad_packet_format", State.Counters.Errors.BadPacketFormat, wide),
    INTERFACE_LINE("errors->transmit_failure", State.Counters.Errors.TransmitFailure, wide),
    INTERFACE_LINE("ref->interface", InterfaceRef.State.Interface, text),
    INTERFACE_LINE("ref->subinterface", InterfaceRef.State.Subinterface, number),
    INTERFACE_LINE("authentication->enable", Authentication.State.Enable, flag),
    INTERFACE_LINE("authentication->authentication_key", Authentication.State.AuthenticationKey, masked),
    INTERFACE_LINE("hellos->hello_interval", Hellos.State.HelloInterval, number),
    INTERFACE_LINE("hellos->refresh_reduction", Hellos.State.RefreshReduction, flag),
    INTERFACE_LINE("subscription->subscription", Subscription.State.Subscription, number),
    INTERFACE_LINE("subscription->calculated_absolute_subscription_bw",
                   Subscription.State.CalculatedAbsoluteSubscriptionBw, wide),
};

#define NEIGHBOR_LINE(label, member, form) RSVP_LINE(overlay_ocni_mpls_rsvp_neighbor_rec, label, member, form)
constexpr rsvp_line rsvp_neighbor_lines[] = {
    NEIGHBOR_LINE("neighbor->address", State.Address, text),
    NEIGHBOR_LINE("neighbor->detected_interface", State.DetectedInterface, text),
    NEIGHBOR_LINE("neighbor->neighbor_status", State.NeighborStatus, number),
    NEIGHBOR_LINE("neighbor->refresh_reduction", State.RefreshReduction, flag),
};

#define STATE_LINE(label, member, form) RSVP_LINE(overlay_ocni_mpls_rsvp_state_rec, label, member, form)
constexpr rsvp_line rsvp_state_lines[] = {
    STATE_LINE("state->local_index", LocalIndex, hex),
    STATE_LINE("state->source_address", SourceAddress, text),
    STATE_LINE("state->destination_address", DestinationAddress, text),
    STATE_LINE("state->tunnel_id", TunnelId, number),
    STATE_LINE("state->lsp_id", LspId, number),
    STATE_LINE("state->session_name", SessionName, text),
    STATE_LINE("state->status", Status, number),
    STATE_LINE("state->type", Type, text),
    STATE_LINE("state->protection_requested", ProtectionRequested, text),
    STATE_LINE("state->label_in", LabelIn, text),
    STATE_LINE("state->label_out", LabelOut, text),
    STATE_LINE("tspec->rate", SenderTspec.Rate, text),
    STATE_LINE("tspec->size", SenderTspec.Size, text),
    STATE_LINE("tspec->peak_data_rate", SenderTspec.PeakDataRate, text),
};

#define RECORD_ROUTE_LINE(label, member, form) \
    RSVP_LINE(overlay_ocni_mpls_rsvp_record_route_object_rec, label, member, form)
constexpr rsvp_line rsvp_record_route_lines[] = {
    RECORD_ROUTE_LINE("record_route->index", State.Index, number),
    RECORD_ROUTE_LINE("record_route->address", State.Address, text),
    RECORD_ROUTE_LINE("record_route->reported_label", State.ReportedLabel, text),
    RECORD_ROUTE_LINE("record_route->reported_flags", State.ReportedFlags, number),
};

#define EXPLICIT_ROUTE_LINE(label, member, form) \
    RSVP_LINE(overlay_ocni_mpls_rsvp_explicit_route_object_rec, label, member, form)
constexpr rsvp_line rsvp_explicit_route_lines[] = {
    EXPLICIT_ROUTE_LINE("explicit_route->index", State.Index, wide),
    EXPLICIT_ROUTE_LINE("explicit_route->ip_prefix", State.IpPrefix, text),
    EXPLICIT_ROUTE_LINE("explicit_route->interface_id", State.InterfaceId, number),
    EXPLICIT_ROUTE_LINE("explicit_route->loose", State.Loose, flag),
};

struct rsvp_record_view {
    const bag_descriptor *bag;
    const char *container;
    std::span<const rsvp_line> lines;
};

/* Each bag has one container, whichever command decoded it. */
const rsvp_record_view rsvp_record_views[] = {
    {&overlay_ocni_mpls_rsvp_global, "global", rsvp_global_lines},
    {&overlay_ocni_mpls_rsvp_interface, "interface-attributes/interface", rsvp_interface_lines},
    {&overlay_ocni_mpls_rsvp_neighbor, "neighbors/neighbor", rsvp_neighbor_lines},
    {&overlay_ocni_mpls_rsvp_state, "sessions/session", rsvp_state_lines},
    {&overlay_ocni_mpls_rsvp_record_route_object, "sessions/session/record-route-objects/record-route-object",
     rsvp_record_route_lines},
    {&overlay_ocni_mpls_rsvp_explicit_route_object,
     "sessions/session/explicit-route-objects/explicit-route-object", rsvp_explicit_route_lines},
};

/* The key is a secret: only this text stands for a set key. */
constexpr const char *RSVP_KEY_MASK = "********";

template <typename T>
T rsvp_value_at(const void *pointer)
{
    T value;
    std::memcpy(&value, pointer, sizeof value);
    return value;
}

void rsvp_show_line(const rsvp_line &line, const void *record)
{
    const void *value =
        rsvp_value_at<const void *>(static_cast<const unsigned char *>(record) + line.offset);
    if (value == nullptr) {
        std::printf("%s: NO_VALUE\n", line.label);
        return;
    }
    switch (line.form) {
    case rsvp_form::number: {
        unsigned number = 0;
        switch (line.value) {
        case rsvp_value::u8: number = *static_cast<const uint8_t *>(value); break;
        case rsvp_value::u16: number = *static_cast<const uint16_t *>(value); break;
        case rsvp_value::u32: number = *static_cast<const uint32_t *>(value); break;
        case rsvp_value::enumeration:
            number = static_cast<unsigned>(*static_cast<const int32_t *>(value));
            break;
        case rsvp_value::u64:
        case rsvp_value::text: break;
        }
        std::printf("%s: %u\n", line.label, number);
        break;
    }
    case rsvp_form::wide:
        std::printf("%s: %lu\n", line.label,
                    static_cast<unsigned long>(*static_cast<const uint64_t *>(value)));
        break;
    case rsvp_form::hex:
        std::printf("%s: %lx\n", line.label,
                    static_cast<unsigned long>(*static_cast<const uint64_t *>(value)));
        break;
    case rsvp_form::text: {
        const char *text = *static_cast<char *const *>(value);
        if (text == nullptr)
            std::printf("%s: NO_VALUE\n", line.label);
        else
            std::printf("%s: %s\n", line.label, text);
        break;
    }
    case rsvp_form::flag:
        std::printf("%s: %s\n", line.label, *static_cast<const uint32_t *>(value) != 0 ? "TRUE" : "FALSE");
        break;
    case rsvp_form::masked:
        std::printf("%s: %s\n", line.label, RSVP_KEY_MASK);
        break;
    }
}

} // namespace

void rsvp_show_record(const bag_descriptor *bag, const void *record)
{
    for (const rsvp_record_view &view : rsvp_record_views) {
        if (view.bag != bag) continue;
        std::printf("OCNI MPLS PATH:\n");
        std::printf("[OCNI/mpls/signaling-protocols/rsvp-te/%s/state]\n", view.container);
        for (const rsvp_line &line : view.lines) rsvp_show_line(line, record);
        std::printf("\n");
        return;
    }
}
