/*
 * bag_record.h - reading and writing the slots of a decoded record by offset.
 * Record memory belongs to the caller and carries no C++ objects, so every
 * access goes through memcpy: no alignment or aliasing assumptions.
 */
#ifndef BAG_RECORD_H
#define BAG_RECORD_H

#include <cstring>

namespace bag_record {

template <typename T>
T load(const void *at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <typename T>
void store(void *at, T value)
{
    std::memcpy(at, &value, sizeof value);
}

} // namespace bag_record

#endif
