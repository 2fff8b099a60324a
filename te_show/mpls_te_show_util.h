/*
 * mpls_te_show_util.h - what every ocni_te_show command is made of: its
 * paths, its messages, and the item, data-list and key-list requests that
 * tell their failures in the words the front end expects.
 */
#ifndef MPLS_TE_SHOW_UTIL_H
#define MPLS_TE_SHOW_UTIL_H

#include <optional>

#include "mpls_util.h"
#include "show.h"
#include "show_program.h"
#include "te_bags.h"

#define MPLS_TE_PATH_SIZE 256
#define MPLS_TE_LIST_PATH_SIZE 1000

/* Every path of the MPLS programs is relative to this element of their root. */
#define SHOW_MPLS_PATH(tail) "network-instances/network-instance__list_S/default/mpls/" tail

/* The lists whose keys the keyed commands take: the commands build their
 * paths from them, and a caller finds there what they can be asked for.
 * Tunnels and SRLGs are subtrees, so their keys end in "/". */
#define MPLS_TE_INTERFACES                                                                                             \
    SHOW_MPLS_PATH("te-interface-attributes/interface__list_S" BAG_LEAF_overlay_ocni_mpls_te_interface "/")
#define MPLS_TE_TUNNELS SHOW_MPLS_PATH("lsps/constrained-path/tunnels/tunnel__list_S/")
#define MPLS_TE_SRLGS SHOW_MPLS_PATH("te-global-attributes/srlgs/srlg__list_S/")
#define MPLS_TE_ADMIN_GROUPS                                                                                           \
    SHOW_MPLS_PATH("te-global-attributes/mpls-admin-groups/"                                                           \
                   "admin-group__list_S" BAG_LEAF_overlay_ocni_mpls_te_admin_group "/")
/* An interface's bandwidth reservations by priority: MPLS_TE_RSVP_INTERFACES,
 * the interface, then MPLS_TE_RESERVATIONS. */
#define MPLS_TE_RSVP_INTERFACES SHOW_MPLS_PATH("signaling-protocols/rsvp-te/interface-attributes/interface__list_S/")
#define MPLS_TE_RESERVATIONS                                                                                           \
    "/bandwidth-reservations/bandwidth-reservation__list_S" BAG_LEAF_overlay_ocni_mpls_te_bandwidth_reservation "/"

/* The program's messages: its contract with the front end. */
namespace te_text {
inline constexpr show::session_texts kSession = {false, "Unable to connect to Orvo: error ", "orvo_unbind error: "};
inline constexpr char kNotEnabled[] = "To be able to use this command, please enable the MPLS-TE application\n";
inline constexpr show::message kUnrecognisedArgument = {show::stream::err, "Unrecognised argument '", show::number::hex,
                                                        "' passed to show process. Ignored.\n"};
inline constexpr show::message kUnrecognisedCommand = {
    show::stream::err, "\nUnrecognized show command option: ", show::number::decimal, "\n"};
inline constexpr char kItemNotFound[] = "Item Not found\n";
inline constexpr char kNoMemory[] = "Not enough memory to allocate bag of size %u";
inline constexpr char kUnknownType[] = "Unknown data type returned by get for path [%s]";
inline constexpr char kDecodeFailed[] = "Failure to decode bag for path [%s]";
inline constexpr char kProcessNotRunning[] = "TE:process not running\n";
inline constexpr char kDatalistFailed[] = "Error retrieving data from TE. rc=%s (0x%x)";
inline constexpr char kEntryDecodeFailed[] =
    "%s: Cannot decode the requested information from system database: %s (0x%x)\n";
inline constexpr char kFreeFailed[] = "%s: Cannot free the data from system database: %s (0x%x)\n";
inline constexpr char kNoInterfaceId[] = "Interface ID not provided";
inline constexpr char kNoInterfaceName[] = "Interface state bag without interface name set";
inline constexpr char kNoTunnelName[] = "Tunnel name not provided\n";
inline constexpr char kNoSrlgName[] = "SRLG name not provided\n";
inline constexpr char kNoGroupName[] = "admin group name not provided\n";
inline constexpr char kListFailed[] = "Error initializing list ";
inline constexpr char kNotSet[] = "NOT_SET";
} // namespace te_text

/* Member lines: NOT_SET for a member without a value, each line cut to 255
 * characters. */
inline constexpr show::row_style kTeStyle = {te_text::kNotSet, true};

/* The truth values of the flag lines, in the three spellings the commands show. */
namespace te_truth {
inline constexpr const char *kUpperTexts[] = {"FALSE", "TRUE"};
inline constexpr show::names kUpper = {kUpperTexts, 2, "TRUE", te_text::kNotSet};
inline constexpr const char *kTitleTexts[] = {"False", "True"};
inline constexpr show::names kTitle = {kTitleTexts, 2, "True", te_text::kNotSet};
/* The lower-case spelling is the platform's text for a truth value. */
inline const char *const kLowerTexts[] = {mpls_te_bool2truefalse_str(0), mpls_te_bool2truefalse_str(1)};
inline constexpr show::names kLower = {kLowerTexts, 2, "true", te_text::kNotSet};
} // namespace te_truth

template <typename Rec, std::size_t N>
void te_show_rows(show::printer &p, const Rec &record, const show::row (&rows)[N])
{
    p.print_rows(record, rows, kTeStyle);
}

/* The two path lines above a part of a command: "OCNI MPLS PATH:", then the
 * bracketed path (formatted) two blanks in. */
void te_show_path_heading(show::printer &p, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* A count line, then the texts two blanks deeper, NOT_SET for an entry
 * without text; an array without value storage shows no_storage as its one
 * value, or nothing when no_storage is null. JSON: the array under key, or
 * null without storage. */
void te_show_text_array(show::printer &p, std::string_view key, const char *label, const bag_str_array &array,
                        const char *no_storage);

/* The item at path decoded, or a record that tests false after its failure
 * was told. */
show::decoded te_show_fetch_item(show::session &session, show::printer &p, const char *path, show::bag_ref bag);

/* One item fetched and handed to the printer, inside the JSON object key
 * that holds it or the failure told; an empty key: inside the container
 * open, such as a list entry. */
template <typename Rec>
void mpls_te_generic_item_show(show::session &session, show::printer &p, std::string_view key, const char *path,
                               void (*printer)(show::printer &, const Rec &))
{
    std::optional<show::printer::scope> item_scope;
    if (!key.empty())
        item_scope.emplace(p, key, 0, show::printer::kind::object);
    const show::decoded item = te_show_fetch_item(session, p, path, show::bag_ref::of<Rec>());
    if (item)
        printer(p, *static_cast<const Rec *>(item.record()));
}

/* Tells what went wrong in a data-list walk of records of size bytes. */
void te_show_tell_walk(show::printer &p, const show::walk_result &walked, std::uint32_t size);

/* Every entry of the data list at path handed to the printer, each an
 * element of the JSON array key; the printer is called once with null
 * when the list has no entries. */
template <typename Rec>
void mpls_te_generic_datalist_show(show::session &session, show::printer &p, std::string_view key, const char *path,
                                   std::uint32_t chunk, void (*printer)(show::printer &, const Rec *record))
{
    show::walk_result walked;
    {
        const show::printer::scope entries = p.array(key);
        walked =
            session.walk(path, "", chunk, show::bag_ref::of<Rec>(), [&p, printer](const void *record, const char *) {
                const show::printer::scope entry = p.object({});
                printer(p, static_cast<const Rec *>(record));
            });
    }
    if (walked.memory && walked.open_status == 0 && walked.decode_status == 0 && walked.entries == 0)
        printer(p, nullptr);
    te_show_tell_walk(p, walked, sizeof(Rec));
}

/* A key listing: the list path and its heading each stand around one key
 * (empty for a fixed list), cut to MPLS_TE_LIST_PATH_SIZE - 1 characters.
 * Text alone: in JSON the keys are the entries' key members. */
struct te_key_listing {
    const char *list_before;
    const char *list_after;
    const char *heading_before;
    const char *heading_after;
    const char *key_name;
};

/* The heading, then the keys line of the list. */
void mpls_te_show_key_listing(show::session &session, show::printer &p, const te_key_listing &listing, const char *key);

#endif
