/*
 * orvoctl_main.cpp - the engineer's tool for the Orvo datastore: the command
 * line and the table of commands. The commands live in orvoctl_items.cpp
 * (load), orvoctl_dump.cpp and orvoctl_commands.cpp.
 *
 * Exit status: 0 done, 1 the command failed, 2 the command line is wrong.
 * Every message goes to standard error and starts with "orvoctl: ".
 */
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvoctl.h"
#include "tool_cli.h"

namespace orvoctl {
namespace {

/* What a command is handed from its command line. */
struct Request {
    // A reference to the vector that main builds, so a Request must not outlive it; handlers run
    // while main still holds it.
    const std::vector<std::string> &args;
    Format format;
    bool show_secrets;

    // Needs at least one argument, since front() on an empty vector is undefined. Rows with
    // min_args of 1 have that settled by checked_verb before the handler runs; dump allows none
    // and tests for it first.
    const std::string &first() const { return args.front(); }
};

// One row of the command table. The rows are filled by position, three bools in a run, so a new
// field or a swapped flag shifts meaning without a compile error. The handler is a plain function
// pointer, so its lambda can capture nothing and gets everything through the Request.
struct Verb {
    std::string_view name;
    int (*handler)(const Request &);
    std::string_view arguments; /* its usage after the name */
    // Both bounds are inclusive and count what follows the command's name, not the name itself.
    std::size_t min_args;
    std::size_t max_args;
    bool secrets;   /* takes --show-secrets */
    bool output;    /* prints data: takes -o */
    // With this set, "-o json" is accepted as redundant and "-o text" is refused.
    bool json_only; /* its data is a JSON document whatever -o says */
    std::string_view summary;
};

// The largest size_t, so the test for too many arguments can't succeed.
constexpr std::size_t kMany = static_cast<std::size_t>(-1);

// The help lists the commands in this order. The limits and flags here are what checked_verb
// enforces, so a handler that calls first() needs min_args of at least 1.
constexpr Verb kVerbs[] = {
    {"load", [](const Request &r) { return load(r.args); }, "FILE...", 1, kMany, false, false, false,
     "write documents to the store in one transaction; any bad item writes nothing (\"-\": standard input)"},
    {"get", [](const Request &r) { return get(r.first(), r.show_secrets); }, "PATH", 1, 1, true, true, true,
     "show an item: a bag's value as JSON, any other item as its type and hex"},
    {"ls", [](const Request &r) { return ls(r.first(), r.format); }, "PATH/", 1, 1, false, true, false,
     "list the keys under a path, one a line, in key-list order"},
    {"dump", [](const Request &r) { return dump(r.args.empty() ? "" : r.first(), r.show_secrets); }, "[PREFIX]", 0, 1,
     true, true, true,
     "write the items and lists under a prefix (everything by default) as a document that load reads back"},
    {"rm", [](const Request &r) { return rm(r.first()); }, "PATH", 1, 1, false, false, false,
     "remove an item, or with a final / a whole subtree"},
    {"upgrade", [](const Request &r) { return upgrade(r.first()); }, "FILE", 1, 1, false, false, false,
     "convert a store of an older format in place (writers stopped): a new file beside it, then a rename, "
     "keeping its owner and mode"},
    {"strerror", [](const Request &r) { return strerror_command(r.first(), r.format); }, "CODE", 1, 1, false, true,
     false, "show the text of a status code (hexadecimal, 0x optional)"},
    {"bags", [](const Request &r) { return list_bags(r.format); }, "", 0, 0, false, true, false,
     "list the bags that orvoctl knows, with their schemas"},
    {"check", [](const Request &r) { return check(r.format); }, "", 0, 0, false, true, false,
     "tell, line by line, whether this setup can answer show requests: the client library, the store, "
     "the registry folder and te_control; exit status 1 when it cannot"},
};

/* The Commands section of the help, from the table. */
std::string commands_help()
{
    std::string text = "Commands:\n";
    for (const Verb &verb : kVerbs) {
        std::string head = "  " + std::string(verb.name) + (verb.arguments.empty() ? "" : " ");
        head += verb.arguments;
        // Pads to column 21 so that the summaries line up: "  load FILE..." is 14 characters and
        // gets 7 spaces. A head of 21 or more still gets one space, because the size asked for is
        // at least its own plus one.
        head.resize(std::max<std::size_t>(head.size() + 1, 21), ' ');
        text += head + std::string(verb.summary) + "\n";
    }
    return text;
}

// The parser gets one option list for all commands; whether a given command takes an option is
// decided later, in checked_verb.
constexpr tool_cli::Option kOptions[] = {
    {"--output", 'o', "FORMAT",
     "text (the default) or json, for ls, strerror, bags and check;\nget and dump always print JSON"},
    {"--show-secrets", 0, "",
     "get, dump: show secret members (names ending in Key, or holding\nPassword or Secret) instead of masking "
     "them;\na masked dump does not load back to the same items"},
};

// The match is exact, with no abbreviations. The pointer is into the static table, so it stays
// valid for the whole run.
const Verb *find_verb(std::string_view name)
{
    for (const Verb &verb : kVerbs)
        if (verb.name == name)
            return &verb;
    return nullptr;
}

/* The command the line names, checked against its row; nullptr after
 * reporting a wrong command line. */
const Verb *checked_verb(const tool_cli::Tool &tool, const tool_cli::Line &line)
{
    // Must come first: front() and the size minus one below both rely on a non-empty list.
    if (line.arguments.empty()) {
        tool_cli::usage(tool, "no command given");
        return nullptr;
    }
    const Verb *verb = find_verb(line.arguments.front());
    const std::size_t args = line.arguments.size() - 1;
    const std::optional<std::string> output = line.value("--output");
    std::string wrong;
    // The first test that fires gives the message, so the order matters. The null test guards
    // every later use of verb. For "get a b", args is 2 and max_args 1, so arguments[2], "b", is
    // named as the first surplus one. A bad -o value is reported even for a command that takes no
    // -o.
    if (verb == nullptr)
        wrong = "unknown command \"" + line.arguments.front() + "\"";
    else if (args < verb->min_args)
        wrong = std::string(verb->name) + ": missing " + std::string(verb->arguments);
    else if (args > verb->max_args)
        wrong = std::string(verb->name) + ": unexpected argument \"" + line.arguments[verb->max_args + 1] + "\"";
    else if (line.has("--show-secrets") && !verb->secrets)
        wrong = std::string(verb->name) + " takes no --show-secrets";
    else if (output && *output != "text" && *output != "json")
        wrong = "-o: expected text or json, got \"" + *output + "\"";
    else if (output && !verb->output)
        wrong = std::string(verb->name) + " prints no data: it takes no -o";
    else if (output && verb->json_only && *output != "json")
        wrong = std::string(verb->name) + " prints JSON only";
    if (wrong.empty())
        return verb;
    tool_cli::usage(tool, wrong);
    return nullptr;
}

} // namespace

// Outside the unnamed namespace, so it has external linkage, unlike the helpers above.
int failure(const std::string &message)
{
    return tool_cli::fail("orvoctl", message);
}

} // namespace orvoctl

int main(int argc, char **argv)
{
    using namespace orvoctl;
    // A named string, because tool refers to this text and parse and checked_verb use it later.
    const std::string commands = commands_help();
    const tool_cli::Tool tool{"orvoctl",
                              "[--store FILE] [-o text|json] COMMAND [ARGUMENT...]",
                              "Fill, inspect and change the Orvo datastore that the MPLS-TE show programs read.",
                              commands,
                              kOptions,
                              "0 done, 1 the command failed, 2 the command line is wrong."};
    tool_cli::Line line;
    // A status here ends the run at once; without one, line has been filled and the run goes on.
    if (const std::optional<int> status = tool_cli::parse(tool, argc, argv, line))
        return *status;
    const Verb *verb = checked_verb(tool, line);
    if (verb == nullptr)
        return tool_cli::kUsageStatus;
    // Drops the command's name. The list can't be empty here, as checked_verb has refused that.
    const std::vector<std::string> args(line.arguments.begin() + 1, line.arguments.end());
    // An absent -o compares unequal to "json", so it gives text. For get and dump that has no
    // effect: their handlers don't pass the format on.
    const Request request{args, line.value("--output") == "json" ? Format::json : Format::text,
                          line.has("--show-secrets")};
    // A standard exception thrown by a command ends as a message and a failure status instead of
    // terminating the program.
    try {
        return verb->handler(request);
    } catch (const std::exception &e) {
        return failure(e.what());
    }
}
