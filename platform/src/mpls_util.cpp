/*
 * mpls_util.cpp - the platform's small utilities.
 *
 * Formats of this platform:
 *   date texts     "YYYY-MM-DD HH:MM:SS.mmm" from nanoseconds and
 *                  "YYYY-MM-DD HH:MM:SS" from seconds, local time; a time
 *                  that cannot be converted, or whose text would not fit the
 *                  26-byte buffer, is "invalid time".
 *   sprint_dhms    "<days>d HH:MM:SS", e.g. "1d 02:03:04", "0d 00:00:05".
 *   truth values   "true" for any non-zero value, else "false".
 * Process registry: MPLS_RUN_DIR (default ORVO_DEFAULT_RUN_DIR) holds NAME.pid, a
 * regular file (not a link) with a decimal pid and at most one final
 * newline; the process runs when that pid is alive (not a zombie) and its
 * /proc comm is NAME.
 */
#include "mpls_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr const char *kDefaultRunDir = ORVO_DEFAULT_RUN_DIR; /* a build setting */
constexpr const char *kInvalidTime = "invalid time";

/* Reads a small regular file whole; false when it cannot be read, is no
 * regular file or is longer than the buffer allows. Anyone may have left a
 * link or a FIFO in the run folder: the open neither follows the one nor
 * waits on the other. */
bool read_small_file(const std::string &path, char *buffer, std::size_t size, std::size_t *length)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    // A regular file's read comes back short only at its end, and /proc
    // gives a small file in one read: one read tells the whole file, and
    // one that fills the buffer, a file too long.
    ssize_t got = 0;
    do
        got = read(fd, buffer, size);
    while (got < 0 && errno == EINTR);
    close(fd);
    if (got < 0 || static_cast<std::size_t>(got) == size)
        return false;
    *length = static_cast<std::size_t>(got);
    return true;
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
    if (!read_small_file("/proc/" + std::to_string(pid) + "/stat", buffer, sizeof buffer, &length))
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

void write_date(const struct tm &when, const char *fraction, char *buffer)
{
    long long year = static_cast<long long>(when.tm_year) + 1900;
    int written = std::snprintf(buffer, MPLS_DATE_TEXT_SIZE, "%04lld-%02d-%02d %02d:%02d:%02d%s", year, when.tm_mon + 1,
                                when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec, fraction);
    if (written < 0 || written >= MPLS_DATE_TEXT_SIZE)
        std::snprintf(buffer, MPLS_DATE_TEXT_SIZE, "%s", kInvalidTime);
}

} // namespace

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
        const std::string file = std::string(mpls_run_dir()) + "/" + name + ".pid";
        char buffer[32];
        std::size_t length = 0;
        pid_t pid = 0;
        if (!read_small_file(file, buffer, sizeof buffer, &length) || !parse_pid({buffer, length}, &pid))
            return 0;
        return process_alive_as(pid, name) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void *calloc_named(size_t count, size_t size, const char *tag)
{
    // The tag names the block for a reader of the code; nothing records it.
    (void)tag;
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    return std::calloc(count, size);
}

char *safe_strncpy(char *destination, const char *source, size_t bound)
{
    if (!destination || bound == 0)
        return destination;
    std::size_t length = 0;
    if (source) {
        length = strnlen(source, bound - 1);
        std::memcpy(destination, source, length);
    }
    destination[length] = '\0';
    return destination;
}

size_t strnlen_s(const char *text, size_t bound)
{
    return text ? strnlen(text, bound) : 0;
}

void time_ns_to_date_and_time(uint64_t nanoseconds, char *buffer)
{
    if (!buffer)
        return;
    auto seconds = static_cast<time_t>(nanoseconds / 1000000000u);
    struct tm when {};
    if (!localtime_r(&seconds, &when)) {
        std::snprintf(buffer, MPLS_DATE_TEXT_SIZE, "%s", kInvalidTime);
        return;
    }
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03u", static_cast<unsigned>(nanoseconds % 1000000000u / 1000000u));
    write_date(when, fraction, buffer);
}

void time_to_date_and_time(time_t seconds, char *buffer)
{
    if (!buffer)
        return;
    struct tm when {};
    if (!localtime_r(&seconds, &when)) {
        std::snprintf(buffer, MPLS_DATE_TEXT_SIZE, "%s", kInvalidTime);
        return;
    }
    write_date(when, "", buffer);
}

const char *sprint_dhms(uint32_t seconds)
{
    static char text[32];
    std::snprintf(text, sizeof text, "%" PRIu32 "d %02" PRIu32 ":%02" PRIu32 ":%02" PRIu32, seconds / 86400,
                  seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
    return text;
}

const char *mpls_te_bool2truefalse_str(uint32_t value)
{
    return value ? "true" : "false";
}

} // extern "C"
