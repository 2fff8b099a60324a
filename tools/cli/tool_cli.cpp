/*
 * tool_cli.cpp - the tools' command line and progress line (tool_cli.h).
 */
#include "tool_cli.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tool_cli {
namespace {

// Parses a tool's argv into a Line, prints help and version text, reports errors and draws a
// progress line on standard error. parse() asks find() which option a word names, the built-in
// ones below or the tool's own, and collects them all before it acts on help, version or the
// store. A wrong option therefore ends the run with an error even after --help. The progress part
// stands apart: due() sets the pace, show() draws, and clear() or the destructor wipes.
constexpr Option kStore{"--store", 0, "FILE", "the store file; takes precedence over ORVO_STORE"};
constexpr Option kHelp{"--help", 'h', "", "show this help and exit"};
constexpr Option kVersion{"--version", 0, "", "show the version and exit"};

/* The option that a word names: the spelling found, or nothing. */
const Option *find(const Tool &tool, std::string_view word, std::string_view &spelling)
{
    // Writes spelling even when it then answers false, so spelling means something only when find
    // returns an option.
    auto matches = [&](const Option &option) {
        if (word.starts_with("--") && !option.name.starts_with("--"))
            return false;
        if (word.starts_with("--")) {
            const std::string_view name = word.substr(0, word.find('='));
            spelling = option.name;
            // "--output=json" is compared as "--output". A flag takes no "=", so "--help=x"
            // matches nothing and is reported as unknown.
            return name == option.name && (name.size() == word.size() || !option.value.empty());
        }
        spelling = word.substr(0, 2);
        if (option.letter == 0 || word[1] != option.letter)
            return false;
        // Letters of flags cannot be combined: "-hx" does not match -h, while "-ojson" matches an
        // -o that takes a value.
        return word.size() == 2 || !option.value.empty();
    };
    // The built-in options are tried first, so a tool's option with the same name or letter would
    // never be reached.
    for (const Option *builtin : {&kStore, &kHelp, &kVersion})
        if (matches(*builtin))
            return builtin;
    for (const Option &option : tool.options)
        if (matches(option))
            return &option;
    return nullptr;
}

void print_option(const Option &option)
{
    std::string head = option.name.starts_with("--") && option.letter != 0
                           ? std::string{'-', option.letter} + ", " + std::string(option.name)
                           : std::string(option.name);
    if (!option.value.empty())
        head += " " + std::string(option.value);
    // Help text starts after 21 columns: two spaces, a head padded to 18, one space. "-o, --output
    // FORMAT" is 19 long, so its help moves to the next line.
    if (head.size() > 18)
        std::printf("  %s\n%21s", head.c_str(), "");
    else
        std::printf("  %-18s ", head.c_str());
    for (std::string_view text = option.help;;) {
        const std::size_t end = text.find('\n');
        std::printf("%.*s\n", static_cast<int>(text.substr(0, end).size()), text.data());
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
        std::printf("%21s", "");
    }
}

void print_help(const Tool &tool)
{
    std::printf("Usage: %.*s %.*s\n\n%.*s\n\n", static_cast<int>(tool.name.size()), tool.name.data(),
                static_cast<int>(tool.synopsis.size()), tool.synopsis.data(), static_cast<int>(tool.about.size()),
                tool.about.data());
    if (!tool.sections.empty())
        std::printf("%.*s\n", static_cast<int>(tool.sections.size()), tool.sections.data());
    std::printf("Options:\n");
    print_option(kStore);
    for (const Option &option : tool.options)
        print_option(option);
    print_option(kHelp);
    print_option(kVersion);
    std::printf("\n"
                "Environment:\n"
                "  ORVO_STORE         the store file when --store is not given (default " ORVO_DEFAULT_STORE ")\n"
                "  MPLS_RUN_DIR       the process registry's folder, where te_control registers\n"
                "                     (default " ORVO_DEFAULT_RUN_DIR ")\n"
                "  ORVO_FAILPOINTS    failure injection: rules OP[@TEXT][#N]=STATUS separated by ;\n"
                "\n"
                "Exit status: %.*s\n",
                static_cast<int>(tool.exit_status.size()), tool.exit_status.data());
}

} // namespace

std::optional<std::string> Line::value(std::string_view name) const
{
    for (auto it = options.rbegin(); it != options.rend(); ++it)
        if (it->first == name)
            return it->second;
    return std::nullopt;
}

std::optional<int> parse(const Tool &tool, int argc, char **argv, Line &line)
{
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (options_done || word == "-" || !word.starts_with('-')) {
            line.arguments.emplace_back(word);
            // Stops counting at "--": for "a -- b c", before_end stays 1 while arguments grows to
            // 3.
            if (!options_done)
                line.before_end = line.arguments.size();
            continue;
        }
        if (word == "--") {
            options_done = true;
            line.ended = true;
            continue;
        }
        std::string_view spelling;
        const Option *option = find(tool, word, spelling);
        if (option == nullptr)
            return usage(tool, "unknown option \"" + std::string(word) + "\"");
        std::string value;
        if (!option->value.empty()) {
            // "--store=x" skips the 7 characters of the spelling and the "=", "-ojson" just 2.
            // Otherwise the next word is taken whatever it looks like, so "--store --help" names a
            // file "--help". An empty value, as in "--store=", is refused.
            if (word.size() > spelling.size())
                value = word.substr(spelling.size() + (word.starts_with("--") ? 1 : 0));
            else if (i + 1 < argc)
                value = argv[++i];
            if (value.empty())
                return usage(tool, std::string(spelling) + " needs a value");
        }
        // Stored under the option's full name, so -h is found as "--help". The name is a view: the
        // tool's option texts must outlive the Line.
        line.options.emplace_back(option->name, std::move(value));
    }
    if (line.has(kHelp.name)) {
        print_help(tool);
        return 0;
    }
    if (line.has(kVersion.name)) {
        std::printf("%.*s " ORVO_VERSION "\n", static_cast<int>(tool.name.size()), tool.name.data());
        return 0;
    }
    // The last argument makes setenv replace a value inherited from the environment.
    if (const std::optional<std::string> store = line.value(kStore.name))
        setenv("ORVO_STORE", store->c_str(), 1);
    return std::nullopt;
}

int usage(const Tool &tool, const std::string &message)
{
    std::fprintf(stderr, "%.*s: %s (%.*s --help shows the usage)\n", static_cast<int>(tool.name.size()),
                 tool.name.data(), message.c_str(), static_cast<int>(tool.name.size()), tool.name.data());
    return kUsageStatus;
}

int fail(std::string_view tool, const std::string &message)
{
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(tool.size()), tool.data(), message.c_str());
    return 1;
}

Progress::Progress(bool writes_stdout)
    : terminal_(isatty(STDERR_FILENO) == 1 && !(writes_stdout && isatty(STDOUT_FILENO) == 1))
{
}

Progress::~Progress()
{
    clear();
}

bool Progress::due()
{
    if (!terminal_)
        return false;
    const Clock::time_point now = Clock::now();
    if (now < next_)
        return false;
    // Counted from now, not from the missed time, so a late call is not followed by a burst of
    // redraws.
    next_ = now + std::chrono::milliseconds(250);
    return true;
}

void Progress::show(const std::string &text)
{
    // The escape sequence erases what a longer earlier text left behind. The text should fit one
    // terminal row, since a wrapped line is not erased whole.
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Progress::clear()
{
    // Keeps escape sequences out of a redirected standard error when nothing was drawn.
    if (!shown_)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

double Progress::seconds() const
{
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

} // namespace tool_cli
