/*
 * regular_file.cpp - opening a regular file only (regular_file.h).
 */
#include "regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace regular_file {

int open(const char *path, int flags, mode_t mode, struct stat *info)
{
    const int fd = ::open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
        // A folder opened for writing, and a FIFO for writing with no reader.
        return errno == EISDIR || errno == ENXIO ? kNotRegular : -1;
    }
    struct stat own;
    struct stat &st = info != nullptr ? *info : own;
    if (fstat(fd, &st) != 0) {
        const int cause = errno;
        close(fd);
        errno = cause;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return kNotRegular;
    }
    return fd;
}

} // namespace regular_file
