/*
 * show_program.h - what a show program is, as one description that its
 * library exports: its name, root, session texts, the checks before the
 * bind, its options, its exit rule and its commands. The toolkit runs a
 * program from its description (show::main, show::run, show::run_request);
 * te_capture, the demo, the completion and the documentation tests read
 * the same descriptions, so that a command is added in one row.
 */
#ifndef SHOW_PROGRAM_H
#define SHOW_PROGRAM_H

#include <cstdint>
#include <span>

#include "show.h"

namespace show {

/* How a number stands in a message. */
enum class number : std::uint8_t { none, decimal, signed_decimal, hex };

/* A message of the program's own: before, the number (if any) as shown,
 * after; on one stream, never read as a format. */
struct message {
    show::stream stream;
    const char *before;
    show::number shown = number::none;
    const char *after = "";
};

/* Tells m on p with value as its number; status is the failure's status
 * code in JSON (0: none). */
void tell(printer &p, const message &m, std::uint64_t value = 0, std::uint32_t status = 0);

/* An option of the program: its letter and the long names that stand for
 * it. A long name hands back its value, which no command takes. */
struct long_option {
    const char *name;
    int value;
};
struct options {
    /* The short options as getopt takes them ("i:n:p:"); every one takes an
     * argument. Null: the program reads no options. */
    const char *letters;
    std::span<const long_option> longs;
    /* Told for any other letter or value the parser hands back, with it. */
    message unrecognised;
};

/* What a request holds once its options are read: the code, the options'
 * values as owned copies (null when not given; a later one replaces an
 * earlier one) and argv[2] as the option parser leaves the vector. */
class request {
public:
    request() = default;
    ~request();
    request(const request &) = delete;
    request &operator=(const request &) = delete;

    std::uint32_t code = 0;
    const char *argument = nullptr;
    /* The value of option letter, or null. */
    const char *option(char letter) const;

private:
    friend struct runner;
    static constexpr int kMaxOptions = 8;
    char letters_[kMaxOptions] = {};
    char *values_[kMaxOptions] = {};
};

using handler = void (*)(session &s, printer &p, const request &r);

/* Where a command's keys are found: the key list at list (below the
 * program's root) or, under an outer key, at list + outer key + after.
 * option is the option letter that takes a key, '\0' when the key is the
 * argument after the code. A subtree's key ends in "/", which the key as
 * the command takes it does not hold. */
struct key_source {
    const char *list = nullptr; /* null: the command takes no key */
    const char *after = "";
    bool subtrees = false;
    char option = '\0';
};

/* A show command: its code, its handler and where its keys are found. A
 * command with an inner source takes an outer key and, optionally, an
 * inner key from the list under the outer one. */
struct command {
    std::uint32_t code;
    show::handler handler;
    key_source key = {};
    key_source inner = {};
};

/* How the result of a run becomes the exit status: status, the result's
 * exit status (show_exit_status); one, 1 for any failure. */
enum class exit_rule : std::uint8_t { status, one };

struct program {
    const char *name;
    const char *root;
    session_texts texts;
    /* Before the bind: the process that must run (null: none), with what is
     * told and returned when it does not; then whether the command code
     * must be there, with what is told and returned when it is not. */
    const char *needs_process;
    message process_down;
    std::uint32_t process_down_result;
    bool needs_code;
    message no_code;
    std::uint32_t no_code_result;
    show::options options;
    /* Told for a code that no command has, with the code; the run's result
     * is then unknown_result. */
    message unknown;
    std::uint32_t unknown_result;
    show::exit_rule exit_rule;
    std::span<const command> commands;
};

/* The result of a run when an option's value cannot be copied. */
inline constexpr std::uint32_t kOptionNotCopied = 12;

/* The command of code, or null. */
const command *find_command(const program &prog, std::uint32_t code);

/* The exit status of a run's result under the program's rule. */
int exit_status(const program &prog, std::uint32_t result);

/* The whole run of one request as the program makes it, on p: the checks,
 * the options, the bind under the program's root, the command and the
 * unbind. Returns the result: 0, the status of a check or of a copy that
 * failed (kOptionNotCopied), the bind's or the unbind's status, or unknown_result. */
std::uint32_t run(const program &prog, printer &p, int argc, char **argv);

/* The process entry: run() on the process's standard streams; returns the
 * exit status. */
int main(const program &prog, int argc, char **argv);

/* One request run as the program runs it once its session is bound, on a
 * session under the program's root and a printer handed in;
 * process_running stands for the process check. Returns the exit status
 * the program would return, the unbind aside. */
int run_request(const program &prog, session &s, printer &p, int argc, char **argv, bool process_running);

} // namespace show

#endif
