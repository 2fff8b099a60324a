/*
 * value_encoder.h - a bag's "value" object encoded from its events, with
 * no JSON value built: each member is written into the bag's record as it
 * comes, by the bag's named schema, and the record is encoded when the
 * object closes. These are the one set of rules for values: orvoctl
 * documents feed it from their streaming reader, bagjson::encode from a
 * JSON value. A refused event leaves error() naming the member and what is
 * wrong with it; a member given twice is refused.
 */
#ifndef BAGJSON_VALUE_ENCODER_H
#define BAGJSON_VALUE_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bag_descriptor.h"
#include "bag_schema.h"

namespace bagjson {

/* The bag's named schema, parsed once; null when it does not parse or does
 * not give the record size of the bag's type table. */
const bag_schema::Schema *named_schema(const bag_descriptor &bag);

class ValueEncoder {
public:
    ValueEncoder() = default;
    ~ValueEncoder();
    ValueEncoder(const ValueEncoder &) = delete;
    ValueEncoder &operator=(const ValueEncoder &) = delete;

    /* Starts a value of the bag: the next event opens its object. False
     * when the bag's schema does not describe its record. */
    bool begin(const bag_descriptor &bag);
    const bag_descriptor *bag() const { return bag_; }
    /* Whether the value's object has opened and closed again. */
    bool closed() const { return opened_ && frames_.empty(); }

    /* The events of the value; each false refuses the value. */
    bool key(std::string_view name);
    bool null();
    bool boolean(bool value);
    bool integer(std::int64_t value); /* negative */
    bool unsigned_integer(std::uint64_t value);
    bool fraction(double value);
    bool string(std::string_view value);
    bool start_object();
    bool start_array();
    bool end_object();
    bool end_array();

    /* Encodes the closed value into raw; false if the codec refuses it. */
    bool finish(std::vector<unsigned char> &raw);

    /* What the last refusal was: the member's dotted path and the fault. */
    const std::string &error() const { return error_; }

private:
    enum class Frame : std::uint8_t { record, textless, count, entries };
    struct Open {
        Frame frame = Frame::record;
        std::string_view name;                              /* the member this is the value of; empty for the top */
        const bag_schema::Definition *definition = nullptr; /* record */
        unsigned char *at = nullptr;                        /* record base, text box, or array slot */
        bool secret = false;
        std::uint64_t seen = 0;                     /* record: members given; else 1 once its key came, 2 its value */
        const bag_schema::Member *member = nullptr; /* record: whose value comes next */
        char letter = 0;                            /* entries */
        std::uint64_t capacity = 0;                 /* entries */
    };
    struct Scalar;
    /* The memory that the record points into (texts, boxes, arrays): taken
     * from chunks and given back whole when the next value begins, so a
     * value of many members costs a few allocations, not one each. */
    class Pool {
    public:
        /* bytes of memory, zeroed when asked, 16-byte aligned; null when
         * out of memory. */
        void *take(std::size_t bytes, bool zeroed);
        /* Gives back everything taken, keeping the first chunk for reuse
         * unless a value larger than a chunk made it. */
        void reset();

    private:
        static constexpr std::size_t kChunkBytes = 64 * 1024;
        struct Chunk {
            std::unique_ptr<unsigned char[]> bytes;
            std::size_t size;
        };
        std::vector<Chunk> chunks_;
        std::size_t used_ = 0; /* of the last chunk */
    };
    /* Where a value goes, for a refusal to name; its text is made only then. */
    struct Where {
        const bag_schema::Member *member = nullptr; /* a member of the innermost open record */
        std::string_view part;                      /* or a part of it: ".text", ".count" */
        std::int64_t entry = -1;                    /* or an entry of it */
    };

    void clear();
    bool fail(std::string what);
    std::string path_here() const;
    std::string text_of(const Where &where) const;
    bool scalar(const Scalar &value);
    bool member_scalar(Open &record, const Scalar &value);
    bool store_value(char letter, const Scalar &value, void *at, const Where &where);
    bool container(bool array);
    bool member_container(Open &record, bool array);

    const bag_descriptor *bag_ = nullptr;
    const bag_schema::Schema *schema_ = nullptr;
    bool opened_ = false;
    std::vector<std::uint64_t> record_;
    Pool pool_;
    std::vector<Open> frames_;
    std::string error_;
};

} // namespace bagjson

#endif
