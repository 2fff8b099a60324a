/*
 * ocni_te_show.cpp - the request of ocni_te_show: the TE control process
 * check, the show command code and options, the datastore session around
 * exactly one show command, and the clean-up; and the same request on a
 * session and printer handed in.
 */
#include "mpls_te_show.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mpls_te_show_util.h"
#include "mpls_util.h"
#include "orvo_session.h"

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
    void (*run)(show::session &session, show::printer &p, const mpls_te_show_options &options, const char *argument);
};
using opts = mpls_te_show_options;
const show_command kShowCommands[] = {
    {1, [](show::session &s, show::printer &p, const opts &, const char *) { mpls_te_show_global(s, p); }},
    {2, [](show::session &s, show::printer &p, const opts &, const char *) { mpls_te_show_lsp_timers(s, p); }},
    {3, [](show::session &s, show::printer &p, const opts &, const char *) { mpls_te_show_bw_measurement(s, p); }},
    {4,
     [](show::session &s, show::printer &p, const opts &, const char *) { mpls_te_show_named_explicit_paths(s, p); }},
    {5, [](show::session &s, show::printer &p, const opts &o,
           const char *) { mpls_te_show_interface_attributes(s, p, o.interface_id); }},
    {6,
     [](show::session &s, show::printer &p, const opts &o, const char *) { mpls_te_show_tunnel(s, p, o.tunnel_name); }},
    {7,
     [](show::session &s, show::printer &p, const opts &, const char *argument) { mpls_te_show_srlg(s, p, argument); }},
    {8, [](show::session &s, show::printer &p, const opts &,
           const char *argument) { mpls_te_show_admin_group(s, p, argument); }},
    {9, [](show::session &s, show::printer &p, const opts &o,
           const char *) { mpls_te_show_bw_reservations(s, p, o.interface_id, o.priority); }},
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

void dispatch(show::session &session, show::printer &p, const char *argument)
{
    for (const show_command &command : kShowCommands) {
        if (command.code == te_show_options.command_code) {
            command.run(session, p, te_show_options, argument);
            return;
        }
    }
    p.fail(show::stream::err, 0, te_text::kUnrecognisedCommand, te_show_options.command_code);
}

/* The option parser: it tells what it refuses on standard error. For a
 * printer whose streams are not the process's, a memory stream stands for
 * standard error while it parses, and its text goes to the printer as the
 * program's own would. Without memory for that, the parser writes to the
 * process's standard error as it is. */
class option_parser {
public:
    explicit option_parser(show::printer &p) : p_(p)
    {
        if (!p.on_process_streams())
            held_ = open_memstream(&text_, &length_);
    }
    ~option_parser()
    {
        if (held_ == nullptr)
            return;
        std::fclose(held_);
        std::free(text_);
    }
    option_parser(const option_parser &) = delete;
    option_parser &operator=(const option_parser &) = delete;

    /* getopt_long's next letter, after its text went to the printer. */
    int next(int argc, char **argv)
    {
        FILE *const saved = stderr;
        if (held_ != nullptr)
            stderr = held_;
        const int letter = getopt_long(argc, argv, "i:n:p:", kLongOptions, nullptr);
        stderr = saved;
        if (held_ != nullptr && std::fflush(held_) == 0 && length_ > 0) {
            p_.fail(show::stream::err, 0, "%.*s", static_cast<int>(length_), text_);
            std::rewind(held_);
            length_ = 0;
        }
        return letter;
    }

private:
    show::printer &p_;
    FILE *held_ = nullptr;
    char *text_ = nullptr;
    std::size_t length_ = 0;
};

/* What comes before the bind: the process check, then the code and the
 * options saved in te_show_options. Returns 0 to go on, else the result
 * to end with. */
uint32_t prepare(show::printer &p, int argc, char **argv, bool te_control_running)
{
    if (!te_control_running) {
        p.fail(show::stream::out, 0, te_text::kNotEnabled);
        return kTeNotEnabled;
    }

    if (argv != nullptr && argc > 1 && argv[1] != nullptr)
        te_show_options.command_code = static_cast<uint32_t>(strtoul(argv[1], nullptr, 16));

    optind = 0; /* a full restart of the parser, also for a second run in one process */
    option_parser parser(p);
    int letter;
    while ((letter = parser.next(argc, argv)) != -1) {
        const saved_option *saved = find_saved_option(letter);
        if (saved == nullptr) {
            p.fail(show::stream::err, 0, te_text::kUnrecognisedArgument, static_cast<unsigned>(letter));
            continue;
        }
        if (!save_option(*saved, optarg))
            return kNoMemory;
    }
    return 0;
}

} // namespace

uint32_t ocni_te_show(show::printer &p, int argc, char **argv)
{
    uint32_t result = prepare(p, argc, argv, mpls_lib_is_process_running("te_control") != 0);
    if (result == 0) {
        show::session session(MPLS_TE_ORVO_ROOT, te_text::kSession, p);
        result = session.bind_status();
        if (result == 0) {
            dispatch(session, p, argc > 2 ? argv[2] : nullptr);
            result = session.close();
        }
    }
    release_options();
    return result;
}

int ocni_te_show_request(show::session &session, show::printer &p, int argc, char **argv, bool te_control_running)
{
    const uint32_t result = prepare(p, argc, argv, te_control_running);
    if (result == 0)
        dispatch(session, p, argc > 2 ? argv[2] : nullptr);
    release_options();
    return show_exit_status(result);
}
