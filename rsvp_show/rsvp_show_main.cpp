/*
 * rsvp_show_main.cpp - process entry of ocni_rsvp_show: the show command
 * code must be there before the session is opened; the request runs on the
 * process's standard streams.
 */
#include "rsvp_show.h"

int main(int argc, char **argv)
{
    show::printer p;
    if (!rsvp_show_arguments_present(p, argc, argv))
        return 1;
    show::session session(RSVP_ROOT_PATH, rsvp_text::kSession, p);
    if (session.bind_status() != 0)
        return 1;
    return ocni_rsvp_show_request(session, p, argc, argv);
}
