/*
 * rsvp_show_main.cpp - entry point of ocni_rsvp_show: the front end passes
 * the show command code in hex as the first argument; the session is opened
 * before the code is read.
 */
#include <cstdio>
#include <cstdlib>

#include "orvo_session.h"
#include "rsvp_show.h"
#include "velk.h"

namespace {

struct rsvp_command {
    uint32_t code;
    void (*show)(orvo_handle *handle);
};

constexpr rsvp_command rsvp_commands[] = {
    {1, rsvp_show_global},
    {2, rsvp_show_interfaces},
    {3, rsvp_show_sessions},
    {4, rsvp_show_neighbors},
};

/* The session lasts until the entry point returns; closing it reports
 * nothing, as its end would not. */
class rsvp_session {
public:
    rsvp_session() = default;
    rsvp_session(const rsvp_session &) = delete;
    rsvp_session &operator=(const rsvp_session &) = delete;
    ~rsvp_session()
    {
        if (handle_ != nullptr) orvo_unbind(handle_);
    }
    orvo_handle **out() { return &handle_; }
    orvo_handle *get() const { return handle_; }

private:
    orvo_handle *handle_ = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    if (argv == nullptr || argc < 2 || argv[1] == nullptr) {
        std::printf("Invalid arguments\n");
        return 1;
    }

    rsvp_session session;
    const uint32_t status = orvo_bind(session.out(), RSVP_ROOT_PATH, 0);
    if (status != 0) {
        std::printf("Unable to connect to Orvo: error 0x%x (%s)\n", status, velk_strerror(status));
        return 1;
    }

    const auto code = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 16));
    for (const rsvp_command &command : rsvp_commands) {
        if (command.code != code) continue;
        command.show(session.get());
        return 0;
    }
    std::printf("Invalid option\n");
    return 1;
}
