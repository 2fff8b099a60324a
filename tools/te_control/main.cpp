/*
 * main.cpp - te_control, the stand-in for the router's TE control process.
 *
 * It claims its pid file, loads the documents it is given into the store in
 * one transaction, registers (writes its pid) once the state is there, and
 * with --tick keeps the counters growing until SIGTERM, SIGINT or SIGHUP.
 * The stop signals are blocked from the start and taken with sigtimedwait,
 * so a stop during the load waits for the load and nothing runs in a
 * signal handler.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "docload.h"
#include "live_state.h"
#include "orvo.h"
#include "registry.h"
#include "status_text.h"

namespace {

constexpr const char *kProcessName = "te_control";

int fail(const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", kProcessName, message.c_str());
    return 1;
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
            std::fprintf(stderr, "%s: tick not written to %s: %s; further failures are not reported until a tick "
                                 "is written again\n",
                         kProcessName, orvo_store_file(), status_text(status).c_str());
        if (status == 0 && failures_ != 0) {
            std::fprintf(stderr, "%s: ticks written to %s again, after %llu failed\n", kProcessName,
                         orvo_store_file(), static_cast<unsigned long long>(failures_));
            failures_ = 0;
        }
    }

private:
    std::uint64_t failures_ = 0;
};

/* Waits for a stop signal, ticking on schedule; returns the signal. */
int serve(const sigset_t &stop, te_control::LiveState &live, double tick_seconds)
{
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(tick_seconds));
    auto next = clock::now() + period;
    TickReport report;
    for (;;) {
        int signo;
        if (tick_seconds > 0) {
            const timespec timeout = to_timespec(next - clock::now());
            signo = sigtimedwait(&stop, nullptr, &timeout);
        } else {
            signo = sigwaitinfo(&stop, nullptr);
        }
        if (signo > 0)
            return signo;
        if (errno != EAGAIN)
            continue;
        report.after_tick(live.tick());
        next += period;
        if (next < clock::now())
            next = clock::now() + period;
    }
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"Stands in for the router's TE control process: registers in the process registry "
                 "(MPLS_RUN_DIR/te_control.pid), loads orvoctl documents into the store (ORVO_STORE) "
                 "and keeps the state alive until SIGTERM or SIGINT."};
    std::vector<std::string> documents;
    double tick_seconds = 0;
    app.add_option("documents", documents, "orvoctl documents, loaded in one transaction (\"-\": standard input)")
        ->type_name("FILE");
    const CLI::Option *tick =
        app.add_option("--tick", tick_seconds,
                       "every SECONDS, grow tunnel traffic, RSVP message and self-ping counters in one transaction")
            ->type_name("SECONDS");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e);
    }
    if (tick->count() && !(std::isfinite(tick_seconds) && tick_seconds > 0))
        return fail("--tick: expected a positive number of seconds, got " + tick->as<std::string>());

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
    if (!registration.publish(&error))
        return fail(error);

    std::printf("%s: pid %d registered in %s; %zu items from %zu documents in %s", kProcessName,
                static_cast<int>(getpid()), registration.file().c_str(), static_cast<std::size_t>(totals.items), documents.size(),
                orvo_store_file());
    if (tick_seconds > 0)
        std::printf("; %zu live items tick every %g s", live.size(), tick_seconds);
    std::printf("\n");
    std::fflush(stdout);

    const int signo = serve(stop, live, tick_seconds);
    std::printf("%s: stopped by SIG%s, unregistered\n", kProcessName, sigabbrev_np(signo));
    return 0;
}
