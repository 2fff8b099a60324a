/*
 * docload.cpp - the document loader on any bytes: each input is one
 * document file loaded into a fresh store in a temporary folder. A bad
 * document must end in a message, never a crash, a hang or a leak.
 */
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "docload.h"

namespace {

/* The folder of the store and the document, made once per process. */
const std::filesystem::path &folder()
{
    static const std::filesystem::path dir = [] {
        char name[] = "/tmp/fuzz_docload.XXXXXX";
        if (!mkdtemp(name))
            std::abort();
        setenv("ORVO_STORE", (std::filesystem::path(name) / "orvo.db").c_str(), 1);
        return std::filesystem::path(name);
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::filesystem::path document = folder() / "doc.json";
    std::FILE *out = std::fopen(document.c_str(), "wb");
    if (!out)
        std::abort();
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    for (const char *suffix : {"orvo.db", "orvo.db-wal", "orvo.db-shm"})
        std::filesystem::remove(folder() / suffix);
    std::string error;
    const bool loaded = docload::load_documents({document.string()}, {}, nullptr, &error);
    /* Every refusal says what is wrong. */
    if (!loaded && error.empty())
        std::abort();
    return 0;
}
