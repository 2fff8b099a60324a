/*
 * tool_cli.h - the command line of the engineer's tools (orvoctl,
 * te_control, te_capture), one way for all three: options anywhere among the
 * arguments, a value as the next word, after "=" or joined to its letter
 * (-ojson); "--" ends the options; --store, -h/--help and --version in every
 * tool; one help layout with one Environment section; a wrong command line
 * reported as "TOOL: MESSAGE (TOOL --help shows the usage)", exit status 2.
 * Also the tools' progress line.
 */
#ifndef TOOL_CLI_H
#define TOOL_CLI_H

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tool_cli {

/* The exit status of a wrong command line. */
inline constexpr int kUsageStatus = 2;

/* One of a tool's own options. */
struct Option {
    std::string_view name;  /* "--output", or "-o" for an option that has a letter only */
    char letter;            /* 'o' for -o, or 0 */
    std::string_view value; /* what it takes ("FORMAT"); empty for a flag */
    std::string_view help;  /* a '\n' starts a further line of the help text */
};

struct Tool {
    std::string_view name;
    std::string_view synopsis;       /* the usage line after the name */
    std::string_view about;          /* what the tool does: the help text's first paragraph */
    std::string_view sections;       /* sections before Options ("Commands:\n..."), or empty */
    std::span<const Option> options; /* besides --store, -h/--help and --version */
    std::string_view exit_status;    /* "0 done; 1 failed; 2 the command line is wrong." */
};

/* What a command line holds once parsed. */
struct Line {
    /* The words that are no options, in order. */
    std::vector<std::string> arguments;
    /* How many of them came before "--": all of them when there was none.
     * The words after it can be handed on as they are. */
    std::size_t before_end = 0;
    /* Whether "--" was given. */
    bool ended = false;
    /* The options given, by their Option::name, each with its value (a
     * flag's is empty). */
    std::vector<std::pair<std::string_view, std::string>> options;

    /* The value last given to the option, or nothing when it was not given. */
    std::optional<std::string> value(std::string_view name) const;
    bool has(std::string_view name) const { return value(name).has_value(); }
};

/* Parses argv into *line. Returns nothing when the tool goes on: then
 * --store, if given, is in ORVO_STORE, where the platform reads it. Returns
 * the exit status when the tool is to stop: 0 after printing the help or the
 * version on standard output, kUsageStatus after reporting a wrong command
 * line on standard error. */
std::optional<int> parse(const Tool &tool, int argc, char **argv, Line &line);

/* Reports a wrong command line; returns kUsageStatus. */
int usage(const Tool &tool, const std::string &message);

/* Prints "TOOL: MESSAGE" on standard error; returns exit status 1. */
int fail(std::string_view tool, const std::string &message);

/* The progress line of long work: once the work has lasted a second, a line
 * on standard error redrawn at most four times a second, when standard error
 * is a terminal (and, for work that writes standard output, that one is
 * not: the line would break into it). */
class Progress {
public:
    explicit Progress(bool writes_stdout);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    /* Whether a line is due now; when it is, the caller calls show. */
    bool due();
    /* Draws the line in place of the one before. */
    void show(const std::string &text);
    /* Removes the line, if one is shown. */
    void clear();
    /* Since the work started. */
    double seconds() const;

private:
    using Clock = std::chrono::steady_clock;
    bool terminal_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point next_ = start_ + std::chrono::seconds(1);
};

} // namespace tool_cli

#endif
