/*
 * regular_file.h - opening a file that anyone may have replaced by a link, a
 * FIFO or a folder (the store, the registry's files, an output file): the
 * one way the platform and the tools do it.
 */
#ifndef REGULAR_FILE_H
#define REGULAR_FILE_H

#include <sys/stat.h>
#include <sys/types.h>

namespace regular_file {

/* What open returns for a name where something that is no regular file stands. */
inline constexpr int kNotRegular = -2;

/* Opens PATH with FLAGS (MODE for a file that O_CREAT makes) without
 * following a final symbolic link, waiting on a FIFO or taking a terminal,
 * closed on exec, and keeps it only when it is a regular file; *info, when
 * given, is what fstat tells of it. Returns the descriptor (still
 * O_NONBLOCK, which a regular file ignores); -1 with errno set when the
 * open failed (ELOOP: a link); kNotRegular for a FIFO, a folder, a device
 * or a socket. */
int open(const char *path, int flags, mode_t mode = 0, struct stat *info = nullptr);

} // namespace regular_file

#endif
