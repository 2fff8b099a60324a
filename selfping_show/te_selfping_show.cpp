/*
 * te_selfping_show.cpp - the request of te_selfping_show: prints the MPLS-TE
 * self-ping statistics, and the program's description. Every message goes
 * to standard error.
 */
#include "te_selfping_show.h"

#include <ctime>

#include "mpls_util.h"
#include "selfping_bag.h"
#include "velk.h"

namespace {

using stats_rec = mpls_te_selfping_statistics_rec;

constexpr const char *kItemPath = "self_ping_stats";
constexpr size_t kDateTextSize = 256;

/* The program's messages: its contract with the front end. */
constexpr const char *kGetFailed = "Error, orvo get failed: %s\n";
constexpr const char *kDecodeFailed = "Error, bag decode failed: %s\n";
/* Shown in place of the date when ClearedSince has no calendar date. */
constexpr const char *kUnknownDate = "unknown";

constexpr show::row_style kStyle = {"", false};

#define STATS(path) SHOW_MEMBER(stats_rec, path)
/* In the order they are shown, not the record's; the received responses
 * line, with its average, stands between the two tables. */
constexpr show::row kOperationRows[] = {
    {"Started ", STATS(OperationsCount), show::form::number},
    {"Running ", STATS(UnderwayCount), show::form::number},
    {"Successful ", STATS(SuccessCount), show::form::number},
    {"Timed-out ", STATS(TimeoutsCount), show::form::number},
    {"Terminated ", STATS(TerminatedCount), show::form::number},
};
constexpr show::row kProbeRows[] = {
    {"Probes sent ", STATS(ProbeSentCount), show::form::number},
    {"Probes failed ", STATS(ProbeFailedCount), show::form::number},
};
constexpr show::row kResponseRows[] = {
    {"Mismatched responses ", STATS(ProbeMismatchedCount), show::form::number},
};
#undef STATS

/* The ctime text of the time without its final newline. */
void date_text(int64_t seconds, char (&date)[kDateTextSize])
{
    const time_t when = static_cast<time_t>(seconds);
    const char *text = std::ctime(&when);
    if (text == nullptr) {
        safe_strncpy(date, kUnknownDate, sizeof date);
        return;
    }
    safe_strncpy(date, text, sizeof date);
    const size_t length = strnlen_s(date, sizeof date);
    if (length >= 1)
        date[length - 1] = '\0';
}

void print_statistics(show::printer &p, const stats_rec &stats)
{
    char date[kDateTextSize];
    date_text(stats.ClearedSince, date);

    const show::printer::scope statistics = p.object("self-ping-statistics");
    p.line("Self-Ping Statistics:\n");
    const show::printer::scope in = p.indent(2);
    const auto elapsed = static_cast<uint32_t>(std::time(nullptr)) - static_cast<uint32_t>(stats.ClearedSince);
    /* The data holds the time as the record does, in seconds since the
     * epoch; its date and the time since are the text's renderings. */
    p.json_member(SHOW_MEMBER(stats_rec, ClearedSince), &stats);
    p.line("Collected since: %s (%s ago)\n", date, sprint_dhms(elapsed));
    p.line("Operations:\n");
    {
        const show::printer::scope operations = p.indent(2);
        p.print_rows(stats, kOperationRows, kStyle);
    }
    p.print_rows(stats, kProbeRows, kStyle);
    char average[64];
    show::format_into(average, sizeof average, " (Average response time %s)\n",
                      sprint_dhms(static_cast<uint32_t>(stats.AverageResponseTimeSeconds)));
    p.print_uint(SHOW_KEY(stats_rec, ProbeReceivedCount), stats.ProbeReceivedCount, "Received responses ", average);
    p.json_member(SHOW_MEMBER(stats_rec, AverageResponseTimeSeconds), &stats);
    p.print_rows(stats, kResponseRows, kStyle);
}

/* Failures are told here and leave the result 0. */
void show_statistics(show::session &session, show::printer &p, const show::request &)
{
    const show::fetched<stats_rec> stats = session.fetch<stats_rec>(kItemPath);
    if (stats.failure() == show::failure::get)
        p.fail(show::stream::err, stats.status(), kGetFailed, velk_strerror(stats.status()));
    else if (!stats)
        p.fail(show::stream::err, stats.status(), kDecodeFailed, velk_strerror(stats.status()));
    else
        print_statistics(p, *stats);
}

constexpr show::command kCommands[] = {
    {1, show_statistics},
};

} // namespace

/* The session is opened before the code is looked at: a missing code reads
 * as 0, like a code without digits. */
const show::program te_selfping_show_program = {
    .name = "te_selfping_show",
    .root = "/oper/mpls_te/gl/",
    .texts = {true, "Error, Unable to connect to Orvo: ", "Error, orvo_unbind failed: "},
    .needs_process = nullptr,
    .process_down = {},
    .process_down_result = 0,
    .needs_code = false,
    .no_code = {},
    .no_code_result = 0,
    .options = {},
    .unknown = {show::stream::err, "Error, Unknown show command: ", show::number::signed_decimal, "\n"},
    .unknown_result = 0,
    .exit_rule = show::exit_rule::status,
    .commands = kCommands,
};
