/*
 * ocni_te_show.cpp - ocni_te_show as one description: the TE control
 * process check, the options, the session texts and the show commands,
 * each with where its keys are found.
 */
#include "mpls_te_show.h"

#include "mpls_te_show_util.h"

namespace {

/* The front end passes these names with a value; none selects a command. */
constexpr show::long_option kLongOptions[] = {
    {"telemetry_ocni_global", 1},
    {"telemetry_ocni_lsp_timers", 2},
    {"telemetry_ocni_bw_measurement", 3},
    {"telemetry_ocni_srlg", 7},
    {"telemetry_ocni_admin_group", 8},
    {"telemetry_ocni_tunnels", 6},
    {"telemetry_ocni_te_interface_attributes", 5},
    {"telemetry_ocni_ip_explicit_path", 4},
    {"telemetry_ocni_te_interface_bw_reservation", 9},
};

using request = show::request;
using show::session;
using printer = show::printer;

/* The TE tool's saved options as its handlers take them: the values of
 * -i, -n and -p, owned by the request and null when not given. */
struct te_show_options {
    const char *interface_id;
    const char *tunnel_name;
    const char *priority;
};

te_show_options te_show_options_of(const request &r)
{
    return {r.option('i'), r.option('n'), r.option('p')};
}

/* Interfaces and admin groups are items; tunnels and SRLGs are subtrees. */
constexpr show::key_source kInterfaces = {MPLS_TE_INTERFACES, "", false, 'i'};
constexpr show::key_source kTunnels = {MPLS_TE_TUNNELS, "", true, 'n'};
constexpr show::key_source kSrlgs = {MPLS_TE_SRLGS, "", true, '\0'};
constexpr show::key_source kAdminGroups = {MPLS_TE_ADMIN_GROUPS, "", false, '\0'};
/* The priorities of one interface's reservations. */
constexpr show::key_source kPriorities = {MPLS_TE_RSVP_INTERFACES, MPLS_TE_RESERVATIONS, false, 'p'};

constexpr show::command kCommands[] = {
    {1, [](session &s, printer &p, const request &) { mpls_te_show_global(s, p); }},
    {2, [](session &s, printer &p, const request &) { mpls_te_show_lsp_timers(s, p); }},
    {3, [](session &s, printer &p, const request &) { mpls_te_show_bw_measurement(s, p); }},
    {4, [](session &s, printer &p, const request &) { mpls_te_show_named_explicit_paths(s, p); }},
    {5,
     [](session &s, printer &p, const request &r) {
         mpls_te_show_interface_attributes(s, p, te_show_options_of(r).interface_id);
     },
     kInterfaces},
    {6, [](session &s, printer &p, const request &r) { mpls_te_show_tunnel(s, p, te_show_options_of(r).tunnel_name); },
     kTunnels},
    {7, [](session &s, printer &p, const request &r) { mpls_te_show_srlg(s, p, r.argument); }, kSrlgs},
    {8, [](session &s, printer &p, const request &r) { mpls_te_show_admin_group(s, p, r.argument); }, kAdminGroups},
    {9,
     [](session &s, printer &p, const request &r) {
         const te_show_options o = te_show_options_of(r);
         mpls_te_show_bw_reservations(s, p, o.interface_id, o.priority);
     },
     kInterfaces, kPriorities},
};

} // namespace

const show::program ocni_te_show_program = {
    .name = "ocni_te_show",
    .root = "/oper/overlays/gl/ocni_mpls_te/openconfig-network-instance/",
    .texts = te_text::kSession,
    .needs_process = "te_control",
    .process_down = {show::stream::out, te_text::kNotEnabled},
    .process_down_result = 22,
    .needs_code = false,
    .no_code = {},
    .no_code_result = 0,
    .options = {"i:n:p:", kLongOptions, te_text::kUnrecognisedArgument},
    .unknown = te_text::kUnrecognisedCommand,
    .unknown_result = 0,
    .exit_rule = show::exit_rule::status,
    .commands = kCommands,
};
