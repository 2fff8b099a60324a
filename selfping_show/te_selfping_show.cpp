/*
 * te_selfping_show.cpp - te_selfping_show: prints the MPLS-TE self-ping
 * statistics. The session is opened before the show command code (hex,
 * first argument) is read; every message goes to standard error.
 */
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "bag.h"
#include "mpls_util.h"
#include "orvo_session.h"
#include "selfping_bag.h"
#include "velk.h"

namespace {

constexpr const char *SELFPING_ROOT_PATH = "/oper/mpls_te/gl/";
constexpr const char *SELFPING_ITEM_PATH = "self_ping_stats";
constexpr uint32_t SELFPING_SHOW_STATISTICS = 1;
constexpr size_t SELFPING_DATE_TEXT_SIZE = 256;

/* Shown in place of the date when ClearedSince has no calendar date. */
constexpr const char *SELFPING_UNKNOWN_DATE = "unknown";

orvo_handle *selfping_handle = nullptr;

enum class selfping_form { heading, count, count_with_average };

struct selfping_line {
    int width;
    const char *label;
    selfping_form form;
    uint32_t mpls_te_selfping_statistics_rec::*count;
};

/* Lines 3 to 12, in the order they are shown, not the record's. */
constexpr selfping_line selfping_lines[] = {
    {2, "Operations:", selfping_form::heading, nullptr},
    {4, "Started", selfping_form::count, &mpls_te_selfping_statistics_rec::OperationsCount},
    {4, "Running", selfping_form::count, &mpls_te_selfping_statistics_rec::UnderwayCount},
    {4, "Successful", selfping_form::count, &mpls_te_selfping_statistics_rec::SuccessCount},
    {4, "Timed-out", selfping_form::count, &mpls_te_selfping_statistics_rec::TimeoutsCount},
    {4, "Terminated", selfping_form::count, &mpls_te_selfping_statistics_rec::TerminatedCount},
    {2, "Probes sent", selfping_form::count, &mpls_te_selfping_statistics_rec::ProbeSentCount},
    {2, "Probes failed", selfping_form::count, &mpls_te_selfping_statistics_rec::ProbeFailedCount},
    {2, "Received responses", selfping_form::count_with_average, &mpls_te_selfping_statistics_rec::ProbeReceivedCount},
    {2, "Mismatched responses", selfping_form::count, &mpls_te_selfping_statistics_rec::ProbeMismatchedCount},
};

void selfping_show_line(const selfping_line &line, const mpls_te_selfping_statistics_rec &stats)
{
    switch (line.form) {
    case selfping_form::heading:
        std::printf("%*s%s\n", line.width, "", line.label);
        break;
    case selfping_form::count:
        std::printf("%*s%s %u\n", line.width, "", line.label, stats.*line.count);
        break;
    case selfping_form::count_with_average:
        std::printf("%*s%s %u (Average response time %s)\n", line.width, "", line.label, stats.*line.count,
                    sprint_dhms(static_cast<uint32_t>(stats.AverageResponseTimeSeconds)));
        break;
    }
}

/* The ctime text of the time without its final newline. */
void selfping_date_text(int64_t seconds, char (&date)[SELFPING_DATE_TEXT_SIZE])
{
    const time_t when = static_cast<time_t>(seconds);
    const char *text = std::ctime(&when);
    if (text == nullptr) {
        safe_strncpy(date, SELFPING_UNKNOWN_DATE, sizeof date);
        return;
    }
    safe_strncpy(date, text, sizeof date);
    const size_t length = strnlen_s(date, sizeof date);
    if (length >= 1) date[length - 1] = '\0';
}

void selfping_show_statistics(const mpls_te_selfping_statistics_rec &stats)
{
    char date[SELFPING_DATE_TEXT_SIZE];
    selfping_date_text(stats.ClearedSince, date);

    std::printf("Self-Ping Statistics:\n");
    const auto elapsed = static_cast<uint32_t>(std::time(nullptr)) - static_cast<uint32_t>(stats.ClearedSince);
    std::printf("%*sCollected since: %s (%s ago)\n", 2, "", date, sprint_dhms(elapsed));
    for (const selfping_line &line : selfping_lines) selfping_show_line(line, stats);
}

/* Fetches, decodes and prints the statistics; failures are reported here and
 * leave the result 0. */
void selfping_show(void)
{
    uint32_t item_type = ORVO_ITEM_TYPE_BAG;
    void *raw = nullptr;
    uint32_t length = 0;
    uint32_t status = orvo_item_get(selfping_handle, SELFPING_ITEM_PATH, &item_type, &raw, &length, 0);
    if (status != 0) {
        std::fprintf(stderr, "Error, orvo get failed: %s\n", velk_strerror(status));
        return;
    }

    mpls_te_selfping_statistics_rec stats;
    status = bag_decode(raw, length, &stats, &mpls_te_selfping_statistics);
    std::free(raw);
    if (status != 0) {
        std::fprintf(stderr, "Error, bag decode failed: %s\n", velk_strerror(status));
        return;
    }

    selfping_show_statistics(stats);
    bag_free_indirections(&stats, &mpls_te_selfping_statistics);
}

/* The session is closed whenever it was opened; a refused close becomes the
 * result, and the session it could not release stays with the process. */
uint32_t selfping_close(uint32_t result)
{
    if (selfping_handle == nullptr) return result;
    const uint32_t status = orvo_unbind(selfping_handle);
    if (status != 0) {
        std::fprintf(stderr, "Error, orvo_unbind failed: 0x%x\n", status);
        return status;
    }
    selfping_handle = nullptr;
    return 0;
}

uint32_t selfping_run(int argc, char **argv)
{
    const uint32_t status = orvo_bind(&selfping_handle, SELFPING_ROOT_PATH, 0);
    if (status != 0) {
        std::fprintf(stderr, "Error, Unable to connect to Orvo: 0x%x (%s)\n", status, velk_strerror(status));
        return selfping_close(status);
    }

    /* A missing code reads as 0, like a code without digits. */
    uint32_t code = 0;
    if (argv != nullptr && argc >= 2 && argv[1] != nullptr)
        code = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 16));
    if (code != SELFPING_SHOW_STATISTICS) {
        std::fprintf(stderr, "Error, Unknown show command: %d\n", static_cast<int32_t>(code));
        return selfping_close(0);
    }

    selfping_show();
    return selfping_close(0);
}

} // namespace

int main(int argc, char **argv)
{
    return show_exit_status(selfping_run(argc, argv));
}
