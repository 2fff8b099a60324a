/*
 * te_selfping_show.h - te_selfping_show: its root and session texts, and its
 * one request on a bound session.
 */
#ifndef TE_SELFPING_SHOW_H
#define TE_SELFPING_SHOW_H

#include "show.h"

#define TE_SELFPING_ROOT_PATH "/oper/mpls_te/gl/"

/* The program's words for a refused bind or unbind. */
inline constexpr show::session_texts kSelfpingSessionTexts = {
    true, "Error, Unable to connect to Orvo: ", "Error, orvo_unbind failed: "};

/* The in-process entry: one request run as te_selfping_show runs it once its
 * session is bound, on a session under TE_SELFPING_ROOT_PATH and a printer
 * handed in. Returns the exit status the program would return, the unbind
 * aside. */
int te_selfping_show_request(show::session &session, show::printer &p, int argc, char **argv);

#endif
