/*
 * rsvp_request.cpp - one request of ocni_rsvp_show on a bound session: the
 * front end passes the show command code in hex as the first argument.
 */
#include <cstdlib>

#include "rsvp_show.h"

namespace {

struct rsvp_command {
    uint32_t code;
    void (*show)(show::session &session, show::printer &p);
};

constexpr rsvp_command kCommands[] = {
    {1, rsvp_show_global},
    {2, rsvp_show_interfaces},
    {3, rsvp_show_sessions},
    {4, rsvp_show_neighbors},
};

} // namespace

bool rsvp_show_arguments_present(show::printer &p, int argc, char **argv)
{
    if (argv != nullptr && argc >= 2 && argv[1] != nullptr)
        return true;
    p.fail(show::stream::out, 0, rsvp_text::kInvalidArguments);
    return false;
}

int ocni_rsvp_show_request(show::session &session, show::printer &p, int argc, char **argv)
{
    if (!rsvp_show_arguments_present(p, argc, argv))
        return 1;
    const auto code = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 16));
    for (const rsvp_command &command : kCommands) {
        if (command.code != code)
            continue;
        command.show(session, p);
        return 0;
    }
    p.fail(show::stream::out, 0, rsvp_text::kInvalidOption);
    return 1;
}
