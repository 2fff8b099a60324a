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

/* The lists whose keys the keyed commands take: the commands build their
 * paths from them, and a caller finds there what they can be asked for.
 * Tunnels and SRLGs are subtrees, so their keys end in "/". */
#define MPLS_TE_INTERFACES                                                                                             \
    SHOW_MPLS_PATH("te-interface-attributes/interface__list_S__bag_overlay_ocni_mpls_te_interface/")
#define MPLS_TE_TUNNELS SHOW_MPLS_PATH("lsps/constrained-path/tunnels/tunnel__list_S/")
#define MPLS_TE_SRLGS SHOW_MPLS_PATH("te-global-attributes/srlgs/srlg__list_S/")
#define MPLS_TE_ADMIN_GROUPS                                                                                           \
    SHOW_MPLS_PATH("te-global-attributes/mpls-admin-groups/"                                                           \
                   "admin-group__list_S__bag_overlay_ocni_mpls_te_admin_group/")
/* An interface's bandwidth reservations by priority: MPLS_TE_RSVP_INTERFACES,
 * the interface, then MPLS_TE_RESERVATIONS. */
#define MPLS_TE_RSVP_INTERFACES SHOW_MPLS_PATH("signaling-protocols/rsvp-te/interface-attributes/interface__list_S/")
#define MPLS_TE_RESERVATIONS                                                                                           \
    "/bandwidth-reservations/bandwidth-reservation__list_S__bag_overlay_ocni_mpls_te_bandwidth_reservation/"

/* What the entry point saved from its arguments; the texts are owned copies. */
struct mpls_te_show_options {
    uint32_t command_code;
    char *interface_id;
    char *tunnel_name;
    char *priority;
};
extern mpls_te_show_options te_show_options;

/* The whole run of one request; the result becomes the exit status. */
uint32_t ocni_te_show(int argc, char **argv);

/* The show command handlers, by command code. */
void mpls_te_show_global(show::session &session);                                                          /* 1 */
void mpls_te_show_lsp_timers(show::session &session);                                                      /* 2 */
void mpls_te_show_bw_measurement(show::session &session);                                                  /* 3 */
void mpls_te_show_named_explicit_paths(show::session &session);                                            /* 4 */
void mpls_te_show_interface_attributes(show::session &session, const char *interface_id);                  /* 5 */
void mpls_te_show_tunnel(show::session &session, const char *tunnel_name);                                 /* 6 */
void mpls_te_show_srlg(show::session &session, const char *srlg_name);                                     /* 7 */
void mpls_te_show_admin_group(show::session &session, const char *group_name);                             /* 8 */
void mpls_te_show_bw_reservations(show::session &session, const char *interface_id, const char *priority); /* 9 */

#endif
