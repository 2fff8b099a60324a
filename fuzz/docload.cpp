/*
 * docload.cpp - the document reader on any bytes: each input is one
 * document, read and every item encoded as a load does, without a store.
 * A bad document must end in a message, never a crash, a hang or a leak.
 * The document lives in a memory file, named through /proc, so that a
 * run spends its time in the reader and the encoder rather than in the
 * file system.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "docload.h"

namespace {

/* The memory file, made once per process. */
int document()
{
    static const int fd = [] {
        const int made = memfd_create("fuzz_docload", MFD_CLOEXEC);
        if (made < 0)
            std::abort();
        return made;
    }();
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const int fd = document();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    std::string error;
    const bool read = docload::read_documents({"/proc/self/fd/" + std::to_string(fd)}, {}, nullptr, &error);
    /* Every refusal says what is wrong. */
    if (!read && error.empty())
        std::abort();
    return 0;
}
