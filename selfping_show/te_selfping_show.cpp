/*
 * te_selfping_show.cpp - te_selfping_show: prints the MPLS-TE self-ping
 * statistics. The session is opened before the show command code (hex,
 * first argument) is read; every message goes to standard error.
 */
#include <cstdlib>
#include <ctime>

#include "mpls_util.h"
#include "orvo_session.h"
#include "selfping_bag.h"
#include "show.h"
#include "velk.h"

namespace {

using stats_rec = mpls_te_selfping_statistics_rec;

constexpr const char *kRootPath = "/oper/mpls_te/gl/";
constexpr const char *kItemPath = "self_ping_stats";
constexpr uint32_t kShowStatistics = 1;
constexpr size_t kDateTextSize = 256;

/* The program's messages: its contract with the front end. */
constexpr show::session_texts kSessionTexts = {true,
                                               "Error, Unable to connect to Orvo: ", "Error, orvo_unbind failed: "};
constexpr const char *kUnknownCommand = "Error, Unknown show command: %d\n";
constexpr const char *kGetFailed = "Error, orvo get failed: %s\n";
constexpr const char *kDecodeFailed = "Error, bag decode failed: %s\n";
/* Shown in place of the date when ClearedSince has no calendar date. */
constexpr const char *kUnknownDate = "unknown";

constexpr show::row_style kStyle = {"", false};

#define STATS(path) SHOW_MEMBER(stats_rec, path)
/* In the order they are shown, not the record's; the received responses
 * line, with its average, stands between the two tables. */
constexpr show::row kCountRows[] = {
    {"Operations:\n"},
    {"Started ", STATS(OperationsCount), show::form::number, "", nullptr, 1},
    {"Running ", STATS(UnderwayCount), show::form::number, "", nullptr, 1},
    {"Successful ", STATS(SuccessCount), show::form::number, "", nullptr, 1},
    {"Timed-out ", STATS(TimeoutsCount), show::form::number, "", nullptr, 1},
    {"Terminated ", STATS(TerminatedCount), show::form::number, "", nullptr, 1},
    {"Probes sent ", STATS(ProbeSentCount), show::form::number},
    {"Probes failed ", STATS(ProbeFailedCount), show::form::number},
};
constexpr show::row kResponseRows[] = {
    {"Mismatched responses ", STATS(ProbeMismatchedCount), show::form::number},
};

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

void print_statistics(const stats_rec &stats)
{
    char date[kDateTextSize];
    date_text(stats.ClearedSince, date);

    show::out("Self-Ping Statistics:\n");
    const show::indent_scope in(2);
    const auto elapsed = static_cast<uint32_t>(std::time(nullptr)) - static_cast<uint32_t>(stats.ClearedSince);
    show::out("%*sCollected since: %s (%s ago)\n", show::indent(), "", date, sprint_dhms(elapsed));
    show::print_rows(stats, kCountRows, kStyle);
    show::out("%*sReceived responses %u (Average response time %s)\n", show::indent(), "", stats.ProbeReceivedCount,
              sprint_dhms(static_cast<uint32_t>(stats.AverageResponseTimeSeconds)));
    show::print_rows(stats, kResponseRows, kStyle);
}

/* Failures are told here and leave the result 0. */
void show_statistics(show::session &session)
{
    const show::fetched<stats_rec> stats = session.fetch<stats_rec>(kItemPath);
    if (stats.failure() == show::failure::get)
        show::err(kGetFailed, velk_strerror(stats.status()));
    else if (!stats)
        show::err(kDecodeFailed, velk_strerror(stats.status()));
    else
        print_statistics(*stats);
}

uint32_t run(int argc, char **argv)
{
    show::session session(kRootPath, kSessionTexts);
    if (session.bind_status() != 0)
        return session.bind_status();

    /* A missing code reads as 0, like a code without digits. */
    uint32_t code = 0;
    if (argv != nullptr && argc >= 2 && argv[1] != nullptr)
        code = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 16));
    if (code == kShowStatistics)
        show_statistics(session);
    else
        show::err(kUnknownCommand, static_cast<int32_t>(code));
    return session.close();
}

} // namespace

int main(int argc, char **argv)
{
    return show_exit_status(run(argc, argv));
}
