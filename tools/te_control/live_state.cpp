/*
 * live_state.cpp - what grows on a tick, by how much, and the one
 * transaction that publishes it.
 *
 * Each live item keeps its path (with its elements when the document gave
 * them as an array) and its encoded record, as the store holds it, and
 * nothing more: a router has tens of thousands of tunnels, and a
 * decoded record is several times its encoding. A tick decodes the record,
 * adds to the counters that are set (an unset counter stays unset), encodes
 * it again and puts it. Traffic follows the tunnel's signalled bandwidth;
 * message and probe counts grow by fixed steps per tick.
 */
#include "live_state.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>

#include "bag.h"
#include "orvo.h"
#include "rsvp_bags.h"
#include "selfping_bag.h"
#include "te_bags.h"

namespace te_control {

class LiveItem {
public:
    virtual ~LiveItem() = default;
    /* Grows the counters; fails when the record cannot be encoded. */
    virtual std::uint32_t grow() = 0;
    virtual std::uint32_t put(orvo_txn *txn) = 0;
};

namespace {

constexpr std::string_view kTunnelStateLeaf = "state" BAG_LEAF_overlay_ocni_mpls_te_tunnel_state;
constexpr std::string_view kTunnelBandwidthLeaf = "bandwidth" BAG_LEAF_overlay_ocni_mpls_te_bandwidth;

/* Tunnels carry 60% of their signalled bandwidth, in packets of 812 bytes on
 * average; one without a signalled bandwidth carries 10 Mbit/s. */
constexpr double kTunnelLoad = 0.6;
constexpr std::uint64_t kMeanPacketBytes = 812;
constexpr std::uint64_t kDefaultTunnelKbps = 10'000;

/* Messages one RSVP interface exchanges per tick, in the order of
 * message_counters: path and reservation refreshes each way, a hello each
 * way, summary refreshes and their acknowledgements. */
constexpr std::array<std::uint64_t, 10> kInterfaceMessages = {3, 3, 3, 3, 1, 1, 2, 2, 2, 2};

template <typename Counters>
std::array<std::uint64_t *, 10> message_counters(Counters &c)
{
    return {c.InPathMessages,  c.OutPathMessages,  c.InReservationMessages, c.OutReservationMessages,
            c.InHelloMessages, c.OutHelloMessages, c.InSrefreshMessages,    c.OutSrefreshMessages,
            c.InAckMessages,   c.OutAckMessages};
}

template <typename Counters>
void add_messages(Counters &counters, std::uint64_t interfaces)
{
    const auto targets = message_counters(counters);
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (targets[i])
            *targets[i] += kInterfaceMessages[i] * interfaces;
}

/* A decoded record that owns what the codec hung off it. */
template <typename Rec>
class Decoded {
public:
    Decoded(const bag_descriptor &bag, const std::vector<unsigned char> &raw) : bag_(bag)
    {
        ok_ = bag_decode(raw.data(), static_cast<std::uint32_t>(raw.size()), &rec_, &bag_) == 0;
    }
    ~Decoded()
    {
        if (ok_)
            bag_free_indirections(&rec_, &bag_);
    }
    Decoded(const Decoded &) = delete;
    Decoded &operator=(const Decoded &) = delete;

    bool ok() const { return ok_; }
    Rec &rec() { return rec_; }
    const bag_descriptor &bag() const { return bag_; }

private:
    Rec rec_{};
    const bag_descriptor &bag_;
    bool ok_ = false;
};

template <typename Rec>
class Growing : public LiveItem {
public:
    using Grow = std::function<void(Rec &)>;

    Growing(const docload::Item &item, const bag_descriptor &bag, Grow grow)
        : item_(item), bag_(bag), grow_(std::move(grow))
    {
        item_.raw.shrink_to_fit();
    }
    bool ok() const { return Decoded<Rec>(bag_, item_.raw).ok(); }

    std::uint32_t grow() override
    {
        Decoded<Rec> record(bag_, item_.raw);
        if (!record.ok())
            return ORVO_E_INVALID;
        grow_(record.rec());
        void *raw = nullptr;
        std::uint32_t length = 0;
        if (std::uint32_t status = bag_encode(&record.rec(), &bag_, &raw, &length))
            return status;
        std::unique_ptr<void, decltype(&std::free)> owned(raw, &std::free);
        const auto *bytes = static_cast<const unsigned char *>(raw);
        item_.raw.assign(bytes, bytes + length);
        return 0;
    }

    /* By the path's elements when the document gave them, as the load wrote it. */
    std::uint32_t put(orvo_txn *txn) override { return docload::put(txn, item_); }

private:
    docload::Item item_;
    const bag_descriptor &bag_;
    Grow grow_;
};

template <typename Rec>
std::unique_ptr<LiveItem> make_live(const docload::Item &item, const bag_descriptor &bag,
                                    typename Growing<Rec>::Grow grow)
{
    auto live = std::make_unique<Growing<Rec>>(item, bag, std::move(grow));
    if (!live->ok())
        return nullptr;
    return live;
}

bool ends_with(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

/* Signalled bandwidth in kbit/s of every tunnel, by its path prefix. */
std::map<std::string, std::uint64_t> signalled_bandwidths(const std::vector<docload::Item> &items)
{
    std::map<std::string, std::uint64_t> kbps;
    for (const docload::Item &item : items) {
        if (item.bag != &overlay_ocni_mpls_te_bandwidth || !ends_with(item.path, kTunnelBandwidthLeaf))
            continue;
        Decoded<overlay_ocni_mpls_te_bandwidth_rec> bandwidth(overlay_ocni_mpls_te_bandwidth, item.raw);
        if (bandwidth.ok() && bandwidth.rec().State.SignaledBandwidth)
            kbps[item.path.substr(0, item.path.size() - kTunnelBandwidthLeaf.size())] =
                *bandwidth.rec().State.SignaledBandwidth;
    }
    return kbps;
}

std::unique_ptr<LiveItem> live_tunnel(const docload::Item &item, std::uint64_t kbps, double tick_seconds)
{
    if (kbps == 0)
        kbps = kDefaultTunnelKbps;
    const double bytes = std::round(static_cast<double>(kbps) * 1000.0 / 8.0 * kTunnelLoad * tick_seconds);
    const std::uint64_t bytes_per_tick = bytes < 1.0 ? 1 : static_cast<std::uint64_t>(bytes);
    const std::uint64_t packets_per_tick = bytes_per_tick < kMeanPacketBytes ? 1 : bytes_per_tick / kMeanPacketBytes;
    return make_live<overlay_ocni_mpls_te_tunnel_state_rec>(
        item, overlay_ocni_mpls_te_tunnel_state, [=](overlay_ocni_mpls_te_tunnel_state_rec &tunnel) {
            // A tunnel that is not up carries nothing.
            if (tunnel.OperStatus && (!*tunnel.OperStatus || std::strcmp(*tunnel.OperStatus, "UP") != 0))
                return;
            if (tunnel.Counters.Bytes)
                *tunnel.Counters.Bytes += bytes_per_tick;
            if (tunnel.Counters.Packets)
                *tunnel.Counters.Packets += packets_per_tick;
        });
}

std::unique_ptr<LiveItem> live_selfping(const docload::Item &item)
{
    // One operation per tick; its first probe is lost while the LSP is programmed.
    return make_live<mpls_te_selfping_statistics_rec>(item, mpls_te_selfping_statistics,
                                                      [](mpls_te_selfping_statistics_rec &stats) {
                                                          stats.OperationsCount += 1;
                                                          stats.SuccessCount += 1;
                                                          stats.ProbeSentCount += 2;
                                                          stats.ProbeReceivedCount += 1;
                                                      });
}

} // namespace

bool LiveState::grows(const docload::Item &item)
{
    return item.bag == &overlay_ocni_mpls_te_tunnel_state || item.bag == &overlay_ocni_mpls_te_bandwidth ||
           item.bag == &overlay_ocni_mpls_rsvp_interface || item.bag == &overlay_ocni_mpls_rsvp_global ||
           item.bag == &mpls_te_selfping_statistics;
}

LiveState::LiveState(const std::vector<docload::Item> &items, double tick_seconds)
{
    const auto kbps = signalled_bandwidths(items);
    std::uint64_t rsvp_interfaces = 0;
    for (const docload::Item &item : items)
        if (item.bag == &overlay_ocni_mpls_rsvp_interface)
            ++rsvp_interfaces;

    for (const docload::Item &item : items) {
        std::unique_ptr<LiveItem> live;
        if (item.bag == &overlay_ocni_mpls_te_tunnel_state && ends_with(item.path, kTunnelStateLeaf)) {
            const auto found = kbps.find(item.path.substr(0, item.path.size() - kTunnelStateLeaf.size()));
            live = live_tunnel(item, found == kbps.end() ? 0 : found->second, tick_seconds);
        } else if (item.bag == &overlay_ocni_mpls_rsvp_interface) {
            live = make_live<overlay_ocni_mpls_rsvp_interface_rec>(
                item, overlay_ocni_mpls_rsvp_interface,
                [](overlay_ocni_mpls_rsvp_interface_rec &rec) { add_messages(rec.State.Counters, 1); });
        } else if (item.bag == &overlay_ocni_mpls_rsvp_global) {
            // The global counters are the sum over the interfaces.
            const std::uint64_t interfaces = rsvp_interfaces ? rsvp_interfaces : 1;
            live = make_live<overlay_ocni_mpls_rsvp_global_rec>(
                item, overlay_ocni_mpls_rsvp_global,
                [interfaces](overlay_ocni_mpls_rsvp_global_rec &rec) { add_messages(rec.State.Counters, interfaces); });
        } else if (item.bag == &mpls_te_selfping_statistics) {
            live = live_selfping(item);
        }
        if (live)
            items_.push_back(std::move(live));
    }
}

LiveState::~LiveState() = default;

std::uint32_t LiveState::tick()
{
    if (items_.empty())
        return 0;
    for (const auto &item : items_)
        if (std::uint32_t status = item->grow())
            return status;
    // A store that went away is not made again, empty, by a tick.
    orvo_txn *txn = nullptr;
    if (std::uint32_t status = orvo_txn_begin_existing(&txn))
        return status;
    for (const auto &item : items_) {
        if (std::uint32_t status = item->put(txn)) {
            orvo_txn_abort(txn);
            return status;
        }
    }
    return orvo_txn_commit(txn);
}

} // namespace te_control
