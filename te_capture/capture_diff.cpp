/*
 * capture_diff.cpp - te_capture diff: what changed between two JSON
 * captures, each change named by its command (program, code, key) and the
 * member's path in the entry: entries added and removed, and each member
 * of an entry's status, data and failures that is new, gone or changed; a
 * number that grew is a counter, with its delta and its rate per second
 * over the two captured_at. A list's entries are matched by their key
 * members and named by them, so an entry added or removed before others
 * changes nothing else.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "capture.h"
#include "json_string.h"

namespace capture {
namespace {

using nlohmann::json;

/* The largest capture read, and the deepest nesting: a capture of a large
 * router is some hundreds of MB, its data about a dozen levels deep. */
constexpr off_t kMaxCapture = off_t{4} << 30;
constexpr int kMaxDepth = 64;

/* The whole regular file at path, or false with the cause. */
bool read_whole(const std::string &path, std::string &text, std::string &error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ELOOP ? "a symbolic link, not followed" : std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        close(fd);
        return false;
    }
    if (st.st_size > kMaxCapture) {
        error = "larger than a capture can be";
        close(fd);
        return false;
    }
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? std::strerror(errno) : "shorter than its size";
            close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    return true;
}

/* "YYYY-MM-DDTHH:MM:SSZ" as seconds since the epoch. */
std::optional<std::time_t> utc_seconds(const std::string &text)
{
    std::tm parts{};
    const char *end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    if (end == nullptr || *end != '\0')
        return std::nullopt;
    return timegm(&parts);
}

struct capture_file {
    std::time_t captured_at = 0;
    /* Each entry by its command line, in the order of the capture. */
    std::map<std::string, json> entries;
    std::vector<std::string> order;
};

bool load(const std::string &path, capture_file &into, std::string &error)
{
    std::string text;
    if (!read_whole(path, text, error))
        return false;
    json doc;
    try {
        /* An entry's text renders the values of its data and is not
         * compared: it is dropped as it is read. */
        doc = json::parse(text, [](int depth, json::parse_event_t event, json &parsed) {
            if (depth > kMaxDepth)
                throw std::length_error("nested deeper than " + std::to_string(kMaxDepth));
            return !(event == json::parse_event_t::key && depth == 3 && (parsed == "stdout" || parsed == "stderr"));
        });
    } catch (const std::exception &e) {
        error = std::string("not JSON: ") + e.what();
        return false;
    }
    const auto at = doc.is_object() ? doc.find("captured_at") : doc.end();
    const auto commands = doc.is_object() ? doc.find("commands") : doc.end();
    std::optional<std::time_t> seconds;
    if (at != doc.end() && at->is_string())
        seconds = utc_seconds(at->get<std::string>());
    if (!seconds || commands == doc.end() || !commands->is_array()) {
        error = "not a te_capture JSON document (captured_at and commands)";
        return false;
    }
    into.captured_at = *seconds;
    for (json &entry : *commands) {
        const auto argv = entry.is_object() ? entry.find("argv") : entry.end();
        if (argv == entry.end() || !argv->is_array() || argv->empty() ||
            !std::all_of(argv->begin(), argv->end(), [](const json &w) { return w.is_string(); })) {
            error = "an entry without its argv";
            return false;
        }
        const std::string line = command_line(argv->get<std::vector<std::string>>());
        if (into.entries.count(line) == 0)
            into.order.push_back(line);
        into.entries[line] = std::move(entry);
    }
    return true;
}

struct change {
    const json *argv;
    const char *what; /* added, removed, changed */
    std::string path;
    const json *before = nullptr;
    const json *after = nullptr;
};

/* What an empty array or object stands for as a member. */
const json kEmpty;

/* The members compared are an entry's leaves: values that are neither an
 * array nor an object, and empty ones (as null), each by its path: its
 * JSON Pointer, but that a list entry is named by its key after the
 * list's name in place of its index when every entry of both lists has a
 * key of its own ("/interface[interface-id=eth0]/state"). */
bool is_leaf(const json &value)
{
    return !value.is_structured() || value.empty();
}

const json &leaf_value(const json &value)
{
    return value.is_structured() ? kEmpty : value;
}

/* The key of a list entry: its members that are neither an array nor an
 * object (an entry's key leaves; the rest of it is in containers), as
 * "[name=value]" each, in a value a backslash and "]" escaped by a backslash. Empty
 * when value is no object or has no such member. */
std::string entry_key(const json &value)
{
    std::string key;
    if (!value.is_object())
        return key;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it->is_structured())
            continue;
        key += '[';
        key += it.key();
        key += '=';
        const std::string text = it->is_string() ? it->get<std::string>() : it->dump();
        for (const char c : text) {
            if (c == '\\' || c == ']')
                key += '\\';
            key += c;
        }
        key += ']';
    }
    return key;
}

/* The keys of a list's entries, when each has one of its own. */
std::optional<std::vector<std::string>> entry_keys(const json &list)
{
    std::vector<std::string> keys;
    std::set<std::string> seen;
    for (const json &entry : list) {
        keys.push_back(entry_key(entry));
        if (keys.back().empty() || !seen.insert(keys.back()).second)
            return std::nullopt;
    }
    return keys;
}

/* Walks two entries side by side, into changes. */
class comparison {
public:
    comparison(const json &argv, std::vector<change> &changes) : argv_(argv), changes_(changes) {}

    void members(const json &a, const json &b, std::string &path)
    {
        if (is_leaf(a) && is_leaf(b)) {
            if (leaf_value(a) != leaf_value(b))
                changes_.push_back({&argv_, "changed", path, &leaf_value(a), &leaf_value(b)});
            return;
        }
        if (a.type() != b.type()) {
            one_side(a, path, true);
            one_side(b, path, false);
            return;
        }
        const std::size_t length = path.size();
        if (a.is_object()) {
            for (auto it = a.begin(); it != a.end(); ++it) {
                json_string::append_pointer_token(path, it.key());
                const auto other = b.find(it.key());
                if (other == b.end())
                    one_side(*it, path, true);
                else
                    members(*it, *other, path);
                path.resize(length);
            }
            for (auto it = b.begin(); it != b.end(); ++it)
                if (!a.contains(it.key())) {
                    json_string::append_pointer_token(path, it.key());
                    one_side(*it, path, false);
                    path.resize(length);
                }
            return;
        }
        if (const auto keys_a = entry_keys(a)) {
            if (const auto keys_b = entry_keys(b)) {
                list_by_key(a, *keys_a, b, *keys_b, path);
                return;
            }
        }
        for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
            json_string::append_pointer_token(path, std::to_string(i));
            if (i >= b.size())
                one_side(a[i], path, true);
            else if (i >= a.size())
                one_side(b[i], path, false);
            else
                members(a[i], b[i], path);
            path.resize(length);
        }
    }

private:
    /* Two lists whose entries have keys: an entry by its key, after the
     * list's path. */
    void list_by_key(const json &a, const std::vector<std::string> &keys_a, const json &b,
                     const std::vector<std::string> &keys_b, std::string &path)
    {
        const std::size_t length = path.size();
        std::map<std::string_view, std::size_t> in_b;
        for (std::size_t i = 0; i < keys_b.size(); ++i)
            in_b.emplace(keys_b[i], i);
        std::set<std::size_t> matched;
        for (std::size_t i = 0; i < keys_a.size(); ++i) {
            path += keys_a[i];
            const auto other = in_b.find(keys_a[i]);
            if (other == in_b.end()) {
                one_side(a[i], path, true);
            } else {
                matched.insert(other->second);
                members(a[i], b[other->second], path);
            }
            path.resize(length);
        }
        for (std::size_t i = 0; i < keys_b.size(); ++i)
            if (matched.count(i) == 0) {
                path += keys_b[i];
                one_side(b[i], path, false);
                path.resize(length);
            }
    }

    /* Each leaf of a member that only the old side (before) or the new one
     * has. */
    void one_side(const json &value, std::string &path, bool before)
    {
        if (is_leaf(value)) {
            const json *leaf = &leaf_value(value);
            changes_.push_back({&argv_, "changed", path, before ? leaf : nullptr, before ? nullptr : leaf});
            return;
        }
        const std::size_t length = path.size();
        if (value.is_object()) {
            for (auto it = value.begin(); it != value.end(); ++it) {
                json_string::append_pointer_token(path, it.key());
                one_side(*it, path, before);
                path.resize(length);
            }
            return;
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            json_string::append_pointer_token(path, std::to_string(i));
            one_side(value[i], path, before);
            path.resize(length);
        }
    }

    const json &argv_;
    std::vector<change> &changes_;
};

/* A 64-bit unsigned number written as a string of its digits. */
std::optional<std::uint64_t> digits_value(const json &value)
{
    if (!value.is_string())
        return std::nullopt;
    const std::string &text = value.get_ref<const std::string &>();
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

/* A number that grew: its delta. A 64-bit member is a string of digits on
 * both sides. */
std::optional<std::uint64_t> growth(const json &before, const json &after)
{
    if (const auto a = digits_value(before)) {
        const auto b = digits_value(after);
        return b && *b > *a ? std::optional(*b - *a) : std::nullopt;
    }
    if (!before.is_number_integer() || !after.is_number_integer())
        return std::nullopt;
    if (before.is_number_unsigned() && after.is_number_unsigned()) {
        const auto a = before.get<std::uint64_t>();
        const auto b = after.get<std::uint64_t>();
        return b > a ? std::optional(b - a) : std::nullopt;
    }
    const auto a = before.get<std::int64_t>();
    const auto b = after.get<std::int64_t>();
    return b > a ? std::optional(static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a)) : std::nullopt;
}

/* The words of a command: its program, its code and the rest as its key. */
void name_command(json &to, const json &argv)
{
    to["program"] = argv[0];
    to["command"] = argv.size() > 1 ? argv[1] : json("");
    std::vector<std::string> key;
    for (std::size_t i = 2; i < argv.size(); ++i)
        key.push_back(argv[i].get<std::string>());
    to["key"] = key;
}

} // namespace

int diff_main(const std::string &old_path, const std::string &new_path, bool as_json, output &out, std::string &error)
{
    capture_file before, after;
    if (!load(old_path, before, error)) {
        error = old_path + ": " + error;
        return 2;
    }
    if (!load(new_path, after, error)) {
        error = new_path + ": " + error;
        return 2;
    }
    const double seconds = std::difftime(after.captured_at, before.captured_at);

    std::vector<change> changes;
    std::string path;
    for (const std::string &line : before.order) {
        const json &entry = before.entries[line];
        const auto found = after.entries.find(line);
        if (found == after.entries.end()) {
            changes.push_back({&entry["argv"], "removed", ""});
            continue;
        }
        /* What the entry returned and holds; not its text. */
        comparison compare(entry["argv"], changes);
        for (const char *member : {"status", "data", "failures"}) {
            path.clear();
            json_string::append_pointer_token(path, member);
            const auto a = entry.find(member);
            const auto b = found->second.find(member);
            compare.members(a != entry.end() ? *a : kEmpty, b != found->second.end() ? *b : kEmpty, path);
        }
    }
    for (const std::string &line : after.order)
        if (before.entries.count(line) == 0)
            changes.push_back({&after.entries[line]["argv"], "added", ""});

    if (as_json) {
        json doc = {{"seconds", seconds}, {"changes", json::array()}};
        for (const change &c : changes) {
            json item = {{"change", c.what}};
            name_command(item, *c.argv);
            if (c.what == std::string_view("changed")) {
                item["path"] = c.path;
                item["old"] = c.before != nullptr ? *c.before : json();
                item["new"] = c.after != nullptr ? *c.after : json();
                if (c.before != nullptr && c.after != nullptr)
                    if (const auto delta = growth(*c.before, *c.after)) {
                        /* The delta in the JSON type of its member. */
                        item["delta"] = c.after->is_string() ? json(std::to_string(*delta)) : json(*delta);
                        item["rate"] = seconds > 0 ? json(static_cast<double>(*delta) / seconds) : json();
                    }
            }
            doc["changes"].push_back(std::move(item));
        }
        out.write(doc.dump(1) + "\n");
    } else {
        for (const change &c : changes) {
            std::string line = c.what == std::string_view("added")     ? "+ "
                               : c.what == std::string_view("removed") ? "- "
                                                                       : "~ ";
            line += command_line(c.argv->get<std::vector<std::string>>());
            if (c.what == std::string_view("changed")) {
                line += "  " + c.path + ": ";
                line += c.before != nullptr ? c.before->dump() : "(none)";
                line += " -> ";
                line += c.after != nullptr ? c.after->dump() : "(none)";
                if (c.before != nullptr && c.after != nullptr)
                    if (const auto delta = growth(*c.before, *c.after)) {
                        line += " (+" + std::to_string(*delta);
                        if (seconds > 0) {
                            char rate[48];
                            std::snprintf(rate, sizeof rate, ", %.3f/s", static_cast<double>(*delta) / seconds);
                            line += rate;
                        }
                        line += ")";
                    }
            }
            out.write(line + "\n");
        }
    }
    return changes.empty() ? 0 : 1;
}

} // namespace capture
