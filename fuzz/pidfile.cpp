/*
 * pidfile.cpp - fuzz target for the process registry's pid-file reader: the
 * bytes become the pid file of a name in a run folder of the target's own,
 * and mpls_lib_is_process_running reads it. The name is this process's
 * own comm, so that a pid file naming this process runs the whole check
 * and must be taken, and content that is no pid must not.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "mpls_util.h"

namespace {

std::string g_dir;
std::string g_name;
std::string g_file;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char dir[] = "/tmp/fuzz-pidfile-XXXXXX";
    if (!mkdtemp(dir))
        std::abort();
    setenv("MPLS_RUN_DIR", dir, 1);
    g_dir = dir;
    std::atexit([] { std::filesystem::remove_all(g_dir); });
    char comm[64] = {};
    const int fd = open("/proc/self/comm", O_RDONLY);
    const ssize_t length = fd >= 0 ? read(fd, comm, sizeof comm - 1) : -1;
    if (fd >= 0)
        close(fd);
    if (length <= 1)
        std::abort();
    g_name.assign(comm, static_cast<std::size_t>(length) - 1);
    g_file = std::string(dir) + "/" + g_name + ".pid";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const int fd = open(g_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    close(fd);
    const int running = mpls_lib_is_process_running(g_name.c_str());
    std::string digits(reinterpret_cast<const char *>(data), size);
    if (!digits.empty() && digits.back() == '\n')
        digits.pop_back();
    // The reader takes pid files of fewer than 32 bytes only.
    const bool well_formed =
        size < 32 && !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
    const std::size_t first = digits.find_first_not_of('0');
    const bool names_self =
        well_formed && first != std::string::npos && digits.substr(first) == std::to_string(getpid());
    // Our own pid must be found; anything that is not a pid never is.
    if ((names_self && !running) || (running && !well_formed))
        __builtin_trap();
    return 0;
}
