/*
 * mpls_te_show_util.h - what every ocni_te_show command is made of: its
 * paths, its messages, and the item, data-list and key-list requests that
 * tell their failures in the words the front end expects.
 */
#ifndef MPLS_TE_SHOW_UTIL_H
#define MPLS_TE_SHOW_UTIL_H

#include "show.h"

#define MPLS_TE_PATH_SIZE 256
#define MPLS_TE_LIST_PATH_SIZE 1000

/* The program's messages: its contract with the front end. */
namespace te_text {
inline constexpr show::session_texts kSession = {false, "Unable to connect to Orvo: error ", "orvo_unbind error: "};
inline constexpr char kNotEnabled[] = "To be able to use this command, please enable the MPLS-TE application\n";
inline constexpr char kUnrecognisedArgument[] = "Unrecognised argument '%x' passed to show process. Ignored.\n";
inline constexpr char kUnrecognisedCommand[] = "\nUnrecognized show command option: %u\n";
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
} // namespace te_text

/* Member lines: NOT_SET for a member without a value, each line cut to 255
 * characters. A row's level indents it two more blanks a level. */
inline constexpr show::row_style kTeStyle = {"NOT_SET", true};

template <typename Rec, std::size_t N>
void te_show_rows(const Rec &record, const show::row (&rows)[N])
{
    show::print_rows(record, rows, kTeStyle);
}

/* A count line at indent, then the texts two blanks deeper, NOT_SET for an
 * entry without text; an array without value storage shows no_storage as
 * its one value, or nothing when no_storage is null. */
void te_show_text_array(int indent, const char *label, const bag_str_array &array, const char *no_storage);

/* The item at path decoded, or a record that tests false after its failure
 * was told. */
show::decoded te_show_fetch_item(show::session &session, const char *path, show::bag_ref bag);

/* One item fetched and handed to the printer. */
template <typename Rec>
void mpls_te_generic_item_show(show::session &session, const char *path, void (*printer)(const Rec &))
{
    const show::decoded item = te_show_fetch_item(session, path, show::bag_ref::of<Rec>());
    if (item)
        printer(*static_cast<const Rec *>(item.record()));
}

/* Tells what went wrong in a data-list walk of records of size bytes. */
void te_show_tell_walk(const show::walk_result &walked, std::uint32_t size);

/* Every entry of the data list at path handed to the printer, which is
 * called once with null when the list has no entries. */
template <typename Rec>
void mpls_te_generic_datalist_show(show::session &session, const char *path, std::uint32_t chunk,
                                   void (*printer)(const Rec *record))
{
    const show::walk_result walked =
        session.walk(path, "", chunk, show::bag_ref::of<Rec>(),
                     [printer](const void *record, const char *) { printer(static_cast<const Rec *>(record)); });
    if (walked.memory && walked.open_status == 0 && walked.decode_status == 0 && walked.entries == 0)
        printer(nullptr);
    te_show_tell_walk(walked, sizeof(Rec));
}

/* A key listing: the list path and its heading each stand around one key
 * (empty for a fixed list), cut to MPLS_TE_LIST_PATH_SIZE - 1 characters. */
struct te_key_listing {
    const char *list_before;
    const char *list_after;
    const char *heading_before;
    const char *heading_after;
    const char *key_name;
};

/* The heading, then the keys line of the list. */
void mpls_te_show_key_listing(show::session &session, const te_key_listing &listing, const char *key);

#endif
