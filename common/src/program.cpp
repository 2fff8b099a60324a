/*
 * program.cpp - a show program run from its description: the checks before
 * the bind, the code, the options, the bind, the command and the unbind.
 * The C library's option parser reads the options, told to print nothing;
 * what it would print is told on the printer in its words, so that a
 * printer on strings or in JSON gets it as the program's own failures.
 */
#include "show_program.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "mpls_util.h"
#include "orvo_session.h"

namespace show {

/* What the option parser and the run share with request. */
struct runner {
    static bool save(request &r, char letter, const char *value);
};

namespace {

constexpr int kMaxLongOptions = 16;

std::string number_text(show::number shown, std::uint64_t value)
{
    char digits[24];
    switch (shown) {
    case number::none: return {};
    case number::decimal: std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value)); break;
    case number::signed_decimal:
        std::snprintf(digits, sizeof digits, "%d", static_cast<int>(static_cast<std::int32_t>(value)));
        break;
    case number::hex: std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(value)); break;
    }
    return digits;
}

/* The long options whose names start with name, as the parser matches
 * them: an exact name alone; else the first, and each later one that
 * differs from it, which makes the name ambiguous. */
std::string ambiguity(const options &o, std::string_view name)
{
    const long_option *first = nullptr;
    std::string others;
    for (const long_option &l : o.longs) {
        const std::string_view full = l.name;
        if (!full.starts_with(name))
            continue;
        if (full.size() == name.size())
            return {};
        if (first == nullptr)
            first = &l;
        else if (l.value != first->value)
            others.append(" '--").append(full).append("'");
    }
    if (others.empty())
        return {};
    return std::string(" '--") + first->name + "'" + others;
}

/* What the parser would have printed for the failure it handed back. */
std::string parser_text(const options &o, int argc, char **argv)
{
    const std::string program = argv[0] != nullptr ? argv[0] : "";
    const char *element = optind > 0 && optind <= argc ? argv[optind - 1] : nullptr;
    if (optopt == 0 && element != nullptr) {
        /* A long option that no name or more than one name starts with. */
        const std::string_view given = std::string_view(element).substr(std::strlen(element) < 2 ? 0 : 2);
        const std::string possible = ambiguity(o, given.substr(0, given.find('=')));
        if (!possible.empty())
            return program + ": option '" + element + "' is ambiguous; possibilities:" + possible + "\n";
        return program + ": unrecognized option '" + element + "'\n";
    }
    if (optind == argc && element != nullptr && std::strncmp(element, "--", 2) == 0 && element[2] != '\0') {
        /* A long option without its argument, at the end. */
        for (const long_option &l : o.longs)
            if (l.value == optopt)
                return program + ": option '--" + l.name + "' requires an argument\n";
    }
    const char letter = static_cast<char>(optopt);
    if (letter != ':' && letter != ';' && std::strchr(o.letters, letter) != nullptr)
        return program + ": option requires an argument -- '" + letter + "'\n";
    return program + ": invalid option -- '" + letter + "'\n";
}

/* The options of argv saved in r; what the parser refuses is told on p.
 * Returns 0, or kOptionNotCopied when a value cannot be copied. */
std::uint32_t read_options(const options &o, printer &p, int argc, char **argv, request &r)
{
    option longs[kMaxLongOptions + 1] = {};
    int count = 0;
    for (const long_option &l : o.longs) {
        if (count == kMaxLongOptions)
            break;
        longs[count++] = {l.name, required_argument, nullptr, l.value};
    }
    optind = 0; /* a full restart of the parser, also for a second run in one process */
    opterr = 0;
    int letter;
    while ((letter = getopt_long(argc, argv, o.letters, longs, nullptr)) != -1) {
        if (letter == '?')
            p.fail(stream::err, 0, "%s", parser_text(o, argc, argv).c_str());
        if (letter <= 0 || letter >= 0x80 || letter == ':' || std::strchr(o.letters, letter) == nullptr) {
            tell(p, o.unrecognised, static_cast<unsigned>(letter));
            continue;
        }
        if (!runner::save(r, static_cast<char>(letter), optarg))
            return kOptionNotCopied;
    }
    return 0;
}

/* Everything before the bind: the checks, the code, the options. */
std::uint32_t prepare(const program &prog, printer &p, int argc, char **argv, bool process_running, request &r)
{
    if (prog.needs_process != nullptr && !process_running) {
        tell(p, prog.process_down, 0, prog.process_down_result);
        return prog.process_down_result;
    }
    const bool has_code = argv != nullptr && argc >= 2 && argv[1] != nullptr;
    if (prog.needs_code && !has_code) {
        tell(p, prog.no_code, 0, prog.no_code_result);
        return prog.no_code_result;
    }
    if (has_code)
        r.code = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 16));
    if (prog.options.letters != nullptr && argv != nullptr && argc > 0) {
        if (const std::uint32_t result = read_options(prog.options, p, argc, argv, r))
            return result;
    }
    r.argument = argc > 2 ? argv[2] : nullptr;
    return 0;
}

std::uint32_t dispatch(const program &prog, session &s, printer &p, const request &r)
{
    const command *c = find_command(prog, r.code);
    if (c == nullptr) {
        tell(p, prog.unknown, r.code, prog.unknown_result);
        return prog.unknown_result;
    }
    c->handler(s, p, r);
    return 0;
}

} // namespace

request::~request()
{
    for (char *value : values_)
        std::free(value);
}

const char *request::option(char letter) const
{
    for (int i = 0; i < kMaxOptions && letters_[i] != '\0'; ++i)
        if (letters_[i] == letter)
            return values_[i];
    return nullptr;
}

bool runner::save(request &r, char letter, const char *value)
{
    int i = 0;
    while (i < request::kMaxOptions && r.letters_[i] != '\0' && r.letters_[i] != letter)
        ++i;
    if (i == request::kMaxOptions)
        return true;
    char *copy = strdup(value);
    if (copy == nullptr)
        return false;
    r.letters_[i] = letter;
    std::free(r.values_[i]);
    r.values_[i] = copy;
    return true;
}

void tell(printer &p, const message &m, std::uint64_t value, std::uint32_t status)
{
    const std::string text = std::string(m.before) + number_text(m.shown, value) + m.after;
    p.fail(m.stream, status, "%s", text.c_str());
}

const command *find_command(const program &prog, std::uint32_t code)
{
    for (const command &c : prog.commands)
        if (c.code == code)
            return &c;
    return nullptr;
}

int exit_status(const program &prog, std::uint32_t result)
{
    if (prog.exit_rule == exit_rule::one)
        return result != 0 ? 1 : 0;
    return show_exit_status(result);
}

std::uint32_t run(const program &prog, printer &p, int argc, char **argv)
{
    request r;
    const bool running = prog.needs_process == nullptr || mpls_lib_is_process_running(prog.needs_process) != 0;
    std::uint32_t result = prepare(prog, p, argc, argv, running, r);
    if (result != 0)
        return result;
    session s(prog.root, prog.texts, p);
    result = s.bind_status();
    if (result != 0)
        return result;
    result = dispatch(prog, s, p, r);
    if (const std::uint32_t unbound = s.close())
        result = unbound;
    return result;
}

int main(const program &prog, int argc, char **argv)
{
    printer p;
    const std::uint32_t result = run(prog, p, argc, argv);
    p.finish();
    return exit_status(prog, result);
}

int run_request(const program &prog, session &s, printer &p, int argc, char **argv, bool process_running)
{
    request r;
    std::uint32_t result = prepare(prog, p, argc, argv, process_running, r);
    if (result == 0)
        result = dispatch(prog, s, p, r);
    return exit_status(prog, result);
}

} // namespace show
