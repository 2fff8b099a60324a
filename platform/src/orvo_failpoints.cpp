/*
 * orvo_failpoints.cpp - failure injection for the client: ORVO_FAILPOINTS
 * holds rules "OP[@TEXT][#N]=STATUS" separated by ";". A rule makes OP
 * return STATUS (hexadecimal, "0x" optional, not 0) without doing its work,
 * for calls on a path that contains TEXT, from the N-th such call on.
 *
 * The path of a call is the path that the caller handed over: the root for
 * _orvo_bind and _orvo_unbind, the relative path for item gets and for
 * opening lists, and for calls on an open list the relative path that it was
 * opened with. In "@TEXT#N" the last "#" followed by digits only starts N.
 * The rules are read once per process, at the first call; a malformed one is
 * reported on stderr then and ignored. Spaces around a rule are dropped and
 * an empty rule is skipped.
 */
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "orvo_internal.h"

namespace orvo {

namespace {

struct OpName {
    Op op;
    std::string_view name;
};

constexpr OpName kOpNames[] = {
    {Op::bind, "_orvo_bind"},
    {Op::unbind, "_orvo_unbind"},
    {Op::item_get, "orvo_item_get"},
    {Op::list, "orvo_list"},
    {Op::list_start, "orvo_list_start"},
    {Op::list_next, "orvo_list_next"},
    {Op::datalist, "orvo_datalist"},
    {Op::chunk_datalist, "orvo_chunk_datalist"},
    {Op::datalist_next, "orvo_datalist_next"},
    {Op::datalist_free, "orvo_datalist_free"},
};

struct Rule {
    Op op;
    std::string text;
    uint64_t from_call;
    uint32_t status;
    uint64_t calls = 0;
};

/* The rules read (failpoints tells whether they are). */
std::vector<Rule> &state()
{
    static std::vector<Rule> rules;
    return rules;
}

std::string_view trim(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\r\n";
    std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

template <class Number>
bool parse_number(std::string_view text, int base, Number *value)
{
    if (text.empty())
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
    return error == std::errc{} && end == text.data() + text.size();
}

bool all_digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<Rule> parse_rule(std::string_view text)
{
    std::size_t equals = text.rfind('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    std::string_view status_text = text.substr(equals + 1);
    if (status_text.starts_with("0x") || status_text.starts_with("0X"))
        status_text.remove_prefix(2);
    // from_chars would take a sign; a status is bare hex digits.
    if (status_text.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        return std::nullopt;
    Rule rule{Op::bind, {}, 1, 0};
    if (!parse_number(status_text, 16, &rule.status) || rule.status == 0)
        return std::nullopt;

    std::string_view head = text.substr(0, equals);
    std::size_t op_end = head.find_first_of("@#");
    std::string_view op_name = head.substr(0, op_end);
    const OpName *known = nullptr;
    for (const OpName &entry : kOpNames)
        if (entry.name == op_name)
            known = &entry;
    if (!known)
        return std::nullopt;
    rule.op = known->op;

    std::string_view rest = op_end == std::string_view::npos ? std::string_view{} : head.substr(op_end);
    if (rest.starts_with('@')) {
        rest.remove_prefix(1);
        std::size_t hash = rest.rfind('#');
        std::string_view match = rest;
        if (hash != std::string_view::npos && all_digits(rest.substr(hash + 1))) {
            match = rest.substr(0, hash);
            rest = rest.substr(hash);
        } else {
            rest = {};
        }
        if (match.empty())
            return std::nullopt;
        rule.text = match;
    }
    if (rest.starts_with('#')) {
        rest.remove_prefix(1);
        if (!all_digits(rest) || !parse_number(rest, 10, &rule.from_call) || rule.from_call == 0)
            return std::nullopt;
        rest = {};
    }
    if (!rest.empty())
        return std::nullopt;
    return rule;
}

/* Parses a whole setting; on_malformed(text) is called for each rule that
 * is not taken. */
template <class OnMalformed>
std::vector<Rule> parse_setting(std::string_view text, OnMalformed &&on_malformed)
{
    std::vector<Rule> rules;
    while (!text.empty()) {
        std::size_t semicolon = text.find(';');
        std::string_view raw = trim(text.substr(0, semicolon));
        text = semicolon == std::string_view::npos ? std::string_view{} : text.substr(semicolon + 1);
        if (raw.empty())
            continue;
        if (std::optional<Rule> rule = parse_rule(raw))
            rules.push_back(std::move(*rule));
        else
            on_malformed(raw);
    }
    return rules;
}

void load(std::vector<Rule> &rules)
{
    rules.clear();
    if (const char *setting = std::getenv("ORVO_FAILPOINTS"))
        rules = parse_setting(setting, [](std::string_view raw) {
            std::string shown(raw);
            std::fprintf(stderr, "orvo: ignoring malformed failpoint rule '%s'\n", shown.c_str());
        });
    failpoints = rules.empty() ? Failpoints::none : Failpoints::some;
}

} // namespace

Failpoints failpoints = Failpoints::unread;

uint32_t failpoint_by_rules(Op op, std::string_view path)
{
    std::vector<Rule> &rules = state();
    if (failpoints == Failpoints::unread)
        load(rules);
    uint32_t status = 0;
    for (Rule &rule : rules) {
        if (rule.op != op || path.find(rule.text) == std::string_view::npos)
            continue;
        ++rule.calls;
        if (status == 0 && rule.calls >= rule.from_call)
            status = rule.status;
    }
    return status;
}

void testing::reload_failpoints()
{
    failpoints = Failpoints::unread;
}

std::size_t testing::parse_failpoints(std::string_view setting, std::size_t *malformed)
{
    *malformed = 0;
    return parse_setting(setting, [malformed](std::string_view) { ++*malformed; }).size();
}

} // namespace orvo
