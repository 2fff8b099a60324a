/*
 * mpls_te_show_named_paths.cpp - show command code 4: every named explicit
 * path with its state and its explicit route objects (the hops), in the
 * order of the datastore's key listing.
 */
#include "mpls_te_show.h"
#include "mpls_te_show_util.h"
#include "orvo.h"
#include "te_bags.h"

namespace {

using path_state_rec = overlay_ocni_mpls_te_named_explicit_path_state_rec;
using hop_rec = overlay_ocni_mpls_te_explicit_route_object_rec;

constexpr uint32_t kHopChunk = 100;
// The tail must be a literal because it is pasted onto the list path. An empty tail gives the list
// itself, which is how kNamesPath is made.
#define NAMED_PATHS(tail) SHOW_MPLS_PATH("lsps/constrained-path/named-explicit-paths/named-explicit-path__list_S/" tail)
constexpr char kNamesPath[] = NAMED_PATHS("");
// This literal goes into the hop key listing, the hop request and the printed list path, so a
// change here moves all three together.
#define HOPS                                                                                                           \
    "explicit-route-objects/explicit-route-object__list_u" BAG_LEAF_overlay_ocni_mpls_te_explicit_route_object "/"
// The path key put between these texts brings its own trailing slash. For "p1/" the heading ends
// in "named-explicit-path/p1/explicit-route-objects]"; a key without the slash would run into the
// next word.
constexpr te_key_listing kHopKeys = {
    kNamesPath, HOPS, "OCNI MPLS PATH: \n[OCNI/mpls/lsps/constrained-path/named-explicit-paths/named-explicit-path/",
    "explicit-route-objects]", "index"};

#define M(path) SHOW_MEMBER(hop_rec, path)
constexpr show::row kHopLines[] = {
    {"Address: ", M(State.Address), show::form::text},
    {"Hop: ", M(State.HopType), show::form::signed_number},
    {"Index: ", M(State.Index), show::form::number},
};
#undef M

// The name is used in two forms: with the not-set text for the heading, and as a pointer that may
// be null for print_text, which is given the not-set text separately.
void mpls_te_print_named_path_state(show::printer &p, const path_state_rec &rec)
{
    const char *name = show::text_or(rec.Name, te_text::kNotSet);
    p.out("\n");
    p.line("[OCNI/lsps/constrained-path/named-explicit-paths/named-explicit-path__list_S/%s/state]\n", name);
    const show::printer::scope in = p.indent(2);
    p.print_text(SHOW_KEY(path_state_rec, Name), show::text_or(rec.Name, nullptr), "Stage Bag: ", te_text::kNotSet);
}

void mpls_te_print_explicit_route_object(show::printer &p, const hop_rec *rec)
{
    if (rec == nullptr)
        return;
    // The index is written first as the key "index" of the list entry, and again as the
    // State.Index member among the rows below.
    p.json_member(SHOW_MEMBER_AS(hop_rec, State.Index, "index"), rec);
    p.out("\n");
    if (rec->State.Index != nullptr)
        p.line("INDEX:[%u]\n", *rec->State.Index);
    else
        p.line("INDEX:[NOT_SET]\n");
    const show::printer::scope in = p.indent(2);
    p.line("State Bag:\n");
    const show::printer::scope rows = p.indent(2);
    te_show_rows(p, *rec, kHopLines);
}

/* The state, the hop indexes and the hops of one path; key ends in "/". */
void show_named_path(show::session &session, show::printer &p, const char *key)
{
    // The object has no name because it is one element of the array opened by
    // mpls_te_show_named_explicit_paths.
    const show::printer::scope named_path = p.object({});
    const std::string_view name(key);
    // The comparison counts as 1 or 0, so at most one slash is cut: "p1/" becomes "p1" and "p1"
    // stays as it is. The paths below go on using the key with its slash.
    p.json_text("name", name.substr(0, name.size() - name.ends_with('/')));
    char path[MPLS_TE_PATH_SIZE];
    // No slash is written between %s and "state", since the key supplies it: "p1/" gives
    // "p1/state".
    show::format_into(path, sizeof path, NAMED_PATHS("%sstate" BAG_LEAF_overlay_ocni_mpls_te_named_explicit_path_state),
                      key);
    mpls_te_generic_item_show(session, p, "state", path, mpls_te_print_named_path_state);

    show::format_into(path, sizeof path, NAMED_PATHS("%s" HOPS), key);
    p.out("\n");
    mpls_te_show_key_listing(session, p, kHopKeys, key);

    /* Ended by the empty line that opens the first hop or the next path. */
    p.out("[OCNI/lsps/constrained-path/named-explicit-paths/named-explicit-path__list_S/%s" HOPS, key);
    mpls_te_generic_datalist_show(session, p, "explicit-route-objects.explicit-route-object", path, kHopChunk,
                                  mpls_te_print_explicit_route_object);
}

} // namespace

void mpls_te_show_named_explicit_paths(show::session &session, show::printer &p)
{
    show::key_list names = session.keys(kNamesPath);
    // A not-found status is let through and open() then decides. Any other failure ends the
    // command here without a message from this function.
    if ((names.status() != 0 && names.status() != ORVO_E_NOT_FOUND) || !names.open())
        return;
    if (names.start() != 0)
        return;
    // The array is opened after the walk has started, so the early returns above leave no empty
    // array in the JSON.
    const show::printer::scope paths = p.array("lsps.constrained-path.named-explicit-paths.named-explicit-path");
    // The key list stays open while the requests for each path are made on the same session. The
    // walk ends at the first null key.
    while (const char *key = names.next())
        show_named_path(session, p, key);
}
