/*
 * main.cpp - te_control, the stand-in for the router's TE control process.
 *
 * It claims its pid file, loads the documents it is given into the store in
 * one transaction, registers (writes its pid) once the state is there,
 * holds the store open while it serves, and with --tick keeps the counters
 * growing until SIGTERM, SIGINT or SIGHUP. The stop signals are blocked
 * from the start and taken with sigtimedwait, so a stop during the load
 * waits for the load and nothing runs in a signal handler.
 *
 * Exit status: 0 stopped by a signal, 1 failed, 2 the command line is wrong.
 * Every message goes to standard error and starts with "te_control: ".
 */
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "docload.h"
#include "live_state.h"
#include "orvo.h"
#include "registry.h"
#include "status_text.h"
#include "tool_cli.h"

namespace {

constexpr const char *kProcessName = "te_control";

/* The bounds of --tick, in seconds: a millisecond to a day. */
constexpr double kShortestTick = 0.001;
constexpr double kLongestTick = 86400;

int fail(const std::string &message)
{
    return tool_cli::fail(kProcessName, message);
}

timespec to_timespec(std::chrono::nanoseconds span)
{
    if (span.count() < 0)
        span = std::chrono::nanoseconds(0);
    timespec ts;
    ts.tv_sec = static_cast<time_t>(span.count() / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(span.count() % 1'000'000'000);
    return ts;
}

/* Reports a streak of failing ticks once, at its first failure, and its
 * end once, at the next tick that is written: a stuck store must not flood
 * the log at the tick rate. */
class TickReport {
public:
    void after_tick(std::uint32_t status)
    {
        if (status != 0 && failures_++ == 0)
            std::fprintf(stderr,
                         "%s: tick not written to %s: %s; further failures are not reported until a tick "
                         "is written again\n",
                         kProcessName, orvo_store_file(), status_text(status).c_str());
        if (status == 0 && failures_ != 0) {
            std::fprintf(stderr, "%s: ticks written to %s again, after %llu failed\n", kProcessName, orvo_store_file(),
                         static_cast<unsigned long long>(failures_));
            failures_ = 0;
        }
    }

private:
    std::uint64_t failures_ = 0;
};

using Clock = std::chrono::steady_clock;

/* Counts the ticks written against the ticks asked (one a period since the
 * start), and says when they fall behind: once a minute at most, at the end
 * of a minute in which a tick's time passed before its turn came, with the
 * rate that minute reached. */
class TickPace {
public:
    TickPace(double tick_seconds, Clock::time_point start)
        : tick_seconds_(tick_seconds), start_(start), window_start_(start)
    {
    }

    /* After a tick (status 0: written), at now; late: the next tick's
     * time had passed already. */
    void after_tick(std::uint32_t status, Clock::time_point now, bool late)
    {
        if (status == 0) {
            ++written_;
            ++window_written_;
        }
        late_ = late_ || late;
        const double window = std::chrono::duration<double>(now - window_start_).count();
        if (window < kReportSeconds)
            return;
        if (late_)
            std::fprintf(stderr,
                         "%s: ticks fall behind: %llu written to %s in the last %.0f s, %.2f a second of the "
                         "%.2f asked\n",
                         kProcessName, static_cast<unsigned long long>(window_written_), orvo_store_file(), window,
                         static_cast<double>(window_written_) / window, 1 / tick_seconds_);
        window_start_ = now;
        window_written_ = 0;
        late_ = false;
    }

    std::uint64_t written() const { return written_; }
    std::uint64_t asked(Clock::time_point now) const
    {
        return static_cast<std::uint64_t>(std::chrono::duration<double>(now - start_).count() / tick_seconds_);
    }

private:
    static constexpr double kReportSeconds = 60;

    double tick_seconds_;
    Clock::time_point start_;
    Clock::time_point window_start_;
    std::uint64_t written_ = 0;
    std::uint64_t window_written_ = 0;
    bool late_ = false;
};

/* Waits for a stop signal, ticking on schedule; returns the signal, with
 * the ticks written and asked in *written and *asked. */
int serve(const sigset_t &stop, te_control::LiveState &live, double tick_seconds, std::uint64_t *written,
          std::uint64_t *asked)
{
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(tick_seconds));
    const auto start = Clock::now();
    auto next = start + period;
    TickReport report;
    TickPace pace(tick_seconds > 0 ? tick_seconds : kLongestTick, start);
    for (;;) {
        int signo;
        if (tick_seconds > 0) {
            const timespec timeout = to_timespec(next - Clock::now());
            signo = sigtimedwait(&stop, nullptr, &timeout);
        } else {
            signo = sigwaitinfo(&stop, nullptr);
        }
        if (signo > 0) {
            *written = pace.written();
            *asked = pace.asked(Clock::now());
            return signo;
        }
        if (errno != EAGAIN)
            continue;
        const std::uint32_t status = live.tick();
        report.after_tick(status);
        next += period;
        const auto now = Clock::now();
        const bool late = next < now;
        if (late)
            next = now + period;
        pace.after_tick(status, now, late);
    }
}

/* A number of seconds within the bounds of --tick, or nothing. */
std::optional<double> parse_tick(const std::string &text)
{
    errno = 0;
    char *end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(seconds) || seconds < kShortestTick ||
        seconds > kLongestTick)
        return std::nullopt;
    return seconds;
}

constexpr tool_cli::Option kOptions[] = {
    {"--tick", 0, "SECONDS",
     "every SECONDS (0.001 to 86400), grow tunnel traffic, RSVP message\nand self-ping counters in one transaction"},
};

constexpr tool_cli::Tool kTool{
    kProcessName,
    "[--store FILE] [--tick SECONDS] [FILE...]",
    "Stands in for the router's TE control process: loads orvoctl documents into the\n"
    "store in one transaction, registers in the process registry\n"
    "(MPLS_RUN_DIR/te_control.pid) and keeps the state alive until SIGTERM or SIGINT.",
    "Arguments:\n"
    "  FILE               orvoctl documents, loaded in one transaction (\"-\": standard input)\n",
    kOptions,
    "0 stopped by SIGTERM, SIGINT or SIGHUP; 1 failed; 2 the command line is wrong."};

} // namespace

int main(int argc, char **argv)
{
    tool_cli::Line line;
    if (const std::optional<int> status = tool_cli::parse(kTool, argc, argv, line))
        return *status;
    const std::vector<std::string> &documents = line.arguments;
    double tick_seconds = 0;
    if (const std::optional<std::string> tick = line.value("--tick")) {
        const std::optional<double> seconds = parse_tick(*tick);
        if (!seconds)
            return tool_cli::usage(kTool,
                                   "--tick: expected a number of seconds from 0.001 to 86400, got \"" + *tick + "\"");
        tick_seconds = *seconds;
    }

    // A blocked signal is waited for even when the parent left it ignored,
    // as a shell does SIGINT for a background job. Only SIGHUP keeps an
    // inherited ignore: under nohup a hangup is no stop.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    struct sigaction hangup;
    if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
        sigaddset(&stop, SIGHUP);
    sigprocmask(SIG_BLOCK, &stop, nullptr);

    std::string error;
    te_control::Registration registration = te_control::Registration::claim(kProcessName, &error);
    if (!registration)
        return fail(error);

    // The documents stream into one transaction; only the items that grow are kept.
    std::vector<docload::Item> growing;
    docload::Sink sink;
    sink.item = [&growing](const docload::Item &item) {
        if (te_control::LiveState::grows(item))
            growing.push_back(item);
    };
    docload::Totals totals;
    if (!docload::load_documents(documents, sink, &totals, &error))
        return fail(error);
    te_control::LiveState live(growing, tick_seconds);
    growing = {};
    // What the load freed goes back to the system: only the live state
    // stays while serving.
    malloc_trim(0);
    // Held open while serving, so that no show request pays for rebuilding
    // the store's shared WAL index.
    if (const std::uint32_t status = orvo_store_hold())
        return fail(std::string("cannot keep ") + orvo_store_file() + " open: " + status_text(status));
    if (!registration.publish(&error))
        return fail(error);

    std::printf("%s: pid %d registered in %s; %zu items from %zu documents in %s", kProcessName,
                static_cast<int>(getpid()), registration.file().c_str(), static_cast<std::size_t>(totals.items),
                documents.size(), orvo_store_file());
    if (tick_seconds > 0)
        std::printf("; %zu live items tick every %g s", live.size(), tick_seconds);
    std::printf("\n");
    std::fflush(stdout);

    std::uint64_t written = 0;
    std::uint64_t asked = 0;
    const int signo = serve(stop, live, tick_seconds, &written, &asked);
    std::printf("%s: stopped by SIG%s, unregistered", kProcessName, sigabbrev_np(signo));
    if (tick_seconds > 0)
        std::printf("; %llu ticks written of %llu asked", static_cast<unsigned long long>(written),
                    static_cast<unsigned long long>(asked));
    std::printf("\n");
    return 0;
}
