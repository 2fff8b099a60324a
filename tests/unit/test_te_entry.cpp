/*
 * test_te_entry.cpp - the ocni_te_show entry point where a fault can only be
 * injected from inside: an option value that cannot be copied; and its
 * options read as the C library's parser reads them, with the parser's own
 * diagnostics told through the printer. Its other paths run against a
 * real store in the golden cases.
 */
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mpls_te_show.h"
#include "orvo_session.h"
#include "show_program.h"
#include "test_te_fakes.h"

namespace {

/* The request's result, with what it printed on each stream. */
uint32_t run(std::vector<std::string> args, std::string &out, std::string &err)
{
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    show::printer p(show::printer::mode::text, &out, &err);
    const uint32_t result = show::run(ocni_te_show_program, p, static_cast<int>(args.size()), argv.data());
    p.finish();
    return result;
}

TEST(TeEntry, AnOptionThatCannotBeCopiedEndsWith12AndBindsNot)
{
    struct row {
        int fail_from;
        std::vector<std::string> args;
    };
    const row rows[] = {
        {1, {"ocni_te_show", "6", "-n", "t1"}},
        {2, {"ocni_te_show", "9", "-i", "eth0", "-p", "3"}}, /* the saved -i is released */
        {2, {"ocni_te_show", "6", "-n", "t1", "-n", "t2"}},  /* so is a replaced one */
    };
    for (const row &r : rows) {
        fakes = te_fakes{};
        fakes.strdup_fail_from = r.fail_from;
        std::string out, err;
        const uint32_t result = run(r.args, out, err);
        EXPECT_EQ(result, 12u);
        EXPECT_EQ(show_exit_status(result), 12);
        EXPECT_EQ(out + err, "");
        EXPECT_EQ(fakes.bind_calls, 0);
    }
}

TEST(TeEntry, ProcessDownReadsNoOption)
{
    fakes = te_fakes{};
    fakes.te_control_running = false;
    std::string out, err;
    const uint32_t result = run({"ocni_te_show", "6", "-n", "t1"}, out, err);
    EXPECT_EQ(out, "To be able to use this command, please enable the MPLS-TE application\n");
    EXPECT_EQ(result, 22u);
    EXPECT_EQ(fakes.strdup_calls, 0);
    EXPECT_EQ(fakes.bind_calls, 0);
}

/* What a request of the probe program below held when its command ran. */
std::string g_argument;
std::string g_options;

void record(show::session &, show::printer &, const show::request &r)
{
    g_argument = r.argument != nullptr ? r.argument : "(null)";
    g_options.clear();
    for (const char letter : {'i', 'n', 'p'})
        if (const char *value = r.option(letter))
            g_options += std::string(1, letter) + "=" + value + ";";
}

/* The options, from glibc's getopt_long as ocni_te_show once called it
 * itself: its diagnostics on standard error, each value it hands back
 * that is no saved option told as the program tells it; the options'
 * last values, and argv[2] as the parser leaves the vector. */
void reference(std::vector<std::string> args, std::string &err, std::string &argument, std::string &options)
{
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());
    std::vector<option> longs;
    for (const show::long_option &l : ocni_te_show_program.options.longs)
        longs.push_back({l.name, required_argument, nullptr, l.value});
    longs.push_back({});
    char *text = nullptr;
    size_t length = 0;
    FILE *held = open_memstream(&text, &length);
    ASSERT_NE(held, nullptr);
    FILE *const saved = stderr;
    stderr = held;
    optind = 0;
    opterr = 1;
    std::string values[3];
    int c;
    while ((c = getopt_long(argc, argv.data(), "i:n:p:", longs.data(), nullptr)) != -1) {
        if (c == 'i' || c == 'n' || c == 'p') {
            values[c == 'i' ? 0 : c == 'n' ? 1 : 2] = optarg;
            continue;
        }
        char line[100];
        std::snprintf(line, sizeof line, "Unrecognised argument '%x' passed to show process. Ignored.\n",
                      static_cast<unsigned>(c));
        std::fputs(line, held);
    }
    stderr = saved;
    std::fclose(held);
    err.assign(text, length);
    std::free(text);
    argument = argc > 2 ? argv[2] : "(null)";
    options.clear();
    for (int i = 0; i < 3; ++i)
        if (!values[i].empty())
            options += std::string(1, "inp"[i]) + "=" + values[i] + ";";
}

TEST(TeEntry, OptionsAndTheirDiagnosticsAsTheCLibraryParserGivesThem)
{
    static constexpr show::command kRecord[] = {{0, record}};
    show::program probe = ocni_te_show_program;
    probe.needs_process = nullptr;
    probe.commands = kRecord;
    const std::vector<std::vector<std::string>> cases = {
        {"ocni_te_show", "0", "-x"},
        {"ocni_te_show", "0", "-n"},
        {"ocni_te_show", "0", "--verbose"},
        {"ocni_te_show", "0", "--nope=3", "-i", "eth0"},
        {"ocni_te_show", "0", "--telemetry_ocni_t=4"},
        {"ocni_te_show", "0", "--telemetry_ocni_te", "x"},
        {"ocni_te_show", "0", "--telemetry_ocni_tunnels"},
        {"ocni_te_show", "0", "--telemetry_ocni_tu"},
        {"ocni_te_show", "0", "--telemetry_ocni_srlg", "s1", "--telemetry_ocni_g=1"},
        {"ocni_te_show", "0", "-qi", "eth0", "-i", "eth1"},
        {"ocni_te_show", "0", "--telemetry_ocni_global=1", "-qx"},
        {"ocni_te_show", "x", "-n", "t", "y", "--", "-p"},
        {"ocni_te_show", "0", "-:", "-\x01", "-\xff", "-"},
        {"ocni_te_show", "0", "-pi", "-n"},
        {"ocni_te_show"},
    };
    for (const std::vector<std::string> &args : cases) {
        std::string told_args;
        for (const std::string &arg : args)
            told_args += "[" + arg + "]";
        SCOPED_TRACE(told_args);
        std::string expected_err, expected_argument, expected_options;
        reference(args, expected_err, expected_argument, expected_options);

        std::vector<std::string> words = args;
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::string quiet;
        show::printer none(show::printer::mode::text, &quiet, &quiet);
        show::session unused("/", probe.texts, none); /* the recording command reads nothing */
        std::string out, err;
        g_argument = "not run";
        {
            show::printer p(show::printer::mode::text, &out, &err);
            EXPECT_EQ(show::run_request(probe, unused, p, static_cast<int>(argv.size()) - 1, argv.data(), true), 0);
        }
        EXPECT_EQ(err, expected_err);
        EXPECT_EQ(out, "");
        EXPECT_EQ(g_argument, expected_argument);
        EXPECT_EQ(g_options, expected_options);
    }
}

} // namespace
