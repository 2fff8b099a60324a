/*
 * mpls_te_show_srlg.cpp - show command codes 7 and 8: one shared risk link
 * group with its static members, and the administrative groups.
 */
#include <cstdio>

#include "mpls_te_show.h"
#include "mpls_te_show_lines.h"
#include "mpls_te_show_util.h"
#include "te_bags.h"

namespace {

using srlg_state_rec = overlay_ocni_mpls_te_state_rec;
using srlg_member_rec = overlay_ocni_mpls_te_members_list_rec;
using admin_group_rec = overlay_ocni_mpls_te_admin_group_rec;

constexpr uint32_t kMembersChunk = 1000;

const char *const kFloodingTypeNames[] = {"flooded", "static"};
const te_enum_names kFloodingTypes = {kFloodingTypeNames, 2, "UNSUPPORTED", "NOT_SET"};

const te_member_line<srlg_state_rec> kSrlgStateLines[] = {
    {4, "Name: ", [](const srlg_state_rec &r) { return te_text(r.Name); }},
    {4, "Value: ", [](const srlg_state_rec &r) { return te_number(r.Value); }},
    {4, "Cost: ", [](const srlg_state_rec &r) { return te_number(r.Cost); }},
    {4, "Flooding type: ", [](const srlg_state_rec &r) { return te_enum(r.FloodingType, kFloodingTypes); }},
};

const te_member_line<srlg_member_rec> kSrlgMemberLines[] = {
    {4, "From Address: ", [](const srlg_member_rec &r) { return te_text(r.State.FromAddress); }},
    {4, "To Address: ", [](const srlg_member_rec &r) { return te_text(r.State.ToAddress); }},
};

const te_member_line<admin_group_rec> kAdminGroupLines[] = {
    {4, "Admin Group Name: ", [](const admin_group_rec &r) { return te_text(r.State.AdminGroupName); }},
    {4, "Bit position: ", [](const admin_group_rec &r) { return te_number(r.State.BitPosition); }},
};

}  // namespace

void mpls_te_show_srlg(const char *srlg_name)
{
    if (srlg_name == nullptr || srlg_name[0] == '\0') {
        fprintf(stderr, "SRLG name not provided\n");
        return;
    }
    printf("\n");
    te_show_line(0, "OCNI MPLS PATH:\n");
    te_show_line(2, "[OCNI/mpls/te-global-attributes/srlgs/srlg/state]\n");

    char state_path[MPLS_TE_PATH_SIZE];
    mpls_te_format_path(state_path, sizeof state_path,
                        "network-instances/network-instance__list_S/default/mpls/te-global-attributes/srlgs/"
                        "srlg__list_S/%s/state__bag_overlay_ocni_mpls_te_state",
                        srlg_name);
    mpls_te_show_item(state_path, mpls_te_print_srlg_state, &overlay_ocni_mpls_te_state, sizeof(srlg_state_rec));

    char members_path[MPLS_TE_PATH_SIZE];
    mpls_te_format_path(members_path, sizeof members_path,
                        "network-instances/network-instance__list_S/default/mpls/te-global-attributes/srlgs/"
                        "srlg__list_S/%s/static-srlg-members/members-list__list_S__bag_overlay_ocni_mpls_te_members_list",
                        srlg_name);
    mpls_te_datalist_show_params members;
    mpls_te_datalist_show_params_init(&members, members_path, "", mpls_te_print_srlg_member,
                                      &overlay_ocni_mpls_te_members_list, sizeof(srlg_member_rec), kMembersChunk);
    mpls_te_generic_datalist_show(&members);
}

void mpls_te_print_srlg_state(const void *record)
{
    if (record == nullptr)
        return;
    te_show_member_lines(*static_cast<const srlg_state_rec *>(record), kSrlgStateLines);
}

void mpls_te_print_srlg_member(const void *record)
{
    printf("\n");
    te_show_line(0, "OCNI MPLS PATH:\n");
    te_show_line(2, "[OCNI/mpls/te-global-attributes/srlgs/srlg/static-srlg-members/members-list/state]\n");
    if (record == nullptr) {
        te_show_line(2, "No items found\n");
        return;
    }
    te_show_member_lines(*static_cast<const srlg_member_rec *>(record), kSrlgMemberLines);
}

void mpls_te_show_admin_group(const char *group_name)
{
    if (group_name == nullptr || group_name[0] == '\0') {
        fprintf(stderr, "admin group name not provided\n");
        return;
    }
    printf("\n");

    char list_path[MPLS_TE_LIST_PATH_SIZE] = {};
    mpls_te_format_path(list_path, sizeof list_path, "%s",
                        "network-instances/network-instance__list_S/default/mpls/te-global-attributes/"
                        "mpls-admin-groups/admin-group__list_S__bag_overlay_ocni_mpls_te_admin_group/");
    char heading[MPLS_TE_LIST_PATH_SIZE] = {};
    mpls_te_format_path(heading, sizeof heading, "%s",
                        "OCNI MPLS PATH: \n[OCNI/mpls/te-global-attributes/mpls-admin-groups]");
    mpls_te_show_key_listing(list_path, heading, "admin-group-name");

    te_show_line(0, "OCNI MPLS PATH:\n");
    te_show_line(2, "[OCNI/mpls/te-global-attributes/mpls-admin-groups/admin-group/state]\n");

    char item_path[MPLS_TE_PATH_SIZE];
    mpls_te_format_path(item_path, sizeof item_path,
                        "network-instances/network-instance__list_S/default/mpls/te-global-attributes/"
                        "mpls-admin-groups/admin-group__list_S__bag_overlay_ocni_mpls_te_admin_group/%s",
                        group_name);
    mpls_te_show_item(item_path, mpls_te_print_admin_group, &overlay_ocni_mpls_te_admin_group,
                      sizeof(admin_group_rec));
}

void mpls_te_print_admin_group(const void *record)
{
    if (record == nullptr)
        return;
    te_show_member_lines(*static_cast<const admin_group_rec *>(record), kAdminGroupLines);
}
