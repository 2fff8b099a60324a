/*
 * rsvp_show.h - ocni_rsvp_show: its message texts, the item fetch with the
 * bag chosen by the item path, the record blocks and the four show commands.
 */
#ifndef RSVP_SHOW_H
#define RSVP_SHOW_H

#include "show.h"
#include "show_program.h"

/* Every path assembled at run time is cut to fit this buffer. */
#define RSVP_PATH_BUFFER_SIZE 1000

#define RSVP_PATH(tail) "network-instances/network-instance__list_S/default/mpls/signaling-protocols/rsvp-te/" tail
/* The JSON key of what the commands show: the protocol's container. */
#define RSVP_KEY(tail) "signaling-protocols.rsvp-te." tail

/* The program's messages: its contract with the front end. */
namespace rsvp_text {
inline constexpr show::session_texts kSession = {false, "Unable to connect to Orvo: error ", nullptr};
inline constexpr char kInvalidArguments[] = "Invalid arguments\n";
inline constexpr char kInvalidOption[] = "Invalid option\n";
inline constexpr char kRetrieveFailed[] = "Error retrieving item %s from RSVP: %s (0x%x)\n";
inline constexpr char kPathNotSupported[] = "Path not supported: %s\n";
inline constexpr char kNoMemory[] = "could not allocate memory\n";
inline constexpr char kDecodeFailed[] = "Error decoding item %s from RSVP: %s (0x%x)\n";
inline constexpr char kEntryDecodeFailed[] = "Error decoding item %s%s from RSVP: %s (0x%x)\n";
/* Followed by the path and its status, as show::printer::fail_on_path tells them. */
inline constexpr char kDatalistFailed[] = "Error initializing datalist ";
inline constexpr char kListFailed[] = "Error initializing list ";
} // namespace rsvp_text

/* The program: its root, its checks and its commands (rsvp_request.cpp). */
extern const show::program ocni_rsvp_show_program;

/*
 * Fetches the item at path and decodes it with the bag that the path names.
 * A failure is told here, except for a null path, and gives a record that
 * tests false.
 */
show::decoded rsvp_item_get_decoded(show::session &session, show::printer &p, const char *path);

/* Prints a decoded record as one block: header, member lines, empty line;
 * in JSON its members, in the object the caller opened. */
void rsvp_show_record(show::printer &p, const bag_descriptor *bag, const void *record);

void rsvp_show_global(show::session &session, show::printer &p);
void rsvp_show_interfaces(show::session &session, show::printer &p);
void rsvp_show_sessions(show::session &session, show::printer &p);
void rsvp_show_neighbors(show::session &session, show::printer &p);

#endif
