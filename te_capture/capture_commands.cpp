/*
 * capture_commands.cpp - the commands te_capture runs, read from the
 * programs' descriptions: every show command, a keyed one once per key that
 * the store's key lists hold in the snapshot, and the --commands choice
 * among them.
 */
#include <fnmatch.h>

#include "capture.h"
#include "orvo.h"
#include "show_programs.h"

namespace capture {
namespace {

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
    walker(snapshot &shot, const std::string &keys, const command_visitor &run) : shot_(shot), keys_(keys), run_(run) {}

    /* Each key of the source's list under outer, the final "/" of a
     * subtree's key taken off, an outer key (outer empty) only when it is
     * chosen; false when run asked to stop. A list that is not there has no
     * keys. */
    template <typename Visit>
    bool each_key(std::size_t index, const show::key_source &source, std::string_view outer, Visit &&visit)
    {
        std::string name_text;
        const std::string list_path = std::string(source.list).append(outer).append(source.after);
        show::key_list list = shot_.view(index).keys(list_path.c_str());
        if (list.status() == ORVO_E_NOT_FOUND)
            return true;
        if (list.status() != 0) {
            failed = {show_programs()[index]->root + list_path, list.status()};
            return false;
        }
        while (const char *key = list.next()) {
            std::string_view name = key;
            if (name.ends_with('/') != source.subtrees)
                continue;
            if (source.subtrees)
                name.remove_suffix(1);
            if (outer.empty() && !keys_.empty()) {
                name_text.assign(name);
                if (fnmatch(keys_.c_str(), name_text.c_str(), 0) != 0)
                    continue;
            }
            if (!visit(name))
                return false;
        }
        return true;
    }

    /* The command once, or once per key (and per inner key under each). */
    bool run(std::size_t index, const show::command &c)
    {
        const show::program &prog = *show_programs()[index];
        const std::vector<std::string> code = {prog.name, hex(c.code)};
        if (c.key.list == nullptr)
            return emit(prog, code);
        return each_key(index, c.key, "", [&](std::string_view key) {
            const std::vector<std::string> keyed = with_key(code, c.key, key);
            if (!emit(prog, keyed))
                return false;
            if (c.inner.list == nullptr)
                return true;
            return each_key(index, c.inner, key,
                            [&](std::string_view inner) { return emit(prog, with_key(keyed, c.inner, inner)); });
        });
    }

    list_failure failed;

private:
    /* words, then the key after its option, or alone. */
    static std::vector<std::string> with_key(std::vector<std::string> words, const show::key_source &source,
                                             std::string_view key)
    {
        if (source.option != '\0')
            words.push_back({'-', source.option});
        words.emplace_back(key);
        return words;
    }

    bool emit(const show::program &prog, const std::vector<std::string> &argv)
    {
        current_.program = &prog;
        current_.argv = argv;
        return run_(current_);
    }

    snapshot &shot_;
    const std::string &keys_;
    const command_visitor &run_;
    command current_;
};

} // namespace

selection everything()
{
    selection all;
    for (const show::program *prog : show_programs()) {
        std::uint32_t codes = 0;
        for (const show::command &c : prog->commands)
            codes |= c.code < 32 ? 1u << c.code : 0;
        all.codes.push_back(codes);
    }
    return all;
}

std::vector<std::string> command_names()
{
    std::vector<std::string> names;
    for (const show::program *prog : show_programs())
        for (const show::command &c : prog->commands)
            names.push_back(std::string(prog->name) + ":" + hex(c.code));
    return names;
}

bool parse_selection(std::string_view text, selection &chosen, std::string &error)
{
    const selection all = everything();
    const auto programs = show_programs();
    chosen.codes.assign(programs.size(), 0);
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view part = text.substr(0, comma);
        const std::size_t colon = part.find(':');
        const std::string_view name = part.substr(0, colon);
        std::size_t p = 0;
        while (p < programs.size() && name != programs[p]->name)
            ++p;
        if (p == programs.size()) {
            error = "--commands: no program \"" + std::string(name) + "\" (";
            for (std::size_t i = 0; i < programs.size(); ++i)
                error.append(i == 0 ? "" : i + 1 == programs.size() ? " or " : ", ").append(programs[i]->name);
            error += ")";
            return false;
        }
        if (colon == std::string_view::npos) {
            chosen.codes[p] |= all.codes[p];
        } else {
            const std::string_view digits = part.substr(colon + 1);
            const std::uint32_t code = parse_code(digits);
            if (code == 0 || !all.has(p, code)) {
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

list_failure each_command(snapshot &shot, const selection &chosen, const command_visitor &run)
{
    walker walk(shot, chosen.keys, run);
    const auto programs = show_programs();
    for (std::size_t p = 0; p < programs.size(); ++p)
        for (const show::command &c : programs[p]->commands)
            if (chosen.has(p, c.code) && !walk.run(p, c))
                return walk.failed;
    return walk.failed;
}

} // namespace capture
