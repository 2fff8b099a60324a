/*
 * capture_commands.cpp - the commands te_capture runs: every show command
 * of the three programs, the keyed ones once per key that the store's key
 * lists hold in the snapshot, and the --commands choice among them.
 */
#include "capture.h"
#include "mpls_te_show.h"
#include "mpls_te_show_util.h"
#include "orvo.h"

namespace capture {
namespace {

/* What a command is run for: once, or once per key of a list. */
enum class keyed : std::uint8_t { once, interface, tunnel, srlg, admin_group, reservations };

struct command_kind {
    capture::program program;
    std::uint32_t code;
    keyed by;
};

/* In the order they are run. */
constexpr command_kind kCommands[] = {
    {program::te, 1, keyed::once},   {program::te, 2, keyed::once},        {program::te, 3, keyed::once},
    {program::te, 4, keyed::once},   {program::te, 5, keyed::interface},   {program::te, 6, keyed::tunnel},
    {program::te, 7, keyed::srlg},   {program::te, 8, keyed::admin_group}, {program::te, 9, keyed::reservations},
    {program::rsvp, 1, keyed::once}, {program::rsvp, 2, keyed::once},      {program::rsvp, 3, keyed::once},
    {program::rsvp, 4, keyed::once}, {program::selfping, 1, keyed::once},
};

constexpr const char *kProgramNames[kPrograms] = {"ocni_te_show", "ocni_rsvp_show", "te_selfping_show"};

/* A code as the program takes it: hexadecimal; 0 for anything else. */
std::uint32_t parse_code(std::string_view digits)
{
    std::uint32_t code = 0;
    if (digits.empty() || digits.size() > 2)
        return 0;
    for (const char c : digits) {
        const int value = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (value < 0)
            return 0;
        code = code * 16 + static_cast<std::uint32_t>(value);
    }
    return code;
}

std::string hex(std::uint32_t code)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string digits;
    do {
        digits.insert(digits.begin(), kHex[code & 0xf]);
        code >>= 4;
    } while (code != 0);
    return digits;
}

/* Walks the chosen commands of one snapshot, handing each to run. */
class walker {
public:
    walker(show::session &session, const command_visitor &run) : session_(session), run_(run) {}

    /* Each key of the list, the final "/" of a subtree's key taken off;
     * false when run asked to stop. A list that is not there has no keys. */
    template <typename Visit>
    bool each_key(const std::string &list_path, bool subtrees, Visit &&visit)
    {
        show::key_list list = session_.keys(list_path.c_str());
        if (list.status() == ORVO_E_NOT_FOUND)
            return true;
        if (list.status() != 0) {
            failed = {MPLS_TE_ORVO_ROOT + list_path, list.status()};
            return false;
        }
        while (const char *key = list.next()) {
            std::string_view name = key;
            if (name.ends_with('/') != subtrees)
                continue;
            if (subtrees)
                name.remove_suffix(1);
            if (!visit(name))
                return false;
        }
        return true;
    }

    bool emit(program p, std::initializer_list<std::string_view> words)
    {
        current_.program = p;
        current_.argv.assign({program_name(p)});
        for (std::string_view word : words)
            current_.argv.emplace_back(word);
        return run_(current_);
    }

    bool kind(const command_kind &k)
    {
        const std::string code = hex(k.code);
        switch (k.by) {
        case keyed::once: return emit(k.program, {code});
        case keyed::interface:
            return each_key(MPLS_TE_INTERFACES, false, [&](std::string_view name) {
                return emit(k.program, {code, "-i", name});
            });
        case keyed::tunnel:
            return each_key(MPLS_TE_TUNNELS, true, [&](std::string_view name) {
                return emit(k.program, {code, "-n", name});
            });
        case keyed::srlg:
            return each_key(MPLS_TE_SRLGS, true, [&](std::string_view name) { return emit(k.program, {code, name}); });
        case keyed::admin_group:
            return each_key(MPLS_TE_ADMIN_GROUPS, false, [&](std::string_view name) {
                return emit(k.program, {code, name});
            });
        case keyed::reservations:
            /* The priorities of an interface, then each of them. */
            return each_key(MPLS_TE_INTERFACES, false, [&](std::string_view name) {
                const std::string interface(name);
                if (!emit(k.program, {code, "-i", interface}))
                    return false;
                return each_key(MPLS_TE_RSVP_INTERFACES + interface + MPLS_TE_RESERVATIONS, false,
                                [&](std::string_view priority) {
                                    return emit(k.program, {code, "-i", interface, "-p", priority});
                                });
            });
        }
        return true;
    }

    list_failure failed;

private:
    show::session &session_;
    const command_visitor &run_;
    command current_;
};

} // namespace

const char *program_name(program p)
{
    return kProgramNames[static_cast<int>(p)];
}

selection everything()
{
    selection all;
    for (const command_kind &k : kCommands)
        all.codes[static_cast<int>(k.program)] |= 1u << k.code;
    return all;
}

bool parse_selection(std::string_view text, selection &chosen, std::string &error)
{
    const selection all = everything();
    chosen = {};
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view part = text.substr(0, comma);
        const std::size_t colon = part.find(':');
        const std::string_view name = part.substr(0, colon);
        int p = 0;
        while (p < kPrograms && name != kProgramNames[p])
            ++p;
        if (p == kPrograms) {
            error = "--commands: no program \"" + std::string(name) +
                    "\" (ocni_te_show, ocni_rsvp_show or te_selfping_show)";
            return false;
        }
        if (colon == std::string_view::npos) {
            chosen.codes[p] |= all.codes[p];
        } else {
            const std::string_view digits = part.substr(colon + 1);
            const std::uint32_t code = parse_code(digits);
            if (code == 0 || !all.has(static_cast<program>(p), code)) {
                error = "--commands: " + std::string(name) + " has no command \"" + std::string(digits) + "\"";
                return false;
            }
            chosen.codes[p] |= 1u << code;
        }
        if (comma == std::string_view::npos)
            return true;
        text.remove_prefix(comma + 1);
    }
}

list_failure each_command(show::session &session, const selection &chosen, const command_visitor &run)
{
    walker walk(session, run);
    for (const command_kind &k : kCommands)
        if (chosen.has(k.program, k.code) && !walk.kind(k))
            break;
    return walk.failed;
}

} // namespace capture
