/*
 * capture_main.cpp - te_capture: every show command of the three programs
 * over every key in the store (or the one request after "--"), from one
 * snapshot, in one process, written as one document. This file is the command line, the output and the
 * progress line; the commands and the document are in capture.h.
 *
 * Exit status: 0 the document is written, whatever the commands returned;
 * 1 failed; 2 the command line is wrong. Every message goes to standard
 * error and starts with "te_capture: ".
 */
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture.h"
#include "orvo.h"
#include "show_program.h"
#include "show_programs.h"
#include "status_text.h"

namespace {

constexpr int kUsage = 2;

void print_help()
{
    std::printf("Usage: te_capture [--format text|json] [-o FILE] [--store FILE] [--commands LIST] [--keys GLOB]\n"
                "       te_capture [--format text|json] [-o FILE] [--store FILE] -- PROGRAM ARG...\n"
                "       te_capture diff [--format text|json] OLD NEW\n"
                "\n"
                "Runs every show command of the show programs over every key in the store, all from one\n"
                "snapshot and in one process, and writes what each printed and returned as one document.\n"
                "After --, runs that one request (e.g. -- ocni_te_show 6 -n TUNNEL) and writes the document\n"
                "of that one command, as a whole capture would hold it. diff tells what changed between\n"
                "two JSON captures: entries added (+) and removed (-), and each member of an entry's status,\n"
                "data and failures that changed (~), by its JSON Pointer; a number that grew with its delta\n"
                "and its rate per second. Its exit status: 0 no change, 1 changes, 2 trouble.\n"
                "\n"
                "Options:\n"
                "  --format FORMAT    text (the default): each command line under a heading, then what the\n"
                "                     program printed; json: one JSON document\n"
                "  -o FILE            write the document to FILE, created or emptied; never through a\n"
                "                     symbolic link, and only a regular file (default: standard output)\n"
                "  --store FILE       the store file; takes precedence over ORVO_STORE\n"
                "  --commands LIST    only these commands: PROGRAM or PROGRAM:CODE, separated by commas,\n"
                "                     the code in hexadecimal as the program takes it (--codes lists them)\n"
                "  --keys GLOB        keyed commands only for the keys that match GLOB (a shell pattern,\n"
                "                     where * matches / too); under an interface that matches, every\n"
                "                     priority\n"
                "  --list             write the command lines that would run, one a line, and run none\n"
                "  --codes            show every PROGRAM:CODE that --commands takes, one a line, and exit\n"
                "  -h, --help         show this help and exit\n"
                "  --version          show the version and exit\n"
                "\n"
                "Environment:\n"
                "  ORVO_STORE         the store file when --store is not given (default " ORVO_DEFAULT_STORE ")\n"
                "  MPLS_RUN_DIR       the process registry's folder, where a program finds the process it needs\n"
                "                     (default " ORVO_DEFAULT_RUN_DIR ")\n"
                "\n"
                "Exit status: 0 the document is written; 1 failed; 2 the command line is wrong.\n");
}

int fail(const std::string &message)
{
    std::fprintf(stderr, "te_capture: %s\n", message.c_str());
    return 1;
}

/* Reports a command line that does not parse; returns exit status 2. */
int usage(const std::string &message)
{
    std::fprintf(stderr, "te_capture: %s (te_capture --help shows the usage)\n", message.c_str());
    return kUsage;
}

struct command_line {
    bool json = false;
    std::optional<std::string> output;
    std::optional<std::string> store;
    capture::selection chosen = capture::everything();
    bool choosing = false;            /* --commands or --keys given */
    std::vector<std::string> request; /* the words after "--" */
    bool list = false;
    bool codes = false;
    bool help = false;
    bool version = false;
};

/* Options in any order, each value as the next word or after "="; a
 * repeated option keeps its last value. Returns 0 or the usage status
 * after reporting. */
int parse(int argc, char **argv, command_line &line)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::optional<std::string> value;
        auto take = [&](std::string_view option) -> bool {
            if (!arg.starts_with(option))
                return false;
            if (arg.size() == option.size()) {
                if (i + 1 < argc)
                    value = argv[++i];
            } else if (arg[option.size()] == '=' || option == "-o") {
                value = std::string(arg.substr(option.size() + (option == "-o" ? 0 : 1)));
            } else {
                return false;
            }
            return true;
        };
        if (arg == "-h" || arg == "--help") {
            line.help = true;
            continue;
        }
        if (arg == "--version") {
            line.version = true;
            continue;
        }
        if (arg == "--") {
            line.request.assign(argv + i + 1, argv + argc);
            if (line.request.empty())
                return usage("-- needs a request: PROGRAM ARG...");
            if (find_show_program(line.request[0]) == nullptr)
                return usage("no show program \"" + line.request[0] + "\" after --");
            break;
        }
        if (arg == "--list" || arg == "--codes") {
            (arg == "--list" ? line.list : line.codes) = true;
            continue;
        }
        std::string_view option;
        for (std::string_view known : {"--format", "-o", "--store", "--commands", "--keys"})
            if (take(known)) {
                option = known;
                break;
            }
        if (option.empty()) {
            if (arg.starts_with('-'))
                return usage("unknown option \"" + std::string(arg) + "\"");
            return usage("unexpected argument \"" + std::string(arg) + "\"");
        }
        if (!value || value->empty())
            return usage(std::string(option) + " needs a value");
        if (option == "--format") {
            if (*value != "text" && *value != "json")
                return usage("--format: expected text or json, got \"" + *value + "\"");
            line.json = *value == "json";
        } else if (option == "-o") {
            line.output = value;
        } else if (option == "--store") {
            line.store = value;
        } else if (option == "--keys") {
            line.chosen.keys = *value;
            line.choosing = true;
        } else {
            std::string keys = std::move(line.chosen.keys);
            std::string error;
            if (!capture::parse_selection(*value, line.chosen, error))
                return usage(error);
            line.chosen.keys = std::move(keys);
            line.choosing = true;
        }
    }
    if (!line.request.empty() && line.choosing)
        return usage("--commands and --keys choose among a capture's commands; after -- the request is given");
    return 0;
}

/* The count of commands run so far on standard error, when that is a
 * terminal that the document does not go to as well. */
class progress {
public:
    explicit progress(bool document_on_stdout)
        : shown_(isatty(STDERR_FILENO) == 1 && !(document_on_stdout && isatty(STDOUT_FILENO) == 1))
    {
    }
    ~progress() { clear(); }
    progress(const progress &) = delete;
    progress &operator=(const progress &) = delete;

    void update(unsigned long commands, const capture::command &c)
    {
        if (!shown_)
            return;
        const clock::time_point now = clock::now();
        if (now < next_)
            return;
        next_ = now + std::chrono::milliseconds(100);
        std::fprintf(stderr, "\rte_capture: %lu commands, at %s %s\033[K", commands, c.program->name,
                     c.argv.size() > 1 ? c.argv[1].c_str() : "");
        std::fflush(stderr);
        drawn_ = true;
    }
    void clear()
    {
        if (!drawn_)
            return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }

private:
    using clock = std::chrono::steady_clock;
    bool shown_;
    bool drawn_ = false;
    clock::time_point next_ = clock::now();
};

std::string utc_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

int capture_all(const command_line &line)
{
    int fd = STDOUT_FILENO;
    if (line.output) {
        std::string error;
        fd = capture::open_output(*line.output, error);
        if (fd < 0)
            return fail("cannot write " + *line.output + ": " + error);
    }
    const std::string target = line.output ? *line.output : "standard output";
    capture::output out(fd);
    const std::unique_ptr<capture::document> doc =
        line.json ? capture::json_document(out) : capture::text_document(out);

    capture::snapshot shot;
    if (const std::uint32_t status = shot.bind())
        return fail(std::string("cannot read the store ") + orvo_store_file() + ": " + status_text(status));
    /* A list holds the command lines alone. */
    if (!line.list)
        doc->begin({ORVO_VERSION, orvo_store_file(), utc_now()});

    progress shown(!line.output);
    unsigned long commands = 0;
    const capture::command_visitor run = [&](const capture::command &c) {
        if (line.list)
            out.write(capture::command_line(c.argv) + "\n");
        else
            shot.run(c, *doc);
        shown.update(++commands, c);
        return out.error() == 0;
    };
    capture::list_failure failed;
    if (line.request.empty())
        failed = capture::each_command(shot, line.chosen, run);
    else
        run({find_show_program(line.request[0]), line.request});
    shown.clear();
    if (!line.list)
        doc->end();
    const bool written = out.flush();
    if (line.output && close(fd) != 0 && written)
        return fail("cannot write " + target + ": " + std::strerror(errno));
    if (!written)
        return fail("cannot write " + target + ": " + std::strerror(out.error()));
    if (failed.status != 0)
        return fail("cannot read the key list " + failed.path + ": " + status_text(failed.status));
    return 0;
}

} // namespace

/* te_capture diff [--format text|json] OLD NEW: exit 0 no change, 1
 * changes, 2 trouble. */
int diff(int argc, char **argv)
{
    bool as_json = false;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--format" || arg.starts_with("--format=")) {
            const std::string value = arg == "--format" ? (i + 1 < argc ? argv[++i] : "") : std::string(arg.substr(9));
            if (value != "text" && value != "json")
                return usage("diff --format: expected text or json, got \"" + value + "\"");
            as_json = value == "json";
        } else if (arg.starts_with('-') && arg != "-") {
            return usage("diff: unknown option \"" + std::string(arg) + "\"");
        } else {
            files.emplace_back(arg);
        }
    }
    if (files.size() != 2)
        return usage("diff takes two captures: OLD NEW");
    capture::output out(STDOUT_FILENO);
    std::string error;
    const int status = capture::diff_main(files[0], files[1], as_json, out, error);
    if (status == 2) {
        std::fprintf(stderr, "te_capture: %s\n", error.c_str());
        return 2;
    }
    if (!out.flush()) {
        std::fprintf(stderr, "te_capture: cannot write standard output: %s\n", std::strerror(out.error()));
        return 2;
    }
    return status;
}

int main(int argc, char **argv)
{
    if (argc > 1 && std::string_view(argv[1]) == "diff")
        return diff(argc, argv);
    command_line line;
    if (const int status = parse(argc, argv, line))
        return status;
    if (line.help) {
        print_help();
        return 0;
    }
    if (line.version) {
        std::printf("te_capture %s\n", ORVO_VERSION);
        return 0;
    }
    if (line.codes) {
        for (const std::string &name : capture::command_names())
            std::printf("%s\n", name.c_str());
        return 0;
    }
    // The platform layer reads the store's name from the environment.
    if (line.store)
        setenv("ORVO_STORE", line.store->c_str(), 1);
    return capture_all(line);
}
