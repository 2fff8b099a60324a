/*
 * capture_main.cpp - te_capture: every show command of the three programs
 * over every key in the store, from one snapshot, in one process, written
 * as one document. This file is the command line and the output; the
 * commands and the document are in capture.h.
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

#include "capture.h"
#include "orvo.h"
#include "show_program.h"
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
    {"--list", 0, "", "write the command lines that would run, one a line, and run none"},
    {"--codes", 0, "", "show every PROGRAM:CODE that --commands takes, one a line, and exit"},
};

constexpr tool_cli::Tool kTool{
    "te_capture",
    "[--format text|json] [-o FILE] [--store FILE] [--commands LIST]",
    "Runs every show command of the show programs over every key in the store, all from one\n"
    "snapshot and in one process, and writes what each printed and returned as one document.",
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
    bool list = false;
    bool codes = false;
};

/* Reads the options that the module parsed; a repeated option keeps its
 * last value. Returns 0 or the usage status after reporting. */
int parse(const tool_cli::Line &parsed, command_line &line)
{
    if (!parsed.arguments.empty())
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
    }
    line.list = parsed.has("--list");
    line.codes = parsed.has("--codes");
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
    const capture::list_failure failed = capture::each_command(shot, line.chosen, [&](const capture::command &c) {
        if (line.list)
            out.write(capture::command_line(c.argv) + "\n");
        else
            shot.run(c, *doc);
        ++commands;
        if (shown.due())
            shown.show("te_capture: " + std::to_string(commands) + " commands, at " + c.program->name + " " +
                       (c.argv.size() > 1 ? c.argv[1] : ""));
        return out.error() == 0;
    });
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

int main(int argc, char **argv)
{
    tool_cli::Line parsed;
    if (const std::optional<int> status = tool_cli::parse(kTool, argc, argv, parsed))
        return *status;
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
