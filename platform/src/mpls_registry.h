/*
 * mpls_registry.h - the process registry's pid files, for the platform's
 * mpls_lib_is_process_running and for the tools that write or check them
 * (te_control, orvoctl check).
 *
 * MPLS_RUN_DIR (default ORVO_DEFAULT_RUN_DIR) holds NAME.pid, a regular file
 * (not a link) with a decimal pid and at most one final newline, in fewer
 * than 32 bytes.
 */
#ifndef MPLS_REGISTRY_H
#define MPLS_REGISTRY_H

#include <sys/types.h>

#include <string>
#include <string_view>

namespace mpls_registry {

/* The pid file of the process NAME: MPLS_RUN_DIR/NAME.pid. */
std::string pid_file(std::string_view name);

/* What stands at a pid file's name. */
enum class entry { absent, regular, other };

/* Looks at FILE without following a link or waiting on a FIFO. For a
 * regular file, *pid is the pid it names, or 0 when it holds anything else
 * than the form above; otherwise *pid is 0 and, when the open failed,
 * errno tells why (absent: ENOENT). */
entry read_pid(const std::string &file, pid_t *pid);

} // namespace mpls_registry

#endif
