/*
 * mpls_te_show.h - ocni_te_show: its description and the show command
 * handlers that its commands call.
 */
#ifndef MPLS_TE_SHOW_H
#define MPLS_TE_SHOW_H

#include <stdint.h>

#include "show.h"
#include "show_program.h"

/* The program: its root (of every path the commands read), options and
 * commands (ocni_te_show.cpp). */
extern const show::program ocni_te_show_program;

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
