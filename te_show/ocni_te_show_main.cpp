/*
 * ocni_te_show_main.cpp - process entry of ocni_te_show: a failure whose
 * status has a low byte of 0 still exits non-zero.
 */
#include "mpls_te_show.h"
#include "orvo_session.h"

int main(int argc, char **argv)
{
    return show_exit_status(ocni_te_show(argc, argv));
}
