/*
 * test_te_control.cpp - te_control as the show programs and an engineer
 * meet it: the real program on a real store and run folder. It registers
 * and unregisters, refuses to run twice, publishes each tick whole, and
 * leaves the store as it was when a document is bad or the store unusable.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "bag.h"
#include "mpls_util.h"
#include "orvo.h"
#include "rsvp_bags.h"
#include "selfping_bag.h"
#include "te_bags.h"
#include "test_child.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Both roots begin and end with "/", so a relative path is appended to them as it stands. In full,
// a tunnel's state item is kTeRoot + kTunnels + name + kTunnelState.
const std::string kTeRoot = "/oper/overlays/gl/ocni_mpls_te/openconfig-network-instance/";
const std::string kRsvpRoot = "/oper/overlays/gl/ocni_mpls_rsvp/openconfig-network-instance/";
const std::string kMpls = "network-instances/network-instance__list_S/default/mpls/";
const std::string kTunnels = kMpls + "lsps/constrained-path/tunnels/tunnel__list_S/";
const std::string kRsvp = kMpls + "signaling-protocols/rsvp-te/";

// Starts with "/" because it follows a tunnel's name, while the list paths above end with one.
const std::string kTunnelState = "/state__bag_overlay_ocni_mpls_te_tunnel_state";
const std::string kRsvpGlobal = kRsvp + "global__bag_overlay_ocni_mpls_rsvp_global";
const std::string kRsvpInterfaces =
    kRsvp + "interface-attributes/interface__list_S__bag_overlay_ocni_mpls_rsvp_interface/";
/* A key that holds "/": the document gives its path as elements, and each tick must write it so. */
const std::string kInterfaceName = "Ethernet0/0/0/1";
// Here the name's slashes run into the path like separators. Reading the item by this plain string
// shows that the array form from interface_elements() led to the same place in the store.
const std::string kRsvpInterface = kRsvpInterfaces + kInterfaceName;

/* The RSVP interface's absolute path as a document's array of elements. */
std::string interface_elements()
{
    // The empty first element stands for the leading "/", so the scan below starts at index 1.
    // With "/a/b/" it takes "a" up to index 2 and "b" up to index 4, then finds no further slash.
    // The list path has to end with "/" or its last element would be dropped.
    std::string out = "[\"\"";
    const std::string list = kRsvpRoot + kRsvpInterfaces;
    for (std::size_t from = 1, slash; (slash = list.find('/', from)) != std::string::npos; from = slash + 1)
        out += ", \"" + list.substr(from, slash - from) + "\"";
    // The name goes in as one element, slashes included. Split at its slashes it would no longer
    // be told apart from four levels of path.
    return out + ", \"" + kInterfaceName + "\"]";
}
const std::string kSelfPing = "/oper/mpls_te/gl/self_ping_stats";

/* Two tunnels with the same bandwidth, an RSVP interface (whose name holds
 * "/") with the global counters, and the self-ping counts: what one tick
 * moves together. */
std::string live_document()
{
    // Each tunnel entry ends with a comma, which stays valid JSON only because the RSVP items
    // always follow it in the array.
    std::string items;
    // The byte counters start far apart on purpose: 1000 and 5000000. Tunnels with equal bandwidth
    // can then be compared only by how much they moved, not by their totals.
    for (const auto &[name, bytes] : {std::pair{"T1", 1000}, std::pair{"T2", 5000000}}) {
        const std::string base = kTunnels + name;
        items += R"({"path": ")" + base + R"(/state__bag_overlay_ocni_mpls_te_tunnel_state",
                     "value": {"Name": ")" +
                 name + R"(", "OperStatus": "UP",
                               "Counters": {"Bytes": )" +
                 std::to_string(bytes) + R"(, "Packets": 7}}},
                    {"path": ")" +
                 base + R"(/bandwidth__bag_overlay_ocni_mpls_te_bandwidth",
                     "value": {"State": {"SignaledBandwidth": 400000}}},)";
    }
    // The root applies to the tunnels' relative paths. The RSVP and self-ping paths are absolute
    // and lie outside that root, so one document covers three places in the store.
    return R"({"root": ")" + kTeRoot + R"(", "items": [)" + items + R"(
        {"path": ")" +
           kRsvpRoot + kRsvpGlobal + R"(",
         "value": {"State": {"Counters": {"InPathMessages": 100, "OutHelloMessages": 10}}}},
        {"path": )" +
           interface_elements() + R"(,
         "value": {"State": {"InterfaceId": "Ethernet0/0/0/1", "Counters": {"InPathMessages": 40, "OutHelloMessages": 3}}}},
        {"path": ")" +
           kSelfPing + R"(", "bag": "mpls_te_selfping_statistics",
         "value": {"OperationsCount": 5, "ProbeSentCount": 9}}]})";
}

using test_files::read_file;

using test_child::Child;

// One entry of the store as store_rows() returns it. The defaulted comparison covers path, type
// and bytes, so comparing two vectors of rows also notices a changed value, an added row or a
// different order.
struct StoredRow {
    std::string path;
    uint32_t type;
    std::string data;
    bool operator==(const StoredRow &) const = default;
};

// Gives each test its own store and run folder below a fresh temporary folder. Both are passed
// through the environment, so the library calls made in the test process and the te_control it
// starts work on the same files.
class TeControlTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp() writes the final name over the X characters, so it needs a modifiable buffer,
        // not a temporary string.
        std::string tmpl = (fs::temp_directory_path() / "te_control-XXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        setenv("ORVO_STORE", (dir_ / "orvo.db").c_str(), 1);
        setenv("MPLS_RUN_DIR", run_dir().c_str(), 1);
        // The run folder must be there before te_control starts: it refuses to run without one and
        // does not create it, as the "no run folder" case below checks.
        fs::create_directory(run_dir());
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path run_dir() const { return dir_ / "run"; }
    fs::path pid_file() const { return run_dir() / "te_control.pid"; }

    /* Whether an instance holds the registry lock. */
    bool registry_locked() const
    {
        // Opened without O_CREAT, so asking never makes a lock file. No file counts as no
        // instance.
        const int fd = open((run_dir() / "te_control.lock").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        // A shared lock cannot be had while another process holds an exclusive one, and LOCK_NB
        // makes that an immediate failure, not a wait. If the lock is granted, close() gives it up
        // again.
        const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
        close(fd);
        return held;
    }

    // Writes a file into the test's folder and returns its path. The stream is a temporary, closed
    // at the end of its statement, so the text is complete before te_control can open it. A name
    // used again replaces the earlier text.
    fs::path document(const std::string &name, const std::string &text)
    {
        const fs::path file = dir_ / name;
        std::ofstream(file) << text;
        return file;
    }

    // Starts te_control without waiting for it. The tag names the two output files, so instances
    // alive at the same time need different tags to keep their messages apart.
    std::unique_ptr<Child> start(std::vector<std::string> args, const std::string &tag = "te")
    {
        args.insert(args.begin(), TE_CONTROL);
        return std::make_unique<Child>(args, dir_ / (tag + ".out"), dir_ / (tag + ".err"));
    }

    /* Runs te_control to its end; its exit status and standard error. */
    std::pair<int, std::string> run(const std::vector<std::string> &args)
    {
        // Only for invocations that end by themselves, as wait() has no time limit here. The error
        // file is read after the end, when nothing more can be added to it.
        auto child = start(args, "run");
        const int status = child->wait();
        return {status, read_file(dir_ / "run.err")};
    }

    /* Waits until the child's pid is in the registry; false if it ended first. */
    bool registered(Child &child)
    {
        // The whole file is compared, newline included, so neither another process's pid nor a
        // number written only in part passes for registration.
        const std::string expected = std::to_string(child.pid()) + "\n";
        // 2000 rounds of 5 ms make a limit of about ten seconds, after which the result is false
        // as well.
        for (int i = 0; i < 2000; ++i) {
            int status;
            // Checked in each round so that a te_control that refuses to start fails the test at
            // once and does not use up the time limit.
            if (child.exited(&status))
                return false;
            if (read_file(pid_file()) == expected)
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Lists the whole store in the order of the scan, for comparing it before and after a run. A
    // store that nothing was written to gives an empty vector.
    std::vector<StoredRow> store_rows()
    {
        std::vector<StoredRow> rows;
        // The callbacks are plain function pointers, so the lambdas capture nothing and reach the
        // vector through ctx.
        orvo_scan(
            "/",
            [](void *ctx, const char *path, const uint32_t *, uint32_t, uint32_t type, const void *data,
               uint32_t length) -> uint32_t {
                // The bytes are copied with their length because an item may hold zero bytes, at
                // which a C string would end.
                static_cast<std::vector<StoredRow> *>(ctx)->push_back(
                    {path, type, std::string(static_cast<const char *>(data), length)});
                return 0;
            },
            [](void *ctx, const char *path, const uint32_t *, uint32_t) -> uint32_t {
                // A list has no data of its own. Type 0 and the marker text still give it a row,
                // so a list added by mistake shows up in a comparison.
                static_cast<std::vector<StoredRow> *>(ctx)->push_back({path, 0, "(list)"});
                return 0;
            },
            &rows);
        return rows;
    }

    // The test's temporary folder, holding the store, the run folder, the documents and the
    // children's output. TearDown() removes all of it.
    fs::path dir_;
};

// Runs the full life of an instance once for each signal: start, registration, a look into the
// store, stop, and removal of the pid file with exit status 0.
TEST_F(TeControlTest, RegistersAndUnregistersOnEachStopSignal)
{
    const fs::path doc = document("live.json", live_document());
    // A shell starts a background job with SIGINT ignored; it must stop it all the same.
    for (const auto &[signo, ignored_by_parent] :
         {std::pair{SIGTERM, false}, std::pair{SIGINT, false}, std::pair{SIGHUP, false}, std::pair{SIGINT, true},
          std::pair{SIGTERM, true}}) {
        SCOPED_TRACE(std::string(sigabbrev_np(signo)) + (ignored_by_parent ? ", ignored by the parent" : ""));
        // An ignored signal stays ignored across exec, whereas a handler would be reset. Setting
        // SIG_IGN just around the start therefore hands it to the child, and the default is
        // restored right after so that the test process is not left ignoring it.
        if (ignored_by_parent)
            std::signal(signo, SIG_IGN);
        auto te = start({doc.string()});
        if (ignored_by_parent)
            std::signal(signo, SIG_DFL);
        ASSERT_TRUE(registered(*te)) << read_file(dir_ / "te.err");
        EXPECT_NE(mpls_lib_is_process_running("te_control"), 0);
        // Registered means ready: the documents are already in the store.
        uint32_t type = ORVO_ITEM_TYPE_BAG;
        void *data = nullptr;
        uint32_t length = 0;
        orvo_handle *handle = nullptr;
        ASSERT_EQ(_orvo_bind(&handle, "", 0), 0u);
        EXPECT_EQ(orvo_item_get(handle, kSelfPing.c_str(), &type, &data, &length, 0), 0u);
        // orvo_item_get() hands over an allocated buffer that the caller frees. Its content does
        // not matter here, only that the item is found.
        std::free(data);
        _orvo_unbind(handle);

        EXPECT_EQ(te->stop(signo), 0);
        // No polling is needed: stop() has already returned the exit status, so te_control must
        // have removed the file before it ended.
        EXPECT_FALSE(fs::exists(pid_file()));
        EXPECT_EQ(mpls_lib_is_process_running("te_control"), 0);
        EXPECT_NE(read_file(dir_ / "te.out").find("unregistered"), std::string::npos);
    }

    // Under nohup a hangup is no stop.
    std::signal(SIGHUP, SIG_IGN);
    // Start with SIGHUP ignored, as nohup does. Unlike SIGINT and SIGTERM above, an inherited
    // SIG_IGN has to be respected for this signal.
    auto te = start({doc.string()});
    std::signal(SIGHUP, SIG_DFL);
    ASSERT_TRUE(registered(*te));
    // Sent with kill() and not stop(), since the process is expected to survive it. The pause
    // gives a wrongly handled signal time to end the process before exited() is asked.
    kill(te->pid(), SIGHUP);
    std::this_thread::sleep_for(100ms);
    int status;
    EXPECT_FALSE(te->exited(&status));
    EXPECT_EQ(te->stop(SIGTERM), 0);
}

// Starts a second te_control against four states of the registry. Three must turn it away with the
// store and the pid file untouched; only a pid file whose process is gone may be taken over.
TEST_F(TeControlTest, RefusesWhileAnotherInstanceRunsAndTakesOverAStaleFile)
{
    const fs::path first_doc = document("first.json", live_document());
    const fs::path second_doc =
        document("second.json", R"({"items": [{"path": "/second/item", "type": 3, "hex": "01"}]})");

    // A registrant that takes no lock: a process named te_control whose pid
    // was written by hand, as the front end's own starters do.
    const fs::path foreign_exe = dir_ / "te_control";
    // The copy runs under the file name te_control, so the process goes by that name although it
    // only sleeps.
    fs::copy_file("/bin/sleep", foreign_exe);
    // A pid file left by a process that is gone.
    Child gone({"/bin/true"}, "/dev/null", "/dev/null");
    // The pid is noted before wait(). Once the child has been waited for, the number no longer
    // belongs to it and can serve as a stale entry.
    const pid_t dead_pid = gone.pid();
    gone.wait();

    // An instance still loading: it waits for its document on a pipe.
    const fs::path pipe = dir_ / "pipe.json";
    // Opening a FIFO for reading blocks until somebody opens it for writing. That holds te_control
    // in its loading phase for as long as the test wants.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

    enum class Before { instance, loading, foreign, stale };
    for (const auto &[before, refused] : {std::tuple{Before::instance, true}, std::tuple{Before::loading, true},
                                          std::tuple{Before::foreign, true}, std::tuple{Before::stale, false}}) {
        // The trace shows the number of the state: 0 instance, 1 loading, 2 foreign, 3 stale.
        SCOPED_TRACE(static_cast<int>(before));
        std::unique_ptr<Child> holder;
        std::string holder_pid;
        if (before == Before::loading) {
            // An instance that is still loading has no pid in the registry, so registered() would
            // not return true here. The lock is the only sign that it has got far enough to keep
            // others out.
            holder = start({pipe.string()});
            for (int i = 0; i < 400 && !registry_locked(); ++i)
                std::this_thread::sleep_for(5ms);
        } else if (before == Before::instance) {
            holder = start({first_doc.string()});
            ASSERT_TRUE(registered(*holder));
        } else if (before == Before::foreign) {
            holder =
                std::make_unique<Child>(std::vector<std::string>{foreign_exe.string(), "60"}, "/dev/null", "/dev/null");
            // The pid is written by the test, as nothing else would register this process. The
            // loop then waits, for about two seconds at most, until the library's own check
            // recognises it.
            std::ofstream(pid_file()) << holder->pid() << "\n";
            for (int i = 0; i < 400 && !mpls_lib_is_process_running("te_control"); ++i)
                std::this_thread::sleep_for(5ms);
        } else {
            std::ofstream(pid_file()) << dead_pid << "\n";
        }
        // For the loading instance the expected text stays empty, because no pid file exists yet
        // and the refused second start must not have made one.
        if (holder && before != Before::loading)
            holder_pid = std::to_string(holder->pid()) + "\n";
        // The holder runs without --tick, so it does not move the counters and any difference
        // after the second start comes from that start. Its document has a path of its own,
        // /second/item, which would stand out.
        const std::vector<StoredRow> rows_before = store_rows();

        auto second = start({second_doc.string()}, "second");
        if (refused) {
            EXPECT_EQ(second->wait(), 1);
            EXPECT_NE(read_file(dir_ / "second.err").find("another te_control is already running"), std::string::npos)
                << read_file(dir_ / "second.err");
            EXPECT_EQ(store_rows(), rows_before);
            EXPECT_EQ(read_file(pid_file()), holder_pid);
            if (before == Before::loading) {
                // Opening the FIFO for writing releases the waiting reader, and closing it ends
                // the document. The first instance must then register normally, which shows that
                // the refused start took nothing away from it.
                std::ofstream(pipe) << live_document();
                EXPECT_TRUE(registered(*holder)) << read_file(dir_ / "te.err");
            }
            // Only a real te_control is asked for a proper stop with status 0. The sleeping
            // process is left to holder.reset().
            if (before == Before::instance || before == Before::loading) {
                EXPECT_EQ(holder->stop(SIGTERM), 0);
            }
        } else {
            ASSERT_TRUE(registered(*second)) << read_file(dir_ / "second.err");
            EXPECT_EQ(second->stop(SIGTERM), 0);
            EXPECT_FALSE(fs::exists(pid_file()));
        }
        holder.reset();
        // The foreign process leaves the pid file written for it behind. Without this the next
        // state would start from the wrong registry.
        fs::remove(pid_file());
    }
}

/* The counters that one tick moves, read from one snapshot. */
struct Reading {
    // Index 0 is T1 and index 1 is T2. The tests use only differences between two readings, since
    // the starting values come from the document.
    uint64_t bytes[2], packets[2];
    uint64_t global_in_path, global_out_hello, interface_in_path, interface_out_hello;
    uint32_t operations, probes_sent;
};

// Fetches one item and decodes it into *rec; false if it is missing or does not decode. After true
// the caller must release what the record points to with bag_free_indirections().
template <typename Rec>
bool read_item(orvo_handle *handle, const std::string &path, const bag_descriptor &bag, Rec *rec)
{
    uint32_t type = ORVO_ITEM_TYPE_BAG;
    void *data = nullptr;
    uint32_t length = 0;
    if (orvo_item_get(handle, path.c_str(), &type, &data, &length, 0) != 0)
        return false;
    *rec = Rec{};
    // The record is cleared before decoding. The raw buffer can be freed straight after, and
    // callers go on using the decoded record.
    const uint32_t status = bag_decode(data, length, rec, &bag);
    std::free(data);
    return status == 0;
}

// Fills *r through one handle, so that all items belong to the same state of the store. A handle
// for each item could let a tick fall between two reads and make the counters disagree. On false,
// *r may be filled only in part.
bool read_counters(Reading *r)
{
    orvo_handle *handle = nullptr;
    if (_orvo_bind(&handle, "", 0) != 0)
        return false;
    // Once a read has failed, ok keeps the later ones from running, and the single unbind at the
    // end is still reached.
    bool ok = true;
    for (int i = 0; i < 2; ++i) {
        overlay_ocni_mpls_te_tunnel_state_rec tunnel;
        const std::string path = kTeRoot + kTunnels + (i == 0 ? "T1" : "T2") + kTunnelState;
        ok = ok && read_item(handle, path, overlay_ocni_mpls_te_tunnel_state, &tunnel);
        if (ok) {
            // The counters are optional fields held by pointer. They are present because
            // live_document() sets them, and must be copied out before the record is released.
            r->bytes[i] = *tunnel.Counters.Bytes;
            r->packets[i] = *tunnel.Counters.Packets;
            bag_free_indirections(&tunnel, &overlay_ocni_mpls_te_tunnel_state);
        }
    }
    overlay_ocni_mpls_rsvp_global_rec global;
    // The inner assignment stores the result of the read in ok, so a failure here also skips the
    // items that follow.
    if (ok && (ok = read_item(handle, kRsvpRoot + kRsvpGlobal, overlay_ocni_mpls_rsvp_global, &global))) {
        r->global_in_path = *global.State.Counters.InPathMessages;
        r->global_out_hello = *global.State.Counters.OutHelloMessages;
        bag_free_indirections(&global, &overlay_ocni_mpls_rsvp_global);
    }
    overlay_ocni_mpls_rsvp_interface_rec iface;
    if (ok && (ok = read_item(handle, kRsvpRoot + kRsvpInterface, overlay_ocni_mpls_rsvp_interface, &iface))) {
        r->interface_in_path = *iface.State.Counters.InPathMessages;
        r->interface_out_hello = *iface.State.Counters.OutHelloMessages;
        bag_free_indirections(&iface, &overlay_ocni_mpls_rsvp_interface);
    }
    mpls_te_selfping_statistics_rec stats;
    if (ok && (ok = read_item(handle, kSelfPing, mpls_te_selfping_statistics, &stats))) {
        // These counts are plain values in the record, unlike the pointer fields above.
        r->operations = stats.OperationsCount;
        r->probes_sent = stats.ProbeSentCount;
        bag_free_indirections(&stats, &mpls_te_selfping_statistics);
    }
    _orvo_unbind(handle);
    return ok;
}

// Reads all counters over and over while te_control ticks every 5 ms. If a tick could be seen half
// written, some reading would show one item ahead of another.
TEST_F(TeControlTest, EachTickIsPublishedWhole)
{
    auto te = start({"--tick", "0.005", document("live.json", live_document()).string()});
    ASSERT_TRUE(registered(*te)) << read_file(dir_ / "te.err");

    // The starting point is read from the store, not taken from the document, because ticks may
    // already have been written since registration.
    Reading first{};
    ASSERT_TRUE(read_counters(&first));
    uint64_t ticks = 0, bytes_per_tick = 0, packets_per_tick = 0;
    int readings = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Both numbers must be reached: 40 ticks so that there is enough to compare, 200 readings so
    // that many fall close to a write. The deadline ends the loop on a stalled program, and the
    // check on ticks after it then fails.
    while ((ticks < 40 || readings < 200) && std::chrono::steady_clock::now() < deadline) {
        Reading now{};
        ASSERT_TRUE(read_counters(&now));
        ++readings;
        // The self-ping operations count the ticks; every other counter of
        // every item must show the same number of them.
        ticks = now.operations - first.operations;
        // After 10 ticks, for example, the probes have risen by 20, the interface's path messages
        // by 30 and its hellos by 10.
        ASSERT_EQ(now.probes_sent - first.probes_sent, 2 * ticks);
        ASSERT_EQ(now.interface_in_path - first.interface_in_path, 3 * ticks);
        ASSERT_EQ(now.interface_out_hello - first.interface_out_hello, ticks);
        // The document has a single RSVP interface, so the global counter must rise by exactly
        // what that interface adds.
        ASSERT_EQ(now.global_in_path - first.global_in_path, now.interface_in_path - first.interface_in_path);
        ASSERT_EQ(now.global_out_hello - first.global_out_hello, ticks);
        // Equal bandwidth, equal traffic: the two tunnels move in step.
        ASSERT_EQ(now.bytes[0] - first.bytes[0], now.bytes[1] - first.bytes[1]);
        ASSERT_EQ(now.packets[0] - first.packets[0], now.packets[1] - first.packets[1]);
        // The amount per tick is worked out once, from the first reading that has moved.
        // Multiplying it back in the checks below catches both a remainder lost in the division
        // and a rate that changes later.
        if (ticks > 0 && bytes_per_tick == 0) {
            bytes_per_tick = (now.bytes[0] - first.bytes[0]) / ticks;
            packets_per_tick = (now.packets[0] - first.packets[0]) / ticks;
            ASSERT_GT(bytes_per_tick, 0u);
            ASSERT_GT(packets_per_tick, 0u);
        }
        ASSERT_EQ(now.bytes[0] - first.bytes[0], bytes_per_tick * ticks);
        ASSERT_EQ(now.packets[0] - first.packets[0], packets_per_tick * ticks);
    }
    EXPECT_GE(ticks, 40u) << "te_control hardly ticked";
    EXPECT_EQ(te->stop(SIGTERM), 0);
    EXPECT_EQ(read_file(dir_ / "te.err"), "");
    // Its count of the ticks written holds every tick seen in the store,
    // and none beyond those its period asked for.
    const std::string out = read_file(dir_ / "te.out");
    unsigned long long written = 0, asked = 0;
    // If "unregistered" is missing, the inner find() returns npos, and a search starting there
    // returns npos too, so the one assertion covers both.
    const std::size_t at = out.find("; ", out.find("unregistered"));
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "; %llu ticks written of %llu asked", &written, &asked), 2) << out;
    // Not an equality: ticks can be written before the first reading and after the last one.
    EXPECT_GE(written, ticks);
    EXPECT_LE(written, asked);
}

/* When the shared WAL index last changed: a reader that finds the index
 * unheld rebuilds it, which rewrites the file. */
timespec index_changed(const fs::path &store)
{
    // The "-shm" file is the one SQLite keeps beside a store in WAL mode. If it does not exist,
    // the expectation fails and the time returned is zero.
    struct stat st {};
    EXPECT_EQ(stat((store.string() + "-shm").c_str(), &st), 0);
    return st.st_mtim;
}

bool same_time(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Uses the change time of the index file to tell whether te_control's open connection spares
// readers the rebuild, then checks that the same connection does not get in a writer's way.
TEST_F(TeControlTest, WhileServingItHoldsTheStoreWithoutHoldingUpWriters)
{
    auto te = start({document("live.json", live_document()).string()});
    ASSERT_TRUE(registered(*te)) << read_file(dir_ / "te.err");
    const fs::path store = orvo_store_file();
    // Binds and unbinds on every call, so each one is a complete reader that comes and goes.
    auto read_self_ping = [] {
        orvo_handle *handle = nullptr;
        EXPECT_EQ(_orvo_bind(&handle, "", 0), 0u);
        void *data = nullptr;
        uint32_t type = 0, length = 0;
        EXPECT_EQ(orvo_item_get(handle, kSelfPing.c_str(), &type, &data, &length, 0), 0u);
        std::free(data);
        _orvo_unbind(handle);
    };

    // Readers find the index built and leave it as it is.
    const timespec served = index_changed(store);
    std::this_thread::sleep_for(50ms); // past the file system's clock tick
    read_self_ping();
    read_self_ping();
    EXPECT_TRUE(same_time(index_changed(store), served));

    // A writer commits beside the held connection and still empties the WAL.
    orvo_txn *txn = nullptr;
    ASSERT_EQ(orvo_txn_begin_existing(&txn), 0u);
    ASSERT_EQ(orvo_txn_put(txn, "/extra/item", ORVO_ITEM_TYPE_BAG, "x", 1), 0u);
    ASSERT_EQ(orvo_txn_commit(txn), 0u);
    // The log can be cut to zero length only if no connection is still reading from it. An idle
    // te_control must therefore not keep a read transaction open.
    EXPECT_EQ(fs::file_size(store.string() + "-wal"), 0u);
    const std::vector<StoredRow> rows = store_rows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), StoredRow{"/extra/item", ORVO_ITEM_TYPE_BAG, "x"}), rows.end());

    // Without te_control, the first reader rebuilds it.
    EXPECT_EQ(te->stop(SIGTERM), 0);
    // Taken after the stop, so that the change seen below comes from the reader and not from
    // te_control closing the store.
    const timespec stopped = index_changed(store);
    std::this_thread::sleep_for(50ms);
    read_self_ping();
    EXPECT_FALSE(same_time(index_changed(store), stopped));
}

// Worked through: 400000 kbit/s is 400,000,000 bit/s; 60% of that for 0.05 s is 12,000,000 bits,
// or 1,500,000 bytes. Both tunnels have the same bandwidth and differ only in OperStatus.
TEST_F(TeControlTest, TrafficFollowsTheSignalledBandwidthOnlyWhileTheTunnelIsUp)
{
    // 400 Mbit/s at 60% load for 0.05 s: 1.5 MB a tick; a tunnel that is
    // down carries nothing.
    const std::string doc = R"({"root": ")" + kTeRoot + R"(", "items": [
        {"path": ")" + kTunnels +
                            R"(UP/state__bag_overlay_ocni_mpls_te_tunnel_state",
         "value": {"OperStatus": "UP", "Counters": {"Bytes": 0, "Packets": 0}}},
        {"path": ")" + kTunnels +
                            R"(UP/bandwidth__bag_overlay_ocni_mpls_te_bandwidth",
         "value": {"State": {"SignaledBandwidth": 400000}}},
        {"path": ")" + kTunnels +
                            R"(DOWN/state__bag_overlay_ocni_mpls_te_tunnel_state",
         "value": {"OperStatus": "DOWN", "Counters": {"Bytes": 0, "Packets": 0}}},
        {"path": ")" + kTunnels +
                            R"(DOWN/bandwidth__bag_overlay_ocni_mpls_te_bandwidth",
         "value": {"State": {"SignaledBandwidth": 400000}}}]})";
    auto te = start({"--tick", "0.05", document("tunnels.json", doc).string()});
    ASSERT_TRUE(registered(*te)) << read_file(dir_ / "te.err");

    auto bytes_of = [](const std::string &name) {
        orvo_handle *handle = nullptr;
        overlay_ocni_mpls_te_tunnel_state_rec tunnel;
        // Returned if the item cannot be read. It can pass for neither expected result: it is not
        // 0, and being odd it is no multiple of 1,500,000.
        uint64_t bytes = UINT64_MAX;
        if (_orvo_bind(&handle, "", 0) == 0 &&
            read_item(handle, kTeRoot + kTunnels + name + kTunnelState, overlay_ocni_mpls_te_tunnel_state, &tunnel)) {
            bytes = *tunnel.Counters.Bytes;
            bag_free_indirections(&tunnel, &overlay_ocni_mpls_te_tunnel_state);
        }
        _orvo_unbind(handle);
        return bytes;
    };
    uint64_t up = 0;
    // Waits for the first tick to show, for at least four seconds before giving up.
    for (int i = 0; i < 400 && up == 0; ++i) {
        std::this_thread::sleep_for(10ms);
        up = bytes_of("UP");
    }
    EXPECT_GT(up, 0u);
    // Several ticks may have been written before the read, so a multiple is expected and not
    // exactly one tick's bytes.
    EXPECT_EQ(up % 1'500'000, 0u) << up;
    // Read after UP has moved, so at least one tick has passed in which DOWN could have gained
    // bytes.
    EXPECT_EQ(bytes_of("DOWN"), 0u);
    EXPECT_EQ(te->stop(SIGTERM), 0);
}

TEST_F(TeControlTest, ABadDocumentOrStoreLeavesTheStoreAsItWas)
{
    // A good run fills the store first. Comparing against existing rows shows that a failed start
    // neither adds, changes nor removes anything, which an empty store could not show.
    const fs::path good = document("good.json", live_document());
    {
        auto te = start({good.string()});
        ASSERT_TRUE(registered(*te));
        ASSERT_EQ(te->stop(SIGTERM), 0);
    }
    const std::vector<StoredRow> before = store_rows();
    ASSERT_FALSE(before.empty());

    // A good document first: its items must not be written either.
    const fs::path extra = document("extra.json", R"({"items": [{"path": "/extra/item", "type": 3, "hex": "00"}],
                                                     "lists": ["/extra/list/"]})");
    const std::string tunnel = kTeRoot + kTunnels + "X/state__bag_overlay_ocni_mpls_te_tunnel_state";
    struct Case {
        const char *name;
        std::string text;    /* the bad document; empty: no such file */
        const char *message; /* part of the message on standard error */
    } cases[] = {
        {"not JSON", "{\"items\": [", "not a JSON document"},
        {"unknown member", R"({"items": [{"path": ")" + tunnel + R"(", "value": {"Colour": "red"}}]})", "Colour"},
        {"number out of range", R"({"items": [{"path": ")" + tunnel + R"(", "value": {"SetupPriority": 256}}]})",
         "SetupPriority"},
        {"unknown bag", R"({"items": [{"path": "/a/b__bag_no_such_bag", "value": {}}]})", "no_such_bag"},
        {"relative path without root", R"({"items": [{"path": "a/b", "type": 1, "hex": ""}]})", "items[0]"},
        {"bad hex", R"({"items": [{"path": "/a/b", "type": 1, "hex": "0g"}]})", "hex"},
        {"missing file", "", "cannot read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // For the empty text no file is made, and absent.json is a name that nothing else in this
        // test creates.
        const fs::path bad = c.text.empty() ? dir_ / "absent.json" : document("bad.json", c.text);
        const auto [status, err] = run({"--tick", "0.01", extra.string(), bad.string()});
        EXPECT_EQ(status, 1);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // With two documents on the command line, the message has to say which one was at fault.
        EXPECT_NE(err.find(bad.filename().string()), std::string::npos) << err;
        EXPECT_EQ(store_rows(), before);
        EXPECT_FALSE(fs::exists(pid_file()));
    }

    // A store that cannot be opened: its folder is a file.
    const fs::path blocker = dir_ / "not-a-folder";
    // A regular file cannot serve as a folder, so no path below it can be opened, whatever rights
    // the test runs with.
    std::ofstream(blocker) << "x";
    setenv("ORVO_STORE", (blocker / "orvo.db").c_str(), 1);
    const auto [status, err] = run({good.string()});
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("cannot open the store " + (blocker / "orvo.db").string()), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(pid_file()));
}

/* Hostile documents end te_control with a message, not a crash: no pid file is left behind. */
TEST_F(TeControlTest, AHostileDocumentIsRefusedAndLeavesNoPidFile)
{
    // The brackets are balanced, so this is well-formed JSON and only the depth limit can refuse
    // it. At 200000 levels, a parser that recursed without a limit could run out of stack.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    struct Case {
        const char *name;
        std::string text;
        const char *message;
    } cases[] = {
        {"deep", R"({"items": [{"value": )" + deep + "}]}", "items[0]: nested deeper than 256 levels"},
        {"NUL in a path", R"({"items": [{"path": "/a/b\u0000c", "type": 1, "hex": ""}]})",
         "path: holds the control character U+0000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, err] = run({document("hostile.json", c.text).string()});
        EXPECT_EQ(status, 1);
        // Only the start of the message is printed on a failure, since it might quote a very long
        // document.
        EXPECT_NE(err.find(c.message), std::string::npos) << err.substr(0, 300);
        EXPECT_FALSE(fs::exists(pid_file()));
        // Nothing was stored earlier in this test, so any row at all would come from the refused
        // document.
        EXPECT_TRUE(store_rows().empty());
    }
}

// Each case puts something unsuitable where te_control keeps its pid or lock file. It must end
// with status 1 and leave alone whatever a link points to.
TEST_F(TeControlTest, ARunFolderThatOthersCanWriteIsNeverWrittenThrough)
{
    const fs::path doc = document("live.json", live_document());
    const fs::path precious = dir_ / "precious";
    const fs::path lock = run_dir() / "te_control.lock";
    // The setup functions capture the local paths by reference and are called only within this
    // test, while those paths exist.
    struct Case {
        const char *name;
        std::function<void()> setup;
        const char *message; /* part of the message on standard error */
    } cases[] = {
        {"the pid file a link to another file", [&] { fs::create_symlink(precious, pid_file()); },
         "not a regular file"},
        {"the pid file a dangling link", [&] { fs::create_symlink(dir_ / "planted", pid_file()); },
         "not a regular file"},
        {"the pid file a FIFO", [&] { ASSERT_EQ(mkfifo(pid_file().c_str(), 0644), 0); }, "not a regular file"},
        {"the pid file a folder", [&] { fs::create_directory(pid_file()); }, "not a regular file"},
        {"the lock file a link", [&] { fs::create_symlink(precious, lock); }, "symbolic link"},
        {"the lock file a FIFO", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0); }, "not a regular file"},
        {"no run folder", [&] { fs::remove_all(run_dir()); }, "No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty run folder. remove_all() deletes a link itself and not
        // its target, and the target is written afresh as well.
        fs::remove_all(run_dir());
        fs::create_directory(run_dir());
        std::ofstream(precious) << "precious";
        c.setup();
        const auto started = std::chrono::steady_clock::now();
        const auto [status, err] = run({doc.string()});
        // A blocking open of a FIFO with nobody at the other end would not return, so the refusal
        // has to come without waiting.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
        EXPECT_EQ(status, 1);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(read_file(precious), "precious");
        // Writing through the dangling link would have created its target. The next check looks at
        // the entry itself with symlink_status(), so that only a regular file counts as a pid file
        // made by te_control.
        EXPECT_FALSE(fs::exists(dir_ / "planted"));
        // Nothing is made in the run folder, nor the folder itself.
        EXPECT_FALSE(fs::exists(pid_file()) && fs::is_regular_file(fs::symlink_status(pid_file())));
        EXPECT_EQ(fs::exists(run_dir()), std::string(c.name) != "no run folder");
    }

    // A regular pid file is replaced, never rewritten in place: a hard link
    // to it elsewhere keeps its bytes.
    fs::remove_all(run_dir());
    fs::create_directory(run_dir());
    std::ofstream(precious) << "precious";
    fs::create_hard_link(precious, pid_file());
    auto te = start({doc.string()});
    ASSERT_TRUE(registered(*te)) << read_file(dir_ / "te.err");
    EXPECT_EQ(read_file(precious), "precious");
    struct stat info;
    // lstat() describes the entry itself and would not follow a link. The mask 07777 keeps the
    // permission bits together with the set-id and sticky bits, so the mode must be exactly 0644.
    ASSERT_EQ(lstat(pid_file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(te->stop(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(pid_file()));
}

// Takes the store away twice and puts it back. Each absence may produce one line when it begins
// and one when it is over, however many ticks fail in between.
TEST_F(TeControlTest, FailingTicksAreReportedOncePerStreak)
{
    const fs::path store = dir_ / "orvo.db";
    auto te = start({"--tick", "0.005", document("live.json", live_document()).string()});
    ASSERT_TRUE(registered(*te)) << read_file(dir_ / "te.err");
    std::string err;
    // Counts in err, the copy of the error output read last, so err has to be refreshed before a
    // count means anything new.
    auto count = [&err](const std::string &text) {
        std::size_t n = 0;
        for (std::size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1))
            ++n;
        return n;
    };
    // Until te_control has said `text` n times, for five seconds at most: a
    // loaded machine may hold its ticks back for a while.
    auto wait_for = [&](const std::string &text, std::size_t n) {
        // The text is read again only while the count is too low. Running out of time is no
        // failure here; the counts at the end decide.
        for (int i = 0; i < 1000 && count(text) < n; ++i) {
            std::this_thread::sleep_for(5ms);
            err = read_file(dir_ / "te.err");
        }
    };
    // A tick that was opening the store as it went away fails on reading it
    // rather than on finding it: either cause starts the streak.
    const std::string failed = "tick not written to " + store.string() + ": ";
    const std::string again = "ticks written to " + store.string() + " again";
    // Without its store every tick fails (some sixty in each streak); a tick
    // never makes an empty one.
    for (std::size_t streak = 0; streak < 2; ++streak) {
        fs::rename(store, dir_ / "away.db");
        // At 5 ms a tick this is room for about 60 failures, so a program that reported each one
        // would be caught by the exact counts below.
        std::this_thread::sleep_for(300ms);
        wait_for(failed, streak + 1);
        EXPECT_FALSE(fs::exists(store));
        fs::rename(dir_ / "away.db", store);
        // The recovery must have been reported before the store goes away again, or the two
        // streaks could merge into one.
        wait_for(again, streak + 1);
    }
    EXPECT_EQ(te->stop(SIGTERM), 0);
    // Read once more after the stop, so that lines written since the last wait are counted too.
    err = read_file(dir_ / "te.err");
    EXPECT_EQ(count(failed), 2u) << err;
    // Each failure line must carry one of the two causes. The sum leaves open which one, as that
    // depends on where the tick was when the store went.
    EXPECT_EQ(count(failed + "no such datastore file") + count(failed + "datastore read or write failed"), 2u) << err;
    EXPECT_EQ(count(again), 2u) << err;
    // Two failures and two recoveries make four lines, so nothing else was written to standard
    // error.
    EXPECT_EQ(count("\n"), 4u) << err;
}

TEST_F(TeControlTest, RejectsATickOutsideAMillisecondToADay)
{
    // The last two lie just outside the limits: 0.0009 s is under a millisecond and 86401 s is a
    // day and one second. "nan" needs its own case because it compares false with both limits.
    for (const char *tick : {"0", "-1", "soon", "nan", "inf", "0.0009", "86401"}) {
        SCOPED_TRACE(tick);
        const auto [status, err] = run({"--tick", tick});
        // Status 2 marks a wrong command line, apart from the 1 that the tests above expect for a
        // refused document, store or run folder.
        EXPECT_EQ(status, 2);
        EXPECT_NE(err.find("--tick"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(pid_file()));
    }
}

} // namespace
