/*
 * mpls_te_show_srlg.cpp - show command codes 7 and 8: one shared risk link
 * group with its static members, and the administrative groups.
 */
#include "mpls_te_show.h"
#include "mpls_te_show_util.h"
#include "te_bags.h"

namespace {

using srlg_state_rec = overlay_ocni_mpls_te_state_rec;
using srlg_member_rec = overlay_ocni_mpls_te_members_list_rec;
using admin_group_rec = overlay_ocni_mpls_te_admin_group_rec;

constexpr uint32_t kMembersChunk = 1000;
#define SRLG_PATH(tail) MPLS_TE_SRLGS "%s/" tail
constexpr char kAdminGroupsPath[] = MPLS_TE_ADMIN_GROUPS;
constexpr te_key_listing kAdminGroupKeys = {kAdminGroupsPath, "",
                                            "OCNI MPLS PATH: \n[OCNI/mpls/te-global-attributes/mpls-admin-groups]", "",
                                            "admin-group-name"};

const char *const kFloodingTypeNames[] = {"flooded", "static"};
constexpr show::names kFloodingTypes = {kFloodingTypeNames, 2, "UNSUPPORTED", "NOT_SET"};

#define M(path) SHOW_MEMBER(srlg_state_rec, path)
constexpr show::row kSrlgStateLines[] = {
    {"Name: ", M(Name), show::form::text},
    {"Value: ", M(Value), show::form::number},
    {"Cost: ", M(Cost), show::form::number},
    {"Flooding type: ", M(FloodingType), show::form::enumeration, "", &kFloodingTypes},
};
#undef M

#define M(path) SHOW_MEMBER(srlg_member_rec, path)
constexpr show::row kSrlgMemberLines[] = {
    {"From Address: ", M(State.FromAddress), show::form::text},
    {"To Address: ", M(State.ToAddress), show::form::text},
};
#undef M

#define M(path) SHOW_MEMBER(admin_group_rec, path)
constexpr show::row kAdminGroupLines[] = {
    {"Admin Group Name: ", M(State.AdminGroupName), show::form::text},
    {"Bit position: ", M(State.BitPosition), show::form::number},
};
#undef M

void mpls_te_print_srlg_state(const srlg_state_rec &rec)
{
    const show::indent_scope in(4);
    te_show_rows(rec, kSrlgStateLines);
}

void mpls_te_print_srlg_member(const srlg_member_rec *rec)
{
    show::out("\n");
    show::line(0, "OCNI MPLS PATH:\n");
    show::line(2, "[OCNI/mpls/te-global-attributes/srlgs/srlg/static-srlg-members/members-list/state]\n");
    if (rec == nullptr) {
        show::line(2, "No items found\n");
        return;
    }
    const show::indent_scope in(4);
    te_show_rows(*rec, kSrlgMemberLines);
}

void mpls_te_print_admin_group(const admin_group_rec &rec)
{
    const show::indent_scope in(4);
    te_show_rows(rec, kAdminGroupLines);
}

} // namespace

void mpls_te_show_srlg(show::session &session, const char *srlg_name)
{
    if (srlg_name == nullptr || srlg_name[0] == '\0') {
        show::err(te_text::kNoSrlgName);
        return;
    }
    show::out("\n");
    show::line(0, "OCNI MPLS PATH:\n");
    show::line(2, "[OCNI/mpls/te-global-attributes/srlgs/srlg/state]\n");

    char path[MPLS_TE_PATH_SIZE];
    show::format_into(path, sizeof path, SRLG_PATH("state__bag_overlay_ocni_mpls_te_state"), srlg_name);
    mpls_te_generic_item_show(session, path, mpls_te_print_srlg_state);

    show::format_into(path, sizeof path,
                      SRLG_PATH("static-srlg-members/members-list__list_S__bag_overlay_ocni_mpls_te_members_list"),
                      srlg_name);
    mpls_te_generic_datalist_show(session, path, kMembersChunk, mpls_te_print_srlg_member);
}

void mpls_te_show_admin_group(show::session &session, const char *group_name)
{
    if (group_name == nullptr || group_name[0] == '\0') {
        show::err(te_text::kNoGroupName);
        return;
    }
    show::out("\n");
    mpls_te_show_key_listing(session, kAdminGroupKeys, "");

    show::line(0, "OCNI MPLS PATH:\n");
    show::line(2, "[OCNI/mpls/te-global-attributes/mpls-admin-groups/admin-group/state]\n");
    char path[MPLS_TE_PATH_SIZE];
    show::format_into(path, sizeof path, "%s%s", kAdminGroupsPath, group_name);
    mpls_te_generic_item_show(session, path, mpls_te_print_admin_group);
}
