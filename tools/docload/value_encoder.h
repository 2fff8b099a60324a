/*
 * value_encoder.h - a bag's "value" object encoded as its events come,
 * with no JSON value built: each member is written into the bag's record
 * as it is read, by the bag's named schema, and the record is encoded when
 * the object closes. It takes what bagjson::encode takes and makes the
 * same bytes of it; what it cannot take (any fault, and a member given
 * twice) it only refuses, and the caller then reads the value whole with
 * bagjson to say what is wrong.
 */
#ifndef DOCLOAD_VALUE_ENCODER_H
#define DOCLOAD_VALUE_ENCODER_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bag_descriptor.h"
#include "bag_schema.h"

namespace docload {

class ValueEncoder {
public:
    ValueEncoder() = default;
    ~ValueEncoder();
    ValueEncoder(const ValueEncoder &) = delete;
    ValueEncoder &operator=(const ValueEncoder &) = delete;

    /* Starts a value of the bag, its object opened; false when the bag's
     * schema does not describe its record. */
    bool begin(const bag_descriptor &bag);
    const bag_descriptor *bag() const { return bag_; }
    /* Whether the value's object has closed. */
    bool closed() const { return frames_.empty(); }

    /* The events inside the value; each false refuses the value. */
    bool key(const std::string &name);
    bool null();
    bool boolean(bool value);
    bool integer(std::int64_t value);
    bool unsigned_integer(std::uint64_t value);
    bool string(const std::string &value);
    bool start_object();
    bool start_array();
    bool end_object();
    bool end_array();

    /* Encodes the closed value into raw; false if the codec refuses it. */
    bool finish(std::vector<unsigned char> &raw);

private:
    enum class Frame : std::uint8_t { record, textless, count, entries };
    struct Open {
        Frame frame = Frame::record;
        const bag_schema::Definition *definition = nullptr; /* record */
        unsigned char *at = nullptr;                        /* record base, text box, or array slot */
        bool secret = false;
        std::uint64_t seen = 0;                     /* record: members given; else whether the key was */
        const bag_schema::Member *member = nullptr; /* record: whose value comes next */
        char letter = 0;                            /* entries */
        std::uint32_t capacity = 0;                 /* entries */
    };

    const bag_schema::Schema *schema_of(const bag_descriptor &bag);
    void clear();
    /* Where the next scalar goes, with its letter; null when it cannot go anywhere. */
    void *slot_for_scalar(char *letter, bool *secret);
    bool store_number(char letter, bool negative, std::uint64_t bits, void *at);

    std::map<const bag_descriptor *, std::unique_ptr<bag_schema::Schema>> schemas_;
    const bag_descriptor *bag_ = nullptr;
    const bag_schema::Schema *schema_ = nullptr;
    std::vector<std::uint64_t> record_;
    std::vector<Open> frames_;
};

} // namespace docload

#endif
