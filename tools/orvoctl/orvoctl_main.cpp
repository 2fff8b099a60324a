/*
 * orvoctl_main.cpp - the engineer's tool for the Orvo datastore: the command
 * line. The commands live in orvoctl_items.cpp (load), orvoctl_dump.cpp and
 * orvoctl_commands.cpp.
 *
 * Exit status: 0 done, 1 the command failed, 2 the command line is wrong.
 * Every message goes to standard error and starts with "orvoctl: ".
 */
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvoctl.h"

namespace orvoctl {
namespace {

constexpr int kUsage = 2;

struct Verb {
    std::string_view name;
    std::string_view arguments; /* for the help text */
    std::size_t min_args;
    std::size_t max_args;
    bool secrets;   /* takes --show-secrets */
    bool output;    /* prints data: takes -o */
    bool json_only; /* its data is a JSON document whatever -o says */
    std::string_view summary;
};

constexpr std::size_t kMany = static_cast<std::size_t>(-1);

constexpr Verb kVerbs[] = {
    {"load", "FILE...", 1, kMany, false, false, false,
     "write documents to the store in one transaction; any bad item writes nothing (\"-\": standard input)"},
    {"get", "PATH", 1, 1, true, true, true, "show an item: a bag's value as JSON, any other item as its type and hex"},
    {"ls", "PATH/", 1, 1, false, true, false, "list the keys under a path, one a line, in key-list order"},
    {"dump", "[PREFIX]", 0, 1, true, true, true,
     "write the items and lists under a prefix (everything by default) as a document that load reads back"},
    {"rm", "PATH", 1, 1, false, false, false, "remove an item, or with a final / a whole subtree"},
    {"upgrade", "FILE", 1, 1, false, false, false,
     "convert a store of an older format in place (writers stopped): a new file beside it, then a rename, "
     "keeping its owner and mode"},
    {"strerror", "CODE", 1, 1, false, true, false, "show the text of a status code (hexadecimal, 0x optional)"},
    {"bags", "", 0, 0, false, true, false, "list the bags that orvoctl knows, with their schemas"},
    {"check", "", 0, 0, false, true, false,
     "tell, line by line, whether this setup can answer show requests: the client library, the store, "
     "the registry folder and te_control; exit status 1 when it cannot"},
};

void print_help()
{
    std::printf("Usage: orvoctl [--store FILE] [-o text|json] COMMAND [ARGUMENT...]\n"
                "\n"
                "Fill, inspect and change the Orvo datastore that the MPLS-TE show programs read.\n"
                "\n"
                "Commands:\n");
    for (const Verb &verb : kVerbs) {
        const std::string head =
            std::string(verb.name) + (verb.arguments.empty() ? "" : " ") + std::string(verb.arguments);
        std::printf("  %-18s %.*s\n", head.c_str(), static_cast<int>(verb.summary.size()), verb.summary.data());
    }
    std::printf("\n"
                "Options:\n"
                "  --store FILE       the store file; takes precedence over ORVO_STORE\n"
                "  -o, --output FORMAT\n"
                "                     text (the default) or json, for ls, strerror, bags and check;\n"
                "                     get and dump always print JSON\n"
                "  --show-secrets     get, dump: show secret members (names ending in Key, or holding\n"
                "                     Password or Secret) instead of masking them;\n"
                "                     a masked dump does not load back to the same items\n"
                "  -h, --help         show this help and exit\n"
                "  --version          show the version and exit\n"
                "\n"
                "Environment:\n"
                "  ORVO_STORE         the store file when --store is not given (default " ORVO_DEFAULT_STORE ")\n"
                "  MPLS_RUN_DIR       the process registry's folder, for check (default " ORVO_DEFAULT_RUN_DIR ")\n"
                "  ORVO_FAILPOINTS    failure injection: rules OP[@TEXT][#N]=STATUS separated by ;\n"
                "\n"
                "Exit status: 0 done, 1 the command failed, 2 the command line is wrong.\n");
}

/* Reports a command line that does not parse; returns exit status 2. */
int usage(const std::string &message)
{
    std::fprintf(stderr, "orvoctl: %s (orvoctl --help shows the usage)\n", message.c_str());
    return kUsage;
}

const Verb *find_verb(std::string_view name)
{
    for (const Verb &verb : kVerbs)
        if (verb.name == name)
            return &verb;
    return nullptr;
}

struct CommandLine {
    const Verb *verb = nullptr;
    std::vector<std::string> args;
    std::optional<std::string> store;
    std::optional<std::string> output;
    bool show_secrets = false;
    bool help = false;
    bool version = false;
};

/* Options may come before or after the command; "--" ends them. Returns 0 or
 * the usage status after reporting. */
int parse(int argc, char **argv, CommandLine &line)
{
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value_of = [&](std::string_view option, std::optional<std::string> &into) -> int {
            if (arg.size() > option.size() && arg[option.size()] == '=') {
                into = std::string(arg.substr(option.size() + 1));
            } else if (i + 1 < argc) {
                into = argv[++i];
            } else {
                return usage(std::string(option) + " needs a value");
            }
            if (into->empty())
                return usage(std::string(option) + " needs a value");
            return 0;
        };
        if (options_done || arg == "-" || !arg.starts_with('-')) {
            if (line.verb == nullptr && !line.help) {
                line.verb = find_verb(arg);
                if (line.verb == nullptr)
                    return usage("unknown command \"" + std::string(arg) + "\"");
            } else {
                line.args.emplace_back(arg);
            }
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--store" || arg.starts_with("--store=")) {
            if (const int status = value_of("--store", line.store))
                return status;
        } else if (arg == "-o" || arg == "--output" || arg.starts_with("--output=")) {
            if (const int status = value_of(arg == "-o" ? "-o" : "--output", line.output))
                return status;
        } else if (arg.starts_with("-o")) {
            line.output = std::string(arg.substr(2));
        } else if (arg == "--show-secrets") {
            line.show_secrets = true;
        } else if (arg == "-h" || arg == "--help") {
            line.help = true;
        } else if (arg == "--version") {
            line.version = true;
        } else {
            return usage("unknown option \"" + std::string(arg) + "\"");
        }
    }
    if (line.help || line.version)
        return 0;
    if (line.verb == nullptr)
        return usage("no command given");
    const Verb &verb = *line.verb;
    const std::string name(verb.name);
    if (line.args.size() < verb.min_args)
        return usage(name + ": missing " + std::string(verb.arguments));
    if (line.args.size() > verb.max_args)
        return usage(name + ": unexpected argument \"" + line.args[verb.max_args] + "\"");
    if (line.show_secrets && !verb.secrets)
        return usage(name + " takes no --show-secrets");
    if (line.output) {
        if (*line.output != "text" && *line.output != "json")
            return usage("-o: expected text or json, got \"" + *line.output + "\"");
        if (!verb.output)
            return usage(name + " prints no data: it takes no -o");
        if (verb.json_only && *line.output != "json")
            return usage(name + " prints JSON only");
    }
    return 0;
}

int run(const CommandLine &line)
{
    const Format format = line.output == "json" ? Format::json : Format::text;
    const std::vector<std::string> &args = line.args;
    const std::string_view name = line.verb->name;
    if (name == "load")
        return load(args);
    if (name == "get")
        return get(args[0], line.show_secrets);
    if (name == "ls")
        return ls(args[0], format);
    if (name == "dump")
        return dump(args.empty() ? "" : args[0], line.show_secrets);
    if (name == "rm")
        return rm(args[0]);
    if (name == "upgrade")
        return upgrade(args[0]);
    if (name == "strerror")
        return strerror_command(args[0], format);
    if (name == "bags")
        return list_bags(format);
    return check(format);
}

} // namespace
} // namespace orvoctl

int main(int argc, char **argv)
{
    orvoctl::CommandLine line;
    if (const int status = orvoctl::parse(argc, argv, line))
        return status;
    if (line.help) {
        orvoctl::print_help();
        return 0;
    }
    if (line.version) {
        std::printf("orvoctl %s\n", ORVO_VERSION);
        return 0;
    }
    // The platform layer reads the store's name from the environment.
    if (line.store)
        setenv("ORVO_STORE", line.store->c_str(), 1);
    try {
        return orvoctl::run(line);
    } catch (const std::exception &e) {
        return orvoctl::failure(e.what());
    }
}
