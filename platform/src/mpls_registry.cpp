/*
 * mpls_registry.cpp - the process registry: pid files and whether the
 * process one names runs (mpls_registry.h, mpls_lib_is_process_running).
 * The process runs when the pid is alive (not a zombie) and its /proc comm
 * is the name registered.
 */
#include "mpls_registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "mpls_util.h"
#include "regular_file.h"

namespace {

constexpr const char *kDefaultRunDir = ORVO_DEFAULT_RUN_DIR; /* a build setting */

/* Room for a pid file: a longer one is malformed. */
constexpr std::size_t kPidFileSize = 32;

enum class opened { missing, regular, other };

/* Reads a small file whole, opened without following a link or waiting on
 * a FIFO (anyone may have left either in the run folder). regular with the
 * bytes when it is a regular file shorter than the buffer; *length is
 * then the size, or SIZE (too long). */
opened read_small_file(const std::string &path, char *buffer, std::size_t size, std::size_t *length)
{
    *length = 0;
    const int fd = regular_file::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return fd == -1 && errno == ENOENT ? opened::missing : opened::other;
    // A regular file's read comes back short only at its end, and /proc
    // gives a small file in one read: one read tells the whole file, and
    // one that fills the buffer, a file too long.
    ssize_t got = 0;
    do
        got = read(fd, buffer, size);
    while (got < 0 && errno == EINTR);
    close(fd);
    *length = got < 0 ? size : static_cast<std::size_t>(got);
    return opened::regular;
}

bool parse_pid(std::string_view text, pid_t *pid)
{
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    // from_chars would take a leading "-"; a pid is digits only.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *pid);
    return error == std::errc{} && end == text.data() + text.size() && *pid > 0;
}

bool process_alive_as(pid_t pid, std::string_view name)
{
    // One read: /proc/PID/stat holds the comm in parentheses, then the
    // state. The comm may hold any byte, ")" too, so it ends at the last ")".
    char buffer[512];
    std::size_t length = 0;
    if (read_small_file("/proc/" + std::to_string(pid) + "/stat", buffer, sizeof buffer, &length) != opened::regular ||
        length == sizeof buffer)
        return false;
    std::string_view stat(buffer, length);
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open || close + 2 >= stat.size())
        return false;
    if (stat.substr(open + 1, close - open - 1) != name)
        return false;
    const char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

} // namespace

namespace mpls_registry {

std::string pid_file(std::string_view name)
{
    return std::string(mpls_run_dir()) + "/" + std::string(name) + ".pid";
}

entry read_pid(const std::string &file, pid_t *pid)
{
    *pid = 0;
    char buffer[kPidFileSize];
    std::size_t length = 0;
    switch (read_small_file(file, buffer, sizeof buffer, &length)) {
    case opened::missing: return entry::absent;
    case opened::other: return entry::other;
    case opened::regular: break;
    }
    if (length == sizeof buffer || !parse_pid({buffer, length}, pid))
        *pid = 0;
    return entry::regular;
}

} // namespace mpls_registry

extern "C" {

const char *mpls_run_dir(void)
{
    const char *dir = std::getenv("MPLS_RUN_DIR");
    return dir && *dir ? dir : kDefaultRunDir;
}

int mpls_lib_is_process_running(const char *name)
{
    if (!name || !*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return 0;
    try {
        pid_t pid = 0;
        if (mpls_registry::read_pid(mpls_registry::pid_file(name), &pid) != mpls_registry::entry::regular || pid == 0)
            return 0;
        return process_alive_as(pid, name) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
