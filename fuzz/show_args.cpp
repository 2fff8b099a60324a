/*
 * show_args.cpp - fuzz target for the argument handling of the three show
 * programs. The first byte picks the program of show_programs() by its
 * value plus one modulo 3: 'r' ocni_rsvp_show, 's' te_selfping_show, 't'
 * ocni_te_show. The rest is the arguments after the program name, each
 * ended by a NUL byte (the last one may lack it; at most 16 are taken), and
 * show::main runs them with the program's description, on a store filled from examples/ in a folder of the
 * target's own. The process registers itself as te_control, which
 * ocni_te_show asks for first. The session guard's test of the client
 * library file is bypassed (bind goes straight to the client), and the
 * programs' standard output goes to /dev/null.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "docload.h"
#include "orvo.h"
#include "show_programs.h"

extern "C" uint32_t __wrap_orvo_bind(orvo_handle **handle, const char *root, uint32_t flags)
{
    return _orvo_bind(handle, root, flags);
}

extern "C" uint32_t __wrap_orvo_unbind(orvo_handle *handle)
{
    return _orvo_unbind(handle);
}

namespace {

/* The program that the first byte picks. */
const show::program &program_of(std::uint8_t first)
{
    const auto programs = show_programs();
    return *programs[(first + 1u) % programs.size()];
}

std::string g_dir;
constexpr std::size_t kMaxArguments = 16;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char dir[] = "/tmp/fuzz-show-args-XXXXXX";
    if (!mkdtemp(dir))
        std::abort();
    const std::string run = std::string(dir) + "/run";
    g_dir = dir;
    std::atexit([] { std::filesystem::remove_all(g_dir); });
    std::filesystem::create_directory(run);
    setenv("ORVO_STORE", (std::string(dir) + "/orvo.db").c_str(), 1);
    setenv("MPLS_RUN_DIR", run.c_str(), 1);
    unsetenv("ORVO_FAILPOINTS");

    std::vector<std::string> documents;
    for (const auto &entry : std::filesystem::directory_iterator(EXAMPLES_DIR))
        if (entry.path().extension() == ".json")
            documents.push_back(entry.path().string());
    std::string error;
    if (!docload::load_documents(documents, {}, nullptr, &error)) {
        std::fprintf(stderr, "cannot fill the store: %s\n", error.c_str());
        std::abort();
    }
    if (std::string_view(program_of('r').name) != "ocni_rsvp_show" ||
        std::string_view(program_of('s').name) != "te_selfping_show" ||
        std::string_view(program_of('t').name) != "ocni_te_show") {
        std::fprintf(stderr, "the first byte no longer picks the program of its letter\n");
        std::abort();
    }
    prctl(PR_SET_NAME, "te_control");
    std::ofstream(run + "/te_control.pid") << getpid() << "\n";
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0)
        std::abort();
    close(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const show::program &chosen = program_of(data[0]);
    std::vector<std::string> arguments{chosen.name};
    std::string current;
    for (std::size_t i = 1; i < size && arguments.size() <= kMaxArguments; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (!current.empty() && arguments.size() <= kMaxArguments)
        arguments.push_back(current);
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    show::main(chosen, static_cast<int>(arguments.size()), argv.data());
    std::fflush(stdout);
    return 0;
}
