/*
 * rsvp_request.cpp - ocni_rsvp_show as one description: the show command
 * code must be there before the bind, and any failure exits 1.
 */
#include "rsvp_show.h"

namespace {

// Maps each show command code to the function that carries it out, and describes the whole program
// as data that main passes to show::main. The lambdas drop the request because no command here
// reads anything from it.
constexpr show::command kCommands[] = {
    {1, [](show::session &s, show::printer &p, const show::request &) { rsvp_show_global(s, p); }},
    {2, [](show::session &s, show::printer &p, const show::request &) { rsvp_show_interfaces(s, p); }},
    {3, [](show::session &s, show::printer &p, const show::request &) { rsvp_show_sessions(s, p); }},
    {4, [](show::session &s, show::printer &p, const show::request &) { rsvp_show_neighbors(s, p); }},
};

} // namespace

// No process check is configured, but a command code is required: without one, the invalid
// arguments text is printed and the result is 1. The root ends in a slash because the RSVP_PATH
// paths begin without one.
const show::program ocni_rsvp_show_program = {
    .name = "ocni_rsvp_show",
    .root = "/oper/overlays/gl/ocni_mpls_rsvp/openconfig-network-instance/",
    .texts = rsvp_text::kSession,
    .needs_process = nullptr,
    .process_down = {},
    .process_down_result = 0,
    .needs_code = true,
    .no_code = {show::stream::out, rsvp_text::kInvalidArguments},
    .no_code_result = 1,
    .options = {},
    .unknown = {show::stream::out, rsvp_text::kInvalidOption},
    .unknown_result = 1,
    .exit_rule = show::exit_rule::one,
    .commands = kCommands,
};
