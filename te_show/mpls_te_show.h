/*
 * mpls_te_show.h - ocni_te_show: the entry point, the options it saves and
 * the show command handlers it dispatches to.
 */
#ifndef MPLS_TE_SHOW_H
#define MPLS_TE_SHOW_H

#include <stdint.h>

#include "show.h"

/* Datastore root of every path the commands read. */
#define MPLS_TE_ORVO_ROOT "/oper/overlays/gl/ocni_mpls_te/openconfig-network-instance/"

/* What the entry point saved from its arguments; the texts are owned copies. */
struct mpls_te_show_options {
    uint32_t command_code;
    char *interface_id;
    char *tunnel_name;
    char *priority;
};
extern mpls_te_show_options te_show_options;

/* The whole run of one request as the program makes it: the TE control
 * process check, the options, the bind, the show command and the unbind;
 * the result becomes the exit status (show_exit_status). */
uint32_t ocni_te_show(show::printer &p, int argc, char **argv);

/* The in-process entry: one request run as ocni_te_show runs it once its
 * session is bound, on a session under MPLS_TE_ORVO_ROOT and a printer
 * handed in; te_control_running stands for the process check. Returns the
 * exit status the program would return. */
int ocni_te_show_request(show::session &session, show::printer &p, int argc, char **argv, bool te_control_running);

/* The show command handlers, by command code. */
void mpls_te_show_global(show::session &session, show::printer &p);                                         /* 1 */
void mpls_te_show_lsp_timers(show::session &session, show::printer &p);                                     /* 2 */
void mpls_te_show_bw_measurement(show::session &session, show::printer &p);                                 /* 3 */
void mpls_te_show_named_explicit_paths(show::session &session, show::printer &p);                           /* 4 */
void mpls_te_show_interface_attributes(show::session &session, show::printer &p, const char *interface_id); /* 5 */
void mpls_te_show_tunnel(show::session &session, show::printer &p, const char *tunnel_name);                /* 6 */
void mpls_te_show_srlg(show::session &session, show::printer &p, const char *srlg_name);                    /* 7 */
void mpls_te_show_admin_group(show::session &session, show::printer &p, const char *group_name);            /* 8 */
void mpls_te_show_bw_reservations(show::session &session, show::printer &p, const char *interface_id,
                                  const char *priority); /* 9 */

#endif
