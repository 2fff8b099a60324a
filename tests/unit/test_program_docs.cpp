/*
 * test_program_docs.cpp - the README's and the man pages' tables of each
 * show program against its description: the codes, the option that takes
 * each command's key, and the exit statuses, which the programs are also
 * run for where the platform decides them (a TE control process that does
 * not run, a missing code, a store that cannot be bound).
 */
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvo.h"
#include "show_program.h"
#include "show_programs.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

std::string hex(std::uint32_t code)
{
    std::ostringstream text;
    text << std::hex << code;
    return text.str();
}

std::vector<std::string> lines_of(const fs::path &file)
{
    std::ifstream in(file);
    EXPECT_TRUE(in) << file;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string trim(std::string text)
{
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

/* The cells of a Markdown table row. */
std::vector<std::string> cells(const std::string &line)
{
    std::vector<std::string> out;
    std::size_t at = 1;
    for (std::size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1)
        out.push_back(trim(line.substr(at, bar - at)));
    return out;
}

/* A README table in the program's section, by its first heading cell:
 * each row's first cell with the row's cells. */
std::map<std::string, std::vector<std::string>> readme_table(const std::vector<std::string> &readme,
                                                             const std::string &program, const std::string &first)
{
    std::map<std::string, std::vector<std::string>> rows;
    bool in_section = false;
    bool in_table = false;
    for (const std::string &line : readme) {
        if (line.starts_with("#")) {
            in_section = line == "### " + program;
            in_table = false;
            continue;
        }
        if (!in_section)
            continue;
        if (!line.starts_with("|")) {
            in_table = false;
            continue;
        }
        const std::vector<std::string> row = cells(line);
        if (row.empty())
            continue;
        if (row[0] == first) {
            in_table = true;
            continue;
        }
        if (in_table && !row[0].starts_with("---"))
            rows[row[0]] = row;
    }
    return rows;
}

/* A man page's section lines, up to the next section. */
std::vector<std::string> man_section(const std::vector<std::string> &page, const std::string &title)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i + 1 < page.size(); ++i) {
        if (page[i] != title || !page[i + 1].starts_with("==="))
            continue;
        for (std::size_t j = i + 2; j < page.size(); ++j) {
            if (j + 1 < page.size() && !page[j].empty() && page[j + 1].starts_with("===") &&
                page[j + 1].size() == page[j].size())
                break;
            lines.push_back(page[j]);
        }
    }
    return lines;
}

/* The rows of the CODES table: code, then the row's text with its
 * continuation lines. */
std::map<std::string, std::string> man_codes(const std::vector<std::string> &page)
{
    std::map<std::string, std::string> rows;
    int borders = 0;
    std::string code;
    for (const std::string &line : man_section(page, "CODES")) {
        if (line.starts_with("====")) {
            ++borders;
            continue;
        }
        if (borders != 2 || line.empty())
            continue;
        if (line[0] != ' ')
            code = line.substr(0, line.find(' '));
        rows[code] += line + "\n";
    }
    return rows;
}

/* The terms of the EXIT STATUS list ("**0**"). */
std::set<std::string> man_statuses(const std::vector<std::string> &page)
{
    std::set<std::string> statuses;
    for (const std::string &line : man_section(page, "EXIT STATUS"))
        if (!line.empty() && line[0] != ' ')
            statuses.insert(line);
    return statuses;
}

/* The exit statuses that the description allows: a command that ran, a
 * failed bind or unbind, each check before the bind, an option that cannot
 * be copied and an unknown code. */
std::set<int> statuses_of(const show::program &prog)
{
    std::set<int> statuses = {0, show::exit_status(prog, ORVO_E_LIB_ABSENT),
                              show::exit_status(prog, prog.unknown_result)};
    if (prog.needs_process != nullptr)
        statuses.insert(show::exit_status(prog, prog.process_down_result));
    if (prog.needs_code)
        statuses.insert(show::exit_status(prog, prog.no_code_result));
    if (prog.options.letters != nullptr)
        statuses.insert(show::exit_status(prog, show::kOptionNotCopied));
    return statuses;
}

const std::vector<std::string> &readme()
{
    static const std::vector<std::string> lines = lines_of(fs::path(SOURCE_DIR) / "README.md");
    return lines;
}

std::vector<std::string> man_page(const show::program &prog)
{
    return lines_of(fs::path(SOURCE_DIR) / "docs/man" / (std::string(prog.name) + ".rst"));
}

TEST(ProgramDocs, CodeTablesHoldEveryCommandAndNoOther)
{
    for (const show::program *prog : show_programs()) {
        SCOPED_TRACE(prog->name);
        const auto readme_rows = readme_table(readme(), prog->name, "code");
        const auto man_rows = man_codes(man_page(*prog));
        std::set<std::string> codes;
        for (const show::command &c : prog->commands) {
            const std::string code = hex(c.code);
            codes.insert(code);
            SCOPED_TRACE("code " + code);
            ASSERT_EQ(readme_rows.count(code), 1u) << "README.md has no row for it";
            ASSERT_EQ(man_rows.count(code), 1u) << "the man page has no row for it";
            const std::vector<std::string> &row = readme_rows.at(code);
            /* Where a table says what a command takes: the option of each
             * key, or "none"/"nothing" for a command without one. */
            for (const show::key_source &key : {c.key, c.inner}) {
                if (key.list == nullptr || key.option == '\0')
                    continue;
                if (row.size() > 2) {
                    EXPECT_NE(row[2].find(std::string("`-") + key.option), std::string::npos) << row[2];
                }
                EXPECT_NE(man_rows.at(code).find(std::string("**-") + key.option + "**"), std::string::npos)
                    << man_rows.at(code);
            }
            if (c.key.list == nullptr && row.size() > 2) {
                EXPECT_EQ(row[2], "none");
            }
        }
        std::set<std::string> documented;
        for (const auto &[code, row] : readme_rows)
            documented.insert(code);
        EXPECT_EQ(documented, codes) << "README.md";
        documented.clear();
        for (const auto &[code, row] : man_rows)
            documented.insert(code);
        EXPECT_EQ(documented, codes) << "the man page";
    }
}

TEST(ProgramDocs, ExitStatusTablesAreTheDescriptionsStatuses)
{
    for (const show::program *prog : show_programs()) {
        SCOPED_TRACE(prog->name);
        std::set<std::string> expected_readme, expected_man;
        for (const int status : statuses_of(*prog)) {
            expected_readme.insert(std::to_string(status));
            expected_man.insert("**" + std::to_string(status) + "**");
        }
        std::set<std::string> documented;
        for (const auto &[status, row] : readme_table(readme(), prog->name, "exit status"))
            documented.insert(status);
        EXPECT_EQ(documented, expected_readme) << "README.md";
        EXPECT_EQ(man_statuses(man_page(*prog)), expected_man) << "the man page";
    }
}

/* Each program run where the platform decides the status, in a folder
 * with no store, no client library that matters and no TE control
 * process; then with this process registered as the TE control process. */
TEST(ProgramDocs, TheProgramsExitAsTheTablesSay)
{
    std::string tmpl = (fs::temp_directory_path() / "program_docs-XXXXXX").string();
    const fs::path dir = mkdtemp(tmpl.data());
    const fs::path run = dir / "run";
    fs::create_directory(run);
    setenv("ORVO_STORE", (dir / "absent" / "orvo.db").c_str(), 1);
    setenv("MPLS_RUN_DIR", run.c_str(), 1);
    struct situation {
        std::vector<std::string> args;
        bool te_control;
        int status;
    } situations[] = {
        {{"ocni_te_show", "1"}, false, 22},  {{"ocni_te_show", "1"}, true, 1},      {{"ocni_rsvp_show"}, false, 1},
        {{"ocni_rsvp_show", "1"}, false, 1}, {{"te_selfping_show", "1"}, false, 1},
    };
    char name[16] = {};
    prctl(PR_GET_NAME, name);
    for (situation &s : situations) {
        SCOPED_TRACE(s.args[0] + (s.args.size() > 1 ? " " + s.args[1] : ""));
        if (s.te_control) {
            prctl(PR_SET_NAME, "te_control");
            std::ofstream(run / "te_control.pid") << getpid() << "\n";
        }
        const show::program *prog = find_show_program(s.args[0]);
        ASSERT_NE(prog, nullptr);
        std::vector<char *> argv;
        for (std::string &arg : s.args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::string out, err;
        int status = -1;
        {
            show::printer p(show::printer::mode::text, &out, &err);
            status = show::exit_status(*prog, show::run(*prog, p, static_cast<int>(s.args.size()), argv.data()));
        }
        fs::remove(run / "te_control.pid");
        prctl(PR_SET_NAME, name);
        EXPECT_EQ(status, s.status) << out << err;
        EXPECT_EQ(statuses_of(*prog).count(status), 1u);
    }
    fs::remove_all(dir);
}

} // namespace
