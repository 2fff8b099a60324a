/*
 * te_show_args.cpp - fuzz target for ocni_te_show's argument handling: the
 * bytes, split at NUL bytes, are the arguments after the program name (at
 * most 16), and ocni_te_show(argc, argv) runs them, as its main does, on a
 * store filled from examples/ in a folder of the target's own. The process
 * registers itself as te_control, which the program asks for first. The
 * session guard's test of the client library file is bypassed (bind goes
 * straight to the client), and the program's output goes to /dev/null.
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
#include <vector>

#include "docload.h"
#include "mpls_te_show.h"
#include "orvo.h"

extern "C" uint32_t __wrap_orvo_bind(orvo_handle **handle, const char *root, uint32_t flags)
{
    return _orvo_bind(handle, root, flags);
}

extern "C" uint32_t __wrap_orvo_unbind(orvo_handle *handle)
{
    return _orvo_unbind(handle);
}

namespace {

std::string g_dir;
constexpr std::size_t kMaxArguments = 16;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char dir[] = "/tmp/fuzz-te-show-XXXXXX";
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
    std::vector<std::string> arguments{"ocni_te_show"};
    std::string current;
    for (std::size_t i = 0; i < size && arguments.size() <= kMaxArguments; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (arguments.size() <= kMaxArguments)
        arguments.push_back(current);
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ocni_te_show(static_cast<int>(arguments.size()), argv.data());
    std::fflush(stdout);
    return 0;
}
