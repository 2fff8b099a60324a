/*
 * bench_load.cpp - `orvoctl load` against its floor, side by side in one run.
 *
 * The floor is SQLite alone inserting the same rows, already encoded and in
 * memory, in document order, through one prepared statement in one
 * transaction, into a new database set up as the store's writer sets up a
 * store it writes through the WAL (same schema, WAL, synchronous=NORMAL)
 * and ended as the writer ends such a load (commit, then a truncating
 * checkpoint). It runs in a process of its
 * own, which reads the rows back from a file before its clock starts, so
 * that SQLite starts there as it does in the load: with a heap that no
 * earlier round has faulted in. The load is the whole orvoctl process:
 * reading the document file, parsing, encoding, writing. It is timed twice:
 * into a missing store, which its first transaction builds without a
 * journal and links at the commit (each page written once), and into an
 * existing empty store, where its rows go through the WAL and the
 * checkpoint as the reference's do.
 * Rounds alternate the three; the medians of wall and CPU time and their
 * ratios to the reference are printed, with the load's peak RSS, and the
 * ratio of the fastest rounds of the load into a missing store.
 *
 *   build/bench/bench_load [TUNNELS...]     (default: 1000 10000)
 *
 * A router of T tunnels has T sessions with 16 record-route objects each
 * and 9.4 T primary paths: at 10,000, about 274k items in a 114 MB document.
 */
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "docload.h"
#include "orvo_store.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 5;
constexpr int kRoutesPerSession = 16;

struct Row {
    std::string path;
    std::uint32_t type;
    std::vector<unsigned char> raw;
};

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpu_of(const rusage &usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "bench_load: %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void remove_store(const fs::path &store)
{
    for (const char *suffix : {"", "-wal", "-shm"})
        fs::remove(store.string() + suffix);
}

/* The reference: seconds to insert and commit the rows, and to checkpoint, and CPU seconds. */
std::tuple<double, double, double> insert_only(const std::vector<Row> &rows, const fs::path &file)
{
    remove_store(file);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const double start = now();
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
          db, "open");
    check(sqlite3_exec(db,
                       (std::string("PRAGMA journal_mode=WAL;") + orvo::kWriterSync + ";" + orvo::kBeginWrite + ";" +
                        orvo::kSchema)
                           .c_str(),
                       nullptr, nullptr, nullptr),
          db, "schema");
    sqlite3_stmt *insert = nullptr;
    check(sqlite3_prepare_v2(db, orvo::sql_text(orvo::Sql::put), -1, &insert, nullptr), db, "prepare");
    for (const Row &row : rows) {
        sqlite3_bind_text(insert, 1, row.path.data(), static_cast<int>(row.path.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 2, row.type);
        sqlite3_bind_blob64(insert, 3, row.raw.data(), row.raw.size(), SQLITE_STATIC);
        check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, orvo::kCommit, nullptr, nullptr, nullptr), db, "commit");
    const double committed = now();
    check(sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr), db, "checkpoint");
    sqlite3_close(db);
    const double end = now();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    return {committed - start, end - committed, cpu_of(after) - cpu_of(before)};
}

/* The rows as a file that a fresh reference process reads back: for each,
 * the path's length and bytes, the type, the data's length and bytes. */
void save_rows(const std::vector<Row> &rows, const fs::path &file)
{
    FILE *out = std::fopen(file.c_str(), "wb");
    if (!out)
        std::exit(1);
    for (const Row &row : rows) {
        const std::uint32_t header[3] = {static_cast<std::uint32_t>(row.path.size()), row.type,
                                         static_cast<std::uint32_t>(row.raw.size())};
        std::fwrite(header, sizeof header, 1, out);
        std::fwrite(row.path.data(), 1, row.path.size(), out);
        std::fwrite(row.raw.data(), 1, row.raw.size(), out);
    }
    // Written back to disk now, not while a round runs.
    if (std::fflush(out) != 0 || fsync(fileno(out)) != 0 || std::fclose(out) != 0)
        std::exit(1);
}

std::vector<Row> read_rows(const char *file)
{
    std::vector<Row> rows;
    FILE *in = std::fopen(file, "rb");
    if (!in)
        std::exit(1);
    std::uint32_t header[3];
    while (std::fread(header, sizeof header, 1, in) == 1) {
        Row row{std::string(header[0], '\0'), header[1], std::vector<unsigned char>(header[2])};
        if (std::fread(row.path.data(), 1, row.path.size(), in) != row.path.size() ||
            std::fread(row.raw.data(), 1, row.raw.size(), in) != row.raw.size())
            std::exit(1);
        rows.push_back(std::move(row));
    }
    std::fclose(in);
    return rows;
}

/*
 * The reference in a process of its own, as the load is: it reads the rows
 * back before its clock starts, and then SQLite starts, as in the load,
 * with a heap and a page cache that nothing has used before.
 */
std::tuple<double, double, double> in_fresh_process(const fs::path &rows, const fs::path &file)
{
    int result[2];
    if (pipe(result) != 0)
        std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(result[1], STDOUT_FILENO);
        close(result[0]);
        close(result[1]);
        execl("/proc/self/exe", "bench_load", "--reference", rows.c_str(), file.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(result[1]);
    double values[3] = {-1, -1, -1};
    const bool got = read(result[0], values, sizeof values) == static_cast<ssize_t>(sizeof values);
    close(result[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_load: the reference failed\n");
        std::exit(1);
    }
    return {values[0], values[1], values[2]};
}

struct Measure {
    double seconds = 0;
    double cpu_seconds = 0;
    long peak_kib = 0;
};

/*
 * orvoctl load runs as a child of a small process forked before the rows
 * are read: a child forked from this process would count this process's
 * memory in its own peak RSS.
 */
class Spawner {
public:
    Spawner()
    {
        int requests[2], replies[2];
        if (pipe(requests) != 0 || pipe(replies) != 0)
            std::exit(1);
        pid_ = fork();
        if (pid_ == 0) {
            close(requests[1]);
            close(replies[0]);
            serve(requests[0], replies[1]);
            _exit(0);
        }
        close(requests[0]);
        close(replies[1]);
        to_ = requests[1];
        from_ = replies[0];
    }
    ~Spawner()
    {
        close(to_);
        close(from_);
        waitpid(pid_, nullptr, 0);
    }

    Measure load(const fs::path &document, const fs::path &store)
    {
        const std::string request = document.string() + '\n' + store.string() + '\n';
        Measure m;
        if (write(to_, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
            read(from_, &m, sizeof m) != static_cast<ssize_t>(sizeof m) || m.seconds < 0) {
            std::fprintf(stderr, "bench_load: orvoctl load failed\n");
            std::exit(1);
        }
        return m;
    }

private:
    static void serve(int in, int out)
    {
        FILE *requests = fdopen(in, "r");
        char document[4096], store[4096];
        while (std::fgets(document, sizeof document, requests) && std::fgets(store, sizeof store, requests)) {
            document[std::strcspn(document, "\n")] = '\0';
            store[std::strcspn(store, "\n")] = '\0';
            Measure m;
            const double start = now();
            const pid_t pid = fork();
            if (pid == 0) {
                setenv("ORVO_STORE", store, 1);
                freopen("/dev/null", "w", stdout);
                execl(ORVOCTL, ORVOCTL, "load", document, static_cast<char *>(nullptr));
                _exit(127);
            }
            int status = 0;
            rusage usage{};
            wait4(pid, &status, 0, &usage);
            m.seconds = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? now() - start : -1;
            m.cpu_seconds = cpu_of(usage);
            m.peak_kib = usage.ru_maxrss;
            if (write(out, &m, sizeof m) != static_cast<ssize_t>(sizeof m))
                return;
        }
    }

    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void run(Spawner &spawner, int tunnels, const fs::path &dir)
{
    const fs::path document = dir / ("router" + std::to_string(tunnels) + ".json");
    const std::string make = std::string("python3 ") + MAKE_ROUTER + " " + std::to_string(tunnels) + " " +
                             std::to_string(tunnels * 94 / 10) + " " + std::to_string(tunnels) + " " +
                             std::to_string(kRoutesPerSession) + " > " + document.string();
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "bench_load: %s failed\n", make.c_str());
        std::exit(1);
    }
    sync(); // the document on disk before the rounds, not written back during one

    std::vector<Row> rows;
    docload::Sink sink;
    sink.item = [&rows](const docload::Item &item) { rows.push_back({item.path, item.type, item.raw}); };
    std::string error;
    if (!docload::read_documents({document.string()}, sink, nullptr, &error)) {
        std::fprintf(stderr, "bench_load: %s\n", error.c_str());
        std::exit(1);
    }

    save_rows(rows, dir / "rows.bin");
    const fs::path empty = dir / "empty.json";
    std::FILE *out = std::fopen(empty.c_str(), "w");
    if (!out || std::fputs(R"({"items": []})", out) < 0 || std::fclose(out) != 0)
        std::exit(1);
    std::vector<double> reference, reference_cpu, checkpoint, load, load_cpu, existing, existing_cpu;
    long peak_kib = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto [insert, truncate, cpu] = in_fresh_process(dir / "rows.bin", dir / "reference.db");
        reference.push_back(insert + truncate);
        reference_cpu.push_back(cpu);
        checkpoint.push_back(truncate);
        remove_store(dir / "store.db");
        const Measure m = spawner.load(document, dir / "store.db");
        load.push_back(m.seconds);
        load_cpu.push_back(m.cpu_seconds);
        peak_kib = std::max(peak_kib, m.peak_kib);
        remove_store(dir / "store.db");
        spawner.load(empty, dir / "store.db"); // the store, empty, before the clock
        const Measure into = spawner.load(document, dir / "store.db");
        existing.push_back(into.seconds);
        existing_cpu.push_back(into.cpu_seconds);
    }
    remove_store(dir / "reference.db");
    remove_store(dir / "store.db");
    fs::remove(dir / "rows.bin");
    fs::remove(empty);
    const double ref = median(reference), loaded = median(load);
    std::printf("%6d tunnels: %zu items, %.1f MB document\n", tunnels, rows.size(),
                static_cast<double>(fs::file_size(document)) / 1e6);
    std::printf("  insert-only reference  %7.3f s  (checkpoint %.3f s)  CPU %.3f s\n", ref, median(checkpoint),
                median(reference_cpu));
    std::printf("  orvoctl load           %7.3f s  ratio %.2fx          CPU %.3f s  ratio %.2fx   peak RSS %.1f MiB\n",
                loaded, loaded / ref, median(load_cpu), median(load_cpu) / median(reference_cpu),
                static_cast<double>(peak_kib) / 1024.0);
    std::printf("  into an existing store %7.3f s  ratio %.2fx          CPU %.3f s  ratio %.2fx\n", median(existing),
                median(existing) / ref, median(existing_cpu), median(existing_cpu) / median(reference_cpu));
    // The fastest round of each is what it costs when nothing else on the
    // machine interferes; their ratio moves far less between runs.
    const double fastest_ref = *std::min_element(reference.begin(), reference.end());
    const double fastest_load = *std::min_element(load.begin(), load.end());
    std::printf("  fastest rounds         %7.3f s against %.3f s: ratio %.2fx\n", fastest_load, fastest_ref,
                fastest_load / fastest_ref);
    std::fflush(stdout);
    fs::remove(document);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--reference") == 0) {
        const std::vector<Row> rows = read_rows(argv[2]);
        const auto times = insert_only(rows, argv[3]);
        const double values[3] = {std::get<0>(times), std::get<1>(times), std::get<2>(times)};
        return write(STDOUT_FILENO, values, sizeof values) == static_cast<ssize_t>(sizeof values) ? 0 : 1;
    }
    std::vector<int> scales;
    for (int i = 1; i < argc; ++i)
        scales.push_back(std::atoi(argv[i]));
    if (scales.empty())
        scales = {1000, 10000};
    Spawner spawner;
    char dir_template[] = "/tmp/bench_load.XXXXXX";
    if (!mkdtemp(dir_template)) {
        std::perror("bench_load: mkdtemp");
        return 1;
    }
    std::printf("orvoctl load against SQLite inserting the same encoded rows (medians of %d rounds)\n", kRounds);
    for (int tunnels : scales)
        run(spawner, tunnels, dir_template);
    fs::remove_all(dir_template);
    return 0;
}
