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
// The macro adds the slash after the group name, so tail starts without one. It has to be a
// literal, as the parts are joined at compile time.
#define SRLG_PATH(tail) MPLS_TE_SRLGS "%s/" tail
constexpr char kAdminGroupsPath[] = MPLS_TE_ADMIN_GROUPS;
constexpr te_key_listing kAdminGroupKeys = {kAdminGroupsPath, "",
                                            "OCNI MPLS PATH: \n[OCNI/mpls/te-global-attributes/mpls-admin-groups]", "",
                                            "admin-group-name"};

// The position is the enumeration value: 0 prints "flooded" and 1 prints "static". The 2 in the
// table below has to match the number of names.
const char *const kFloodingTypeNames[] = {"flooded", "static"};
constexpr show::names kFloodingTypes = {kFloodingTypeNames, 2, "UNSUPPORTED", te_text::kNotSet};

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

// The heading belongs to the caller, which prints it before the request; just the rows are written
// here.
void mpls_te_print_srlg_state(show::printer &p, const srlg_state_rec &rec)
{
    const show::printer::scope in = p.indent(4);
    te_show_rows(p, rec, kSrlgStateLines);
}

// Called by the list request in mpls_te_show_srlg. The path heading is part of this callback, so
// it is repeated for each member instead of standing once above the list.
void mpls_te_print_srlg_member(show::printer &p, const srlg_member_rec *rec)
{
    p.out("\n");
    te_show_path_heading(p, "[OCNI/mpls/te-global-attributes/srlgs/srlg/static-srlg-members/members-list/state]");
    // A null record is given a visible line here, where the list printers for hops and
    // reservations stay silent. It must return before the member accesses below.
    if (rec == nullptr) {
        const show::printer::scope in = p.indent(2);
        p.line("No items found\n");
        return;
    }
    // The from address serves as the key of the list entry, so it appears in the JSON as
    // "from-address" and again among the rows.
    p.json_member(SHOW_MEMBER_AS(srlg_member_rec, State.FromAddress, "from-address"), rec);
    const show::printer::scope in = p.indent(4);
    te_show_rows(p, *rec, kSrlgMemberLines);
}

void mpls_te_print_admin_group(show::printer &p, const admin_group_rec &rec)
{
    const show::printer::scope in = p.indent(4);
    te_show_rows(p, rec, kAdminGroupLines);
}

} // namespace

// Prints the state of the group and then its static members, all within one JSON entry. The result
// of the state request is not consulted, so the members are asked for even when the state could
// not be shown.
void mpls_te_show_srlg(show::session &session, show::printer &p, const char *srlg_name)
{
    // The name is the key in both paths below, so without one there is no single group to ask for.
    // The check comes before the entry is opened, which keeps an unnamed entry out of the JSON.
    if (srlg_name == nullptr || srlg_name[0] == '\0') {
        p.fail(show::stream::err, 0, te_text::kNoSrlgName);
        return;
    }
    const show::printer::scope srlg = p.entry("te-global-attributes.srlgs.srlg");
    // The key is taken from the argument, not from a record, so the entry is named before either
    // request is made.
    p.json_value("name", srlg_name);
    p.out("\n");
    te_show_path_heading(p, "[OCNI/mpls/te-global-attributes/srlgs/srlg/state]");

    char path[MPLS_TE_PATH_SIZE];
    show::format_into(path, sizeof path, SRLG_PATH("state" BAG_LEAF_overlay_ocni_mpls_te_state), srlg_name);
    mpls_te_generic_item_show(session, p, "state", path, mpls_te_print_srlg_state);

    // The buffer is reused, which is fine because the state request has returned. This path stops
    // at the list node and names no member, so it stands for the whole list.
    show::format_into(path, sizeof path,
                      SRLG_PATH("static-srlg-members/members-list__list_S" BAG_LEAF_overlay_ocni_mpls_te_members_list),
                      srlg_name);
    mpls_te_generic_datalist_show(session, p, "static-srlg-members.members-list", path, kMembersChunk,
                                  mpls_te_print_srlg_member);
}

// Lists the names of all groups first and then shows the requested one. The listing is inside the
// outer object but outside the entry of the single group.
void mpls_te_show_admin_group(show::session &session, show::printer &p, const char *group_name)
{
    if (group_name == nullptr || group_name[0] == '\0') {
        p.fail(show::stream::err, 0, te_text::kNoGroupName);
        return;
    }
    const show::printer::scope groups = p.object("te-global-attributes.mpls-admin-groups");
    p.out("\n");
    // The empty key leaves kAdminGroupsPath unchanged, so the listing covers all groups whatever
    // group_name says.
    mpls_te_show_key_listing(session, p, kAdminGroupKeys, "");

    te_show_path_heading(p, "[OCNI/mpls/te-global-attributes/mpls-admin-groups/admin-group/state]");
    char path[MPLS_TE_PATH_SIZE];
    show::format_into(path, sizeof path, "%s%s", kAdminGroupsPath, group_name);
    // Declared after the outer scope and therefore closed before it, which keeps the JSON nesting
    // in order when the function ends.
    const show::printer::scope group = p.entry("admin-group");
    p.json_value("admin-group-name", group_name);
    mpls_te_generic_item_show(session, p, "", path, mpls_te_print_admin_group);
}
