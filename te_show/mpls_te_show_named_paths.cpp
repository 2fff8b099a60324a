/*
 * mpls_te_show_named_paths.cpp - show command code 4: every named explicit
 * path with its state and its explicit route objects (the hops), in the
 * order of the datastore's key listing.
 */
#include <cstdio>
#include <memory>

#include "mpls_te_show.h"
#include "mpls_te_show_lines.h"
#include "mpls_te_show_util.h"
#include "te_bags.h"

namespace {

using path_state_rec = overlay_ocni_mpls_te_named_explicit_path_state_rec;
using hop_rec = overlay_ocni_mpls_te_explicit_route_object_rec;

constexpr uint32_t kHopChunk = 100;
constexpr char kNamesPath[] =
    "network-instances/network-instance__list_S/default/mpls/lsps/constrained-path/named-explicit-paths/"
    "named-explicit-path__list_S/";

const te_member_line<hop_rec> kHopLines[] = {
    {2, "State Bag:\n", nullptr},
    {4, "Address: ", [](const hop_rec &r) { return te_text(r.State.Address); }},
    {4, "Hop: ", [](const hop_rec &r) { return te_number_signed(r.State.HopType); }},
    {4, "Index: ", [](const hop_rec &r) { return te_number(r.State.Index); }},
};

struct list_deleter {
    void operator()(struct orvo_list *list) const { orvo_list_free(list); }
};

/* The state, the hop indexes and the hops of one path; key ends in "/". */
void show_named_path(const char *key)
{
    char state_path[MPLS_TE_PATH_SIZE];
    mpls_te_format_path(state_path, sizeof state_path,
                        "network-instances/network-instance__list_S/default/mpls/lsps/constrained-path/"
                        "named-explicit-paths/named-explicit-path__list_S/"
                        "%sstate__bag_overlay_ocni_mpls_te_named_explicit_path_state",
                        key);
    mpls_te_show_item(state_path, mpls_te_print_named_path_state, &overlay_ocni_mpls_te_named_explicit_path_state,
                      sizeof(path_state_rec));

    char hops_path[MPLS_TE_PATH_SIZE];
    mpls_te_format_path(hops_path, sizeof hops_path,
                        "network-instances/network-instance__list_S/default/mpls/lsps/constrained-path/"
                        "named-explicit-paths/named-explicit-path__list_S/%sexplicit-route-objects/"
                        "explicit-route-object__list_u__bag_overlay_ocni_mpls_te_explicit_route_object/",
                        key);
    mpls_te_datalist_show_params hops;
    mpls_te_datalist_show_params_init(&hops, hops_path, "", mpls_te_print_explicit_route_object,
                                      &overlay_ocni_mpls_te_explicit_route_object, sizeof(hop_rec), kHopChunk);
    printf("\n");

    char list_path[MPLS_TE_LIST_PATH_SIZE] = {};
    mpls_te_format_path(list_path, sizeof list_path,
                        "network-instances/network-instance__list_S/default/mpls/lsps/constrained-path/"
                        "named-explicit-paths/named-explicit-path__list_S/%sexplicit-route-objects/"
                        "explicit-route-object__list_u__bag_overlay_ocni_mpls_te_explicit_route_object/",
                        key);
    char heading[MPLS_TE_LIST_PATH_SIZE] = {};
    mpls_te_format_path(heading, sizeof heading,
                        "OCNI MPLS PATH: \n[OCNI/mpls/lsps/constrained-path/named-explicit-paths/"
                        "named-explicit-path/%sexplicit-route-objects]",
                        key);
    mpls_te_show_key_listing(list_path, heading, "index");

    /* Ended by the empty line that opens the first hop or the next path. */
    printf("[OCNI/lsps/constrained-path/named-explicit-paths/named-explicit-path__list_S/%sexplicit-route-objects/"
           "explicit-route-object__list_u__bag_overlay_ocni_mpls_te_explicit_route_object/",
           key);
    mpls_te_generic_datalist_show(&hops);
}

}  // namespace

void mpls_te_show_named_explicit_paths(void)
{
    uint32_t count = 0xffffffffu;
    struct orvo_list *opened = nullptr;
    const uint32_t status = orvo_list(mpls_te_orvo_handle, kNamesPath, "", &count, &opened, 0);
    const std::unique_ptr<struct orvo_list, list_deleter> names(opened);
    if ((status != 0 && status != ORVO_E_NOT_FOUND) || !names)
        return;
    if (orvo_list_start(names.get()) != 0)
        return;

    for (;;) {
        const char *key = nullptr;
        uint32_t unused1 = 0;
        uint32_t unused2 = 0;
        if (orvo_list_next(names.get(), &key, &unused1, &unused2) != 0 || key == nullptr)
            return;
        show_named_path(key);
    }
}

void mpls_te_print_named_path_state(const void *record)
{
    if (record == nullptr)
        return;
    const te_value name = te_text(static_cast<const path_state_rec *>(record)->Name);
    printf("\n");
    te_show_line(0, "[OCNI/lsps/constrained-path/named-explicit-paths/named-explicit-path__list_S/%s/state]\n",
                 name.str());
    te_show_line(2, "Stage Bag: %s\n", name.str());
}

void mpls_te_print_explicit_route_object(const void *record)
{
    if (record == nullptr)
        return;
    const auto &rec = *static_cast<const hop_rec *>(record);
    printf("\n");
    te_show_line(0, "INDEX:[%s]\n", te_number(rec.State.Index).str());
    te_show_member_lines(rec, kHopLines);
}
