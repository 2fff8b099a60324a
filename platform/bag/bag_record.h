/*
 * bag_record.h - reading and writing the slots of a decoded record by offset.
 * Record memory belongs to the caller and carries no C++ objects, so every
 * access goes through memcpy: no alignment or aliasing assumptions.
 */
#ifndef BAG_RECORD_H
#define BAG_RECORD_H

#include <cstdint>
#include <cstring>

#include "bag_schema.h"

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

/* Stores bits as a value of the letter: its low bytes, as many as the value has. */
inline void store_bits(void *at, std::uint64_t bits, char letter)
{
    switch (bag_schema::value_size(letter)) {
    case 1: store(at, static_cast<std::uint8_t>(bits)); break;
    case 2: store(at, static_cast<std::uint16_t>(bits)); break;
    case 4: store(at, static_cast<std::uint32_t>(bits)); break;
    default: store(at, bits); break;
    }
}

} // namespace bag_record

#endif
