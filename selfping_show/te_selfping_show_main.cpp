/*
 * te_selfping_show_main.cpp - process entry of te_selfping_show: the bind
 * comes first, the request runs on the process's standard streams, and the
 * unbind's status (or the bind's) is the exit status.
 */
#include "orvo_session.h"
#include "te_selfping_show.h"

int main(int argc, char **argv)
{
    show::printer p;
    uint32_t result = 0;
    {
        show::session session(TE_SELFPING_ROOT_PATH, kSelfpingSessionTexts, p);
        result = session.bind_status();
        if (result == 0) {
            te_selfping_show_request(session, p, argc, argv);
            result = session.close();
        }
    }
    p.finish();
    return show_exit_status(result);
}
