/*
 * live_state.h - the part of the loaded state that te_control keeps alive:
 * tunnel byte and packet counters, RSVP message counters and the self-ping
 * counts grow on every tick, and each tick is written in one transaction so
 * that a reader sees all of a tick or none of it.
 */
#ifndef TE_CONTROL_LIVE_STATE_H
#define TE_CONTROL_LIVE_STATE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "docload.h"

namespace te_control {

class LiveItem;

class LiveState {
public:
    /* Whether the item is one that the state needs: one whose counters
     * grow, or a tunnel bandwidth that sets how fast. */
    static bool grows(const docload::Item &item);

    /* Picks the items whose counters grow; tick_seconds scales the traffic
     * counters, the message and probe counts grow by fixed steps. */
    LiveState(const std::vector<docload::Item> &items, double tick_seconds);
    ~LiveState();
    LiveState(const LiveState &) = delete;
    LiveState &operator=(const LiveState &) = delete;

    std::size_t size() const { return items_.size(); }

    /* Grows every counter and writes every live item in one transaction.
     * Returns the store's status, 0 when the tick was committed. */
    std::uint32_t tick();

private:
    std::vector<std::unique_ptr<LiveItem>> items_;
};

} // namespace te_control

#endif
