/*
 * run_each - the reference of the capture benchmark: runs each command of a
 * list as a process of its own, one after another, as a collector does that
 * starts each show request anew. Standard input, output and error of every
 * command are /dev/null.
 *
 *   run_each BIN_DIR FILE
 *
 * FILE holds the commands: each its word count in decimal and a NUL, then
 * its words, each ended by a NUL. A command's first word is a program in
 * BIN_DIR. Exit status 1 when a command cannot be started or the list is
 * malformed; what the commands return is not looked at.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char **environ;

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: run_each BIN_DIR FILE\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        std::fprintf(stderr, "run_each: cannot read %s\n", argv[2]);
        return 1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    std::size_t at = 0;
    /* The next NUL-ended word of the list, or false at its end or when cut. */
    auto next_word = [&](std::string &word) {
        const std::size_t end = list.find('\0', at);
        if (end == std::string::npos)
            return false;
        word.assign(list, at, end - at);
        at = end + 1;
        return true;
    };
    std::string count_text;
    std::vector<std::string> words;
    std::vector<char *> args;
    int status = 0;
    while (at < list.size()) {
        char *end = nullptr;
        const unsigned long count = next_word(count_text) ? std::strtoul(count_text.c_str(), &end, 10) : 0;
        words.assign(count, std::string());
        bool whole = count > 0 && end != nullptr && *end == '\0';
        for (std::string &word : words)
            whole = whole && next_word(word);
        if (!whole) {
            std::fprintf(stderr, "run_each: %s: a malformed command at byte %zu\n", argv[2], at);
            return 1;
        }
        const std::string program = std::string(argv[1]) + "/" + words[0];
        args.clear();
        for (std::string &word : words)
            args.push_back(word.data());
        args.push_back(nullptr);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
        if (rc != 0) {
            std::fprintf(stderr, "run_each: cannot run %s: %s\n", program.c_str(), std::strerror(rc));
            return 1;
        }
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return 0;
}
