/*
 * ocni_te_show.cpp - entry point of ocni_te_show: the TE control process
 * check, the show command code and options, the datastore session around
 * exactly one show command, and the clean-up.
 */
#include "mpls_te_show.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mpls_te_show_util.h"
#include "mpls_util.h"

mpls_te_show_options te_show_options = {};

namespace {

constexpr uint32_t kTeNotEnabled = 22;
constexpr uint32_t kNoMemory = 12;

/* The front end passes these names with a value; none selects a command. */
const option kLongOptions[] = {
    {"telemetry_ocni_global", required_argument, nullptr, 1},
    {"telemetry_ocni_lsp_timers", required_argument, nullptr, 2},
    {"telemetry_ocni_bw_measurement", required_argument, nullptr, 3},
    {"telemetry_ocni_srlg", required_argument, nullptr, 7},
    {"telemetry_ocni_admin_group", required_argument, nullptr, 8},
    {"telemetry_ocni_tunnels", required_argument, nullptr, 6},
    {"telemetry_ocni_te_interface_attributes", required_argument, nullptr, 5},
    {"telemetry_ocni_ip_explicit_path", required_argument, nullptr, 4},
    {"telemetry_ocni_te_interface_bw_reservation", required_argument, nullptr, 9},
    {nullptr, 0, nullptr, 0},
};

/* The short options and the option record field that keeps each value. */
struct saved_option {
    int letter;
    char *mpls_te_show_options::*field;
};
const saved_option kSavedOptions[] = {
    {'i', &mpls_te_show_options::interface_id},
    {'n', &mpls_te_show_options::tunnel_name},
    {'p', &mpls_te_show_options::priority},
};

struct show_command {
    uint32_t code;
    void (*run)(show::session &session, const mpls_te_show_options &options, const char *argument);
};
const show_command kShowCommands[] = {
    {1, [](show::session &s, const mpls_te_show_options &, const char *) { mpls_te_show_global(s); }},
    {2, [](show::session &s, const mpls_te_show_options &, const char *) { mpls_te_show_lsp_timers(s); }},
    {3, [](show::session &s, const mpls_te_show_options &, const char *) { mpls_te_show_bw_measurement(s); }},
    {4, [](show::session &s, const mpls_te_show_options &, const char *) { mpls_te_show_named_explicit_paths(s); }},
    {5, [](show::session &s, const mpls_te_show_options &o,
           const char *) { mpls_te_show_interface_attributes(s, o.interface_id); }},
    {6, [](show::session &s, const mpls_te_show_options &o, const char *) { mpls_te_show_tunnel(s, o.tunnel_name); }},
    {7, [](show::session &s, const mpls_te_show_options &, const char *argument) { mpls_te_show_srlg(s, argument); }},
    {8, [](show::session &s, const mpls_te_show_options &,
           const char *argument) { mpls_te_show_admin_group(s, argument); }},
    {9, [](show::session &s, const mpls_te_show_options &o,
           const char *) { mpls_te_show_bw_reservations(s, o.interface_id, o.priority); }},
};

void release_options()
{
    for (const saved_option &saved : kSavedOptions)
        free(te_show_options.*saved.field);
    te_show_options = {};
}

const saved_option *find_saved_option(int letter)
{
    for (const saved_option &saved : kSavedOptions)
        if (saved.letter == letter)
            return &saved;
    return nullptr;
}

/* Keeps a copy of an option's value; a later occurrence replaces it. */
bool save_option(const saved_option &saved, const char *value)
{
    char *copy = strdup(value);
    if (copy == nullptr)
        return false;
    free(te_show_options.*saved.field);
    te_show_options.*saved.field = copy;
    return true;
}

void dispatch(show::session &session, const char *argument)
{
    for (const show_command &command : kShowCommands) {
        if (command.code == te_show_options.command_code) {
            command.run(session, te_show_options, argument);
            return;
        }
    }
    show::err(te_text::kUnrecognisedCommand, te_show_options.command_code);
}

/* The request; ocni_te_show flushes what it printed, whichever way it ends. */
uint32_t run_request(int argc, char **argv)
{
    if (mpls_lib_is_process_running("te_control") == 0) {
        show::out(te_text::kNotEnabled);
        return kTeNotEnabled;
    }

    if (argv != nullptr && argc > 1 && argv[1] != nullptr)
        te_show_options.command_code = static_cast<uint32_t>(strtoul(argv[1], nullptr, 16));

    optind = 0; /* a full restart of the parser, also for a second run in one process */
    int letter;
    while ((letter = getopt_long(argc, argv, "i:n:p:", kLongOptions, nullptr)) != -1) {
        const saved_option *saved = find_saved_option(letter);
        if (saved == nullptr) {
            show::err(te_text::kUnrecognisedArgument, static_cast<unsigned>(letter));
            continue;
        }
        if (!save_option(*saved, optarg)) {
            release_options();
            return kNoMemory;
        }
    }

    uint32_t result = 0;
    {
        show::session session(MPLS_TE_ORVO_ROOT, te_text::kSession);
        result = session.bind_status();
        if (result == 0) {
            dispatch(session, argc > 2 ? argv[2] : nullptr);
            result = session.close();
        }
    }
    release_options();
    return result;
}

} // namespace

uint32_t ocni_te_show(int argc, char **argv)
{
    const uint32_t result = run_request(argc, argv);
    show::flush();
    return result;
}
