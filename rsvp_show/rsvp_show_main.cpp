/*
 * rsvp_show_main.cpp - entry point of ocni_rsvp_show: the front end passes
 * the show command code in hex as the first argument; the session is opened
 * before the code is read.
 */
#include <cstdlib>

#include "rsvp_show.h"

namespace {

struct rsvp_command {
    uint32_t code;
    void (*show)(show::session &session);
};

constexpr rsvp_command kCommands[] = {
    {1, rsvp_show_global},
    {2, rsvp_show_interfaces},
    {3, rsvp_show_sessions},
    {4, rsvp_show_neighbors},
};

} // namespace

int main(int argc, char **argv)
{
    if (argv == nullptr || argc < 2 || argv[1] == nullptr) {
        show::out(rsvp_text::kInvalidArguments);
        return 1;
    }

    show::session session(RSVP_ROOT_PATH, rsvp_text::kSession);
    if (session.bind_status() != 0)
        return 1;

    const auto code = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 16));
    for (const rsvp_command &command : kCommands) {
        if (command.code != code)
            continue;
        command.show(session);
        return 0;
    }
    show::out(rsvp_text::kInvalidOption);
    return 1;
}
