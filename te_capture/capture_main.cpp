/*
 * capture_main.cpp - te_capture: every show command of the three programs
 * over every key in the store (or the one request after "--"), from one
 * snapshot, in one process, written as one document; and the diff of two
 * such documents. This file is the command line and the output; the
 * commands, the document and the diff are in capture.h.
 *
 * Exit status: 0 the document is written, whatever the commands returned;
 * 1 failed; 2 the command line is wrong. Every message goes to standard
 * error and starts with "te_capture: ".
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
#include "tool_cli.h"

namespace {

constexpr tool_cli::Option kOptions[] = {
    {"--format", 0, "FORMAT",
     "text (the default): each command line under a heading, then what the\nprogram printed; json: one JSON "
     "document"},
    {"-o", 'o', "FILE",
     "write the document to FILE, created or emptied; never through a\nsymbolic link, and only a regular file "
     "(default: standard output)"},
    {"--commands", 0, "LIST",
     "only these commands: PROGRAM or PROGRAM:CODE, separated by commas,\nthe code in hexadecimal as the program "
     "takes it (--codes lists them)"},
    {"--keys", 0, "GLOB",
     "keyed commands only for the keys that match GLOB (a shell pattern,\nwhere * matches / too); under an interface "
     "that matches, every\npriority"},
    {"--list", 0, "", "write the command lines that would run, one a line, and run none"},
    {"--codes", 0, "", "show every PROGRAM:CODE that --commands takes, one a line, and exit"},
};

constexpr tool_cli::Tool kTool{
    "te_capture",
    "[--format text|json] [-o FILE] [--store FILE] [--commands LIST] [--keys GLOB]\n"
    "       te_capture [--format text|json] [-o FILE] [--store FILE] -- PROGRAM ARG...\n"
    "       te_capture diff [--format text|json] OLD NEW",
    "Runs every show command of the show programs over every key in the store, all from one\n"
    "snapshot and in one process, and writes what each printed and returned as one document.\n"
    "After --, runs that one request (e.g. -- ocni_te_show 6 -n TUNNEL) and writes the document\n"
    "of that one command, as a whole capture would hold it. diff tells what changed between\n"
    "two JSON captures: entries added (+) and removed (-), and each member of an entry's status,\n"
    "data and failures that changed (~), by its JSON Pointer with a list's entries named by\n"
    "their keys; a number that grew with its delta and its rate per second. Its exit status:\n"
    "0 no change, 1 changes, 2 trouble.",
    "",
    kOptions,
    "0 the document is written; 1 failed; 2 the command line is wrong."};

int fail(const std::string &message)
{
    return tool_cli::fail(kTool.name, message);
}

struct command_line {
    bool json = false;
    std::optional<std::string> output;
    capture::selection chosen = capture::everything();
    bool choosing = false;            /* --commands or --keys given */
    std::vector<std::string> request; /* the words after "--" */
    bool list = false;
    bool codes = false;
};

/* Reads the options that the module parsed; a repeated option keeps its
 * last value. Returns 0 or the usage status after reporting. */
int parse(const tool_cli::Line &parsed, command_line &line)
{
    if (parsed.before_end != 0)
        return tool_cli::usage(kTool, "unexpected argument \"" + parsed.arguments.front() + "\"");
    if (const std::optional<std::string> format = parsed.value("--format")) {
        if (*format != "text" && *format != "json")
            return tool_cli::usage(kTool, "--format: expected text or json, got \"" + *format + "\"");
        line.json = *format == "json";
    }
    line.output = parsed.value("-o");
    if (const std::optional<std::string> commands = parsed.value("--commands")) {
        std::string error;
        if (!capture::parse_selection(*commands, line.chosen, error))
            return tool_cli::usage(kTool, error);
        line.choosing = true;
    }
    if (const std::optional<std::string> keys = parsed.value("--keys")) {
        line.chosen.keys = *keys;
        line.choosing = true;
    }
    line.list = parsed.has("--list");
    line.codes = parsed.has("--codes");
    if (parsed.ended) {
        line.request = parsed.arguments;
        if (line.request.empty())
            return tool_cli::usage(kTool, "-- needs a request: PROGRAM ARG...");
        if (find_show_program(line.request[0]) == nullptr)
            return tool_cli::usage(kTool, "no show program \"" + line.request[0] + "\" after --");
        if (line.choosing)
            return tool_cli::usage(
                kTool, "--commands and --keys choose among a capture's commands; after -- the request is given");
    }
    return 0;
}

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

    tool_cli::Progress shown(!line.output);
    unsigned long commands = 0;
    const capture::command_visitor run = [&](const capture::command &c) {
        if (line.list)
            out.write(capture::command_line(c.argv) + "\n");
        else
            shot.run(c, *doc);
        ++commands;
        if (shown.due())
            shown.show("te_capture: " + std::to_string(commands) + " commands, at " + c.program->name + " " +
                       (c.argv.size() > 1 ? c.argv[1] : ""));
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

/* te_capture diff [--format text|json] OLD NEW: exit 0 no change, 1
 * changes, 2 trouble. Of the options, it takes --format alone. */
int diff(const tool_cli::Line &parsed)
{
    for (const auto &[name, value] : parsed.options)
        if (name != "--format")
            return tool_cli::usage(kTool, "diff: " + std::string(name) + " is not for diff");
    const std::optional<std::string> format = parsed.value("--format");
    if (format && *format != "text" && *format != "json")
        return tool_cli::usage(kTool, "diff --format: expected text or json, got \"" + *format + "\"");
    if (parsed.arguments.size() != 3)
        return tool_cli::usage(kTool, "diff takes two captures: OLD NEW");
    capture::output out(STDOUT_FILENO);
    std::string error;
    const int status =
        capture::diff_main(parsed.arguments[1], parsed.arguments[2], format && *format == "json", out, error);
    if (status == 2) {
        tool_cli::fail(kTool.name, error);
        return 2;
    }
    if (!out.flush()) {
        tool_cli::fail(kTool.name, std::string("cannot write standard output: ") + std::strerror(out.error()));
        return 2;
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    tool_cli::Line parsed;
    if (const std::optional<int> status = tool_cli::parse(kTool, argc, argv, parsed))
        return *status;
    if (parsed.before_end != 0 && parsed.arguments.front() == "diff")
        return diff(parsed);
    command_line line;
    if (const int status = parse(parsed, line))
        return status;
    if (line.codes) {
        for (const std::string &name : capture::command_names())
            std::printf("%s\n", name.c_str());
        return 0;
    }
    return capture_all(line);
}
