/*
 * bag_cache.h - what is derived from a bag descriptor (a decoding plan, a
 * parsed schema), made once per descriptor and kept for the process: the
 * one cache of the codec and of bagjson's value encoder.
 */
#ifndef BAG_CACHE_H
#define BAG_CACHE_H

#include <map>
#include <memory>
#include <mutex>

#include "bag_descriptor.h"

template <class T>
class bag_cache {
public:
    /* What is kept for d: made by make(d) (a shared_ptr, null for nothing)
     * when nothing is kept yet or stale(kept, d) tells that the address
     * now holds another descriptor. Safe from any thread; make may throw,
     * and then nothing changes. */
    template <class Make, class Stale>
    std::shared_ptr<const T> get(const bag_descriptor *d, Make &&make, Stale &&stale)
    {
        const std::lock_guard<std::mutex> guard(lock_);
        std::shared_ptr<const T> &slot = kept_[d];
        if (slot == nullptr || stale(*slot, d))
            slot = make(d);
        return slot;
    }

private:
    std::mutex lock_;
    std::map<const bag_descriptor *, std::shared_ptr<const T>> kept_;
};

#endif
