/*
 * bag_decode.cpp - fuzz target for bag_decode. The first byte
 * picks one of the programs' bags; the rest is read as a whole item (high
 * bit set) or as the members after a good header for that bag, so that the
 * fuzzer reaches the members at once. Whatever decodes must encode back to
 * the same bytes; whatever fails must leave a zeroed record. Leaks and bad
 * reads are the sanitizers' to find.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "bag.h"
#include "bag_catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::span<const bag_descriptor *const> bags = bag_catalogue::all();
    if (size == 0)
        return 0;
    const bag_descriptor *bag = bags[(data[0] & 0x7f) % bags.size()];

    std::vector<std::uint8_t> item;
    if ((data[0] & 0x80) == 0) {
        const std::size_t name_length = std::strlen(bag->bag_name);
        item = {'O', 'B', 'A', 'G', 1, static_cast<std::uint8_t>(name_length)};
        item.insert(item.end(), bag->bag_name, bag->bag_name + name_length);
    }
    item.insert(item.end(), data + 1, data + size);

    const std::size_t record_size = bag->type_table[0].type_size;
    if (record_size > 512)
        __builtin_trap();
    const auto length = static_cast<std::uint32_t>(item.size());

    /* Decodes with one of the two entry points; returns its status and
     * checks what a failure leaves or what a success encodes to. A heap
     * decode's record is freed after. */
    auto decode = [&](bool heap, auto &&decoder) {
        alignas(8) unsigned char record[512];
        std::memset(record, 0xa5, sizeof record);
        const std::uint32_t status = decoder(record);
        if (status != 0) {
            for (std::size_t i = 0; i < record_size; ++i)
                if (record[i] != 0)
                    __builtin_trap();
            return status;
        }
        void *again = nullptr;
        std::uint32_t again_length = 0;
        if (bag_encode(record, bag, &again, &again_length) != 0 || again_length != length ||
            std::memcmp(again, item.data(), length) != 0)
            __builtin_trap();
        std::free(again);
        if (heap)
            bag_free_indirections(record, bag);
        return status;
    };
    const std::uint32_t heap = decode(true, [&](void *record) { return bag_decode(item.data(), length, record, bag); });
    static bag_arena arena{};
    const std::uint32_t in_arena =
        decode(false, [&](void *record) { return bag_decode_into(item.data(), length, record, bag, &arena); });
    if (heap != in_arena)
        __builtin_trap();
    return 0;
}
