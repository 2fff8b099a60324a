/*
 * capture.h - what the parts of te_capture share: the show commands it can
 * run and the --commands choice among them, the walk over every command and
 * key of one snapshot, and the capture document in its text and JSON forms,
 * written as the commands run.
 */
#ifndef CAPTURE_H
#define CAPTURE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace show {
class session;
class printer;
struct program;
struct failure_entry;
} // namespace show

namespace capture {

/* ---- the commands ----
 *
 * The programs, their commands and where each command's keys are found
 * are the programs' own descriptions (show_programs.h); te_capture holds
 * no list of its own. */

/* The show command codes chosen, a bit per code, for each program in the
 * order of show_programs(), and the keys of the keyed commands: those that
 * match keys as fnmatch matches a name (no flags: a "*" matches "/" too);
 * empty: every key. Under an outer key that matches, every inner key runs. */
struct selection {
    std::vector<std::uint32_t> codes;
    std::string keys;
    bool has(std::size_t program, std::uint32_t code) const
    {
        return program < codes.size() && code < 32 && (codes[program] >> code & 1u) != 0;
    }
};

/* Every command of every program. */
selection everything();

/* A comma-separated list of PROGRAM or PROGRAM:CODE (the code in
 * hexadecimal, as the program takes it); false with a message for the
 * command line when a part names no command. */
bool parse_selection(std::string_view text, selection &chosen, std::string &error);

/* Every PROGRAM:CODE there is, in the order they run. */
std::vector<std::string> command_names();

/* One command to run: the program and its argv, argv[0] its name. */
struct command {
    const show::program *program;
    std::vector<std::string> argv;
};

/* Takes one command; false stops the walk. */
using command_visitor = std::function<bool(const command &)>;

/* A key list that could not be read, by its absolute path; status 0: none. */
struct list_failure {
    std::string path;
    std::uint32_t status = 0;
};

class snapshot;

/* Hands run each chosen command in turn, in the order of the programs and
 * their commands, a keyed one for each chosen key of its list in the snapshot (a
 * command with an inner key source once for each outer key, then once for
 * each inner key under it). A list that is not there has no keys; one that
 * cannot be read ends the walk and is returned. */
list_failure each_command(snapshot &shot, const selection &chosen, const command_visitor &run);

/* ---- the document ---- */

/* Where the document goes: a file descriptor written through a buffer. The
 * first failure is kept and every later write is dropped. */
class output {
public:
    explicit output(int fd) : fd_(fd) {}
    output(const output &) = delete;
    output &operator=(const output &) = delete;
    void write(std::string_view bytes);
    /* Writes out what is buffered; false once any write failed. */
    bool flush();
    /* The errno of the first failure, 0 while there is none. */
    int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
    std::string buffer_;
};

/* Opens path for the document: created (0666 less the umask) or emptied,
 * never through a symbolic link and only when it is a regular file. The
 * descriptor, or -1 with the cause in error. */
int open_output(const std::string &path, std::string &error);

/* What the document says of the capture as a whole. */
struct heading {
    std::string version;
    std::string store;
    std::string captured_at; /* UTC, ISO 8601 */
};

/* The document, written as the commands run: for each command, the
 * command, its standard output as the program writes it, its exit status
 * with its standard error, and, for a form that takes it, the value of its
 * JSON mode as that writes it, then the failures that mode told. */
class document {
public:
    virtual ~document() = default;
    virtual void begin(const heading &h) = 0;
    virtual void command(const capture::command &c) = 0;
    virtual void out(std::string_view bytes) = 0;
    virtual void ended(int status, std::string_view err) = 0;
    /* Whether the form holds the JSON value: the JSON mode runs only then. */
    virtual bool takes_data() const = 0;
    virtual void data(std::string_view json) = 0;
    virtual void failures(const std::vector<show::failure_entry> &told) = 0;
    virtual void end() = 0;
};

/* The text form: a heading per command with its command line, then what the
 * program printed. The JSON form: one object, its commands an array of
 * {"argv", "stdout", "stderr", "status", "data", "failures"}, each failure
 * {"path", "status", "text"} with its status as "0x" and hexadecimal
 * digits, then "entries_with_failures", the count of commands with any. */
std::unique_ptr<document> text_document(output &to);
std::unique_ptr<document> json_document(output &to);

/* argv as a shell command line that gives the same words back: a word
 * with anything but letters, digits and _./:=+,@- quoted, a control
 * character as \xHH inside $'...'. */
std::string command_line(const std::vector<std::string> &argv);

/* ---- comparing ---- */

/* te_capture diff: what changed from the JSON capture at old_path to the
 * one at new_path, into out as text (a line a change: "+" an entry added,
 * "-" removed, "~" a member of its status, data or failures changed, by
 * its JSON Pointer with a list's entries named by their keys, a number
 * that grew with its delta and rate per second)
 * or as one JSON document. Returns 0 nothing changed, 1 something did, 2
 * with the cause in error when a file cannot be read as a capture. */
int diff_main(const std::string &old_path, const std::string &new_path, bool as_json, output &out, std::string &error);

/* ---- running ---- */

/* The one bind of a capture, and each command run on it. */
class snapshot {
public:
    snapshot();
    ~snapshot();
    snapshot(const snapshot &) = delete;
    snapshot &operator=(const snapshot &) = delete;

    /* Asks once whether each program's process runs, as a program does at
     * the start of each request; then binds read-only under the root that
     * the programs' roots share, behind the client library check, as the
     * programs bind: 0 or the status. */
    std::uint32_t bind();
    /* The bound snapshot under the root of program (of show_programs()). */
    show::session &view(std::size_t program) { return *views_[program].session; }
    /* Runs c through its program's request into the document: in text,
     * then as JSON when the document takes it. */
    void run(const command &c, document &doc);

private:
    struct program_view {
        const show::program *program;
        std::unique_ptr<show::session> session;
        bool process_running;
    };
    int run_program(const command &c, show::printer &p);

    std::unique_ptr<show::printer> quiet_; /* where the bind would tell a failure */
    std::unique_ptr<show::session> bound_;
    std::vector<program_view> views_;
    std::vector<char *> argv_;
};

} // namespace capture

#endif
