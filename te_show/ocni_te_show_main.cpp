/*
 * ocni_te_show_main.cpp - process entry of ocni_te_show: the request on the
 * process's standard streams; a failure whose status has a low byte of 0
 * still exits non-zero.
 */
#include "mpls_te_show.h"
#include "orvo_session.h"

int main(int argc, char **argv)
{
    show::printer p;
    const uint32_t result = ocni_te_show(p, argc, argv);
    p.finish();
    return show_exit_status(result);
}
