/*
 * test_te_entry.cpp - the ocni_te_show entry point where a fault can only be
 * injected from inside: an option value that cannot be copied. Its other
 * paths run against a real store in the golden cases.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mpls_te_show.h"
#include "orvo_session.h"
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
    const uint32_t result = ocni_te_show(p, static_cast<int>(args.size()), argv.data());
    p.finish();
    return result;
}

TEST(TeEntry, AnOptionThatCannotBeCopiedEndsWith12AndKeepsNothing)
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
        EXPECT_EQ(te_show_options.command_code, 0u);
        EXPECT_EQ(te_show_options.interface_id, nullptr);
        EXPECT_EQ(te_show_options.tunnel_name, nullptr);
        EXPECT_EQ(te_show_options.priority, nullptr);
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

} // namespace
