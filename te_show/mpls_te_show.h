/*
 * mpls_te_show.h - the show commands of ocni_te_show, their printers and the
 * options the entry point saves for them.
 */
#ifndef MPLS_TE_SHOW_H
#define MPLS_TE_SHOW_H

#include <stdint.h>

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

/* The whole run of one request; the result becomes the exit status. */
uint32_t ocni_te_show(int argc, char **argv);

/* Show command codes 1 to 3. */
void mpls_te_show_global(void);
void mpls_te_show_lsp_timers(void);
void mpls_te_show_bw_measurement(void);
void mpls_te_print_global(const void *record);
void mpls_te_print_lsp_timers(const void *record);
void mpls_te_print_bw_measurement(const void *record);

/* Show command code 4. */
void mpls_te_show_named_explicit_paths(void);
void mpls_te_print_named_path_state(const void *record);
void mpls_te_print_explicit_route_object(const void *record);

/* Show command codes 5 and 9. */
void mpls_te_show_interface_attributes(const char *interface_id);
void mpls_te_show_bw_reservations(const char *interface_id, const char *priority);
void mpls_te_print_interface(const void *record);
void mpls_te_print_subscription(const void *record);
void mpls_te_print_protection(const void *record);
void mpls_te_print_bw_reservation(const void *record);

/* Show command code 6. */
void mpls_te_show_tunnel(const char *tunnel_name);
void mpls_te_print_p2p_tunnel_attributes(const void *record);
void mpls_te_print_tunnel_state(const void *record);
void mpls_te_print_tunnel_bandwidth(const void *record);
void mpls_te_print_primary_path(const void *record);

/* Show command codes 7 and 8. */
void mpls_te_show_srlg(const char *srlg_name);
void mpls_te_show_admin_group(const char *group_name);
void mpls_te_print_srlg_state(const void *record);
void mpls_te_print_srlg_member(const void *record);
void mpls_te_print_admin_group(const void *record);

#endif
