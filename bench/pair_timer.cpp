/*
 * pair_timer - times two commands as whole processes, in turn (A B A B ...),
 * and prints for each its median wall and CPU time and its peak memory, and
 * the median of the pair-by-pair ratios A/B. Taking the two in turn keeps a
 * ratio honest on a machine whose speed drifts while it runs. It also prints
 * the ratio of the two fastest runs: on a virtual machine whose host is busy
 * now and then, each command's fastest run is what it costs when nothing
 * else interferes, and that ratio moves far less from one run to the next.
 *
 *   pair_timer [-n RUNS] [-w WARMUP] [-l LABEL] COMMAND_A... --vs COMMAND_B...
 *
 * The commands run with standard input and output on /dev/null, without a
 * shell, both on one processor: the first that pair_timer may use (choose
 * it with taskset). Exit status 1 when a command cannot be run or fails.
 */
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct Run {
    double wall_ms;
    double cpu_ms;
    long peak_kib;
};

double now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double ms(const timeval &tv)
{
    return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3;
}

bool run_once(const std::vector<char *> &argv, Run *run)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    double start = now_ms();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "pair_timer: cannot run %s: %s\n", argv[0], std::strerror(rc));
        return false;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    run->wall_ms = now_ms() - start;
    run->cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    run->peak_kib = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "pair_timer: %s ended with status %d\n", argv[0], status);
        return false;
    }
    return true;
}

/* Both commands run on the same processor, the first that pair_timer may
 * use: the processors of a virtual machine need not be equally fast (here
 * one ran the same command 40% slower than the other), and a ratio of runs
 * that the scheduler put on different ones measures the processors. */
bool run_on_one_processor()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        std::fprintf(stderr, "pair_timer: cannot read the processors it may use: %s\n", std::strerror(errno));
        return false;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0)
            return true;
    }
    std::fprintf(stderr, "pair_timer: cannot keep to one processor: %s\n", std::strerror(errno));
    return false;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void usage()
{
    std::fprintf(stderr, "usage: pair_timer [-n RUNS] [-w WARMUP] [-l LABEL] COMMAND_A... --vs COMMAND_B...\n");
    std::exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 20;
    int warmup = 2;
    std::string label = "A/B";
    int arg = 1;
    for (; arg + 1 < argc && argv[arg][0] == '-' && std::strcmp(argv[arg], "--vs") != 0; arg += 2) {
        if (std::strcmp(argv[arg], "-n") == 0)
            runs = std::atoi(argv[arg + 1]);
        else if (std::strcmp(argv[arg], "-w") == 0)
            warmup = std::atoi(argv[arg + 1]);
        else if (std::strcmp(argv[arg], "-l") == 0)
            label = argv[arg + 1];
        else
            usage();
    }
    std::vector<char *> a, b;
    bool second = false;
    for (; arg < argc; ++arg) {
        if (std::strcmp(argv[arg], "--vs") == 0 && !second)
            second = true;
        else
            (second ? b : a).push_back(argv[arg]);
    }
    if (a.empty() || b.empty() || runs < 1 || warmup < 0)
        usage();
    if (!run_on_one_processor())
        return 1;
    a.push_back(nullptr);
    b.push_back(nullptr);

    std::vector<Run> ra, rb;
    for (int i = 0; i < warmup + runs; ++i) {
        Run x{}, y{};
        if (!run_once(a, &x) || !run_once(b, &y))
            return 1;
        if (i >= warmup) {
            ra.push_back(x);
            rb.push_back(y);
        }
    }
    std::vector<double> aw, ac, bw, bc, rw, rc;
    long apeak = 0, bpeak = 0;
    for (std::size_t i = 0; i < ra.size(); ++i) {
        aw.push_back(ra[i].wall_ms);
        ac.push_back(ra[i].cpu_ms);
        bw.push_back(rb[i].wall_ms);
        bc.push_back(rb[i].cpu_ms);
        rw.push_back(ra[i].wall_ms / rb[i].wall_ms);
        if (rb[i].cpu_ms > 0)
            rc.push_back(ra[i].cpu_ms / rb[i].cpu_ms);
        apeak = std::max(apeak, ra[i].peak_kib);
        bpeak = std::max(bpeak, rb[i].peak_kib);
    }
    std::printf("  A  %-60.60s wall %9.3f ms  cpu %9.3f ms  peak %7ld KiB\n", a[0], median(aw), median(ac), apeak);
    std::printf("  B  %-60.60s wall %9.3f ms  cpu %9.3f ms  peak %7ld KiB\n", b[0], median(bw), median(bc), bpeak);
    std::printf("%s: %.2fx wall, %s cpu (medians of %d pairs)\n", label.c_str(), median(rw),
                rc.empty() ? "n/a" : (std::to_string(median(rc)).substr(0, 4) + "x").c_str(), runs);
    const double fastest_a = *std::min_element(aw.begin(), aw.end());
    const double fastest_b = *std::min_element(bw.begin(), bw.end());
    std::printf("%s: %.2fx wall between the fastest runs (%.3f ms against %.3f ms)\n", label.c_str(),
                fastest_a / fastest_b, fastest_a, fastest_b);
    return 0;
}
