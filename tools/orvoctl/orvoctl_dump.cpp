/*
 * orvoctl_dump.cpp - "orvoctl dump": the items and declared lists under a
 * prefix as one document that "orvoctl load" reads back to the same items.
 * A bag item is written as its value only when that value encodes back to
 * exactly the stored bytes; every other item (damaged, of a foreign type,
 * of an unknown bag, or holding text that is not UTF-8) is written as its
 * type and hex.
 */
#include <new>

#include "bagjson.h"
#include "bag_path.h"
#include "orvo.h"
#include "orvoctl.h"

namespace orvoctl {
namespace {

struct Dump {
    bool show_secrets;
    Json items = Json::array();
    Json lists = Json::array();
};

/* Whether the value loads back to exactly these bytes and can be written as JSON text. */
bool value_is_faithful(const bag_descriptor &bag, const Json &value, const void *data, std::uint32_t length) {
    try {
        (void)value.dump();
    } catch (const Json::type_error &) {
        return false;
    }
    std::vector<unsigned char> again;
    std::string error;
    const auto *bytes = static_cast<const unsigned char *>(data);
    return bagjson::encode(bag, value, again, error) && again == std::vector<unsigned char>(bytes, bytes + length);
}

Json dump_item(const Dump &dump, const char *path, std::uint32_t type, const void *data, std::uint32_t length) {
    const bag_descriptor *bag = nullptr;
    if (type == ORVO_ITEM_TYPE_BAG) {
        std::string name;
        bag = bag_of_item(path, data, length, name);
        Json value;
        if (bag != nullptr && bagjson::decode(*bag, data, length, true, value) == 0 &&
            value_is_faithful(*bag, value, data, length)) {
            Json item = {{"path", path}};
            if (bag_name_in_path(path).empty()) item["bag"] = name;
            if (!dump.show_secrets) bagjson::decode(*bag, data, length, false, value);
            item["value"] = std::move(value);
            return item;
        }
    }
    /* The bytes of a bag that holds secrets may hold them too. */
    const bool masked = !dump.show_secrets && bag != nullptr && bagjson::has_secrets(*bag);
    return {{"path", path}, {"type", type}, {"hex", masked ? bagjson::kMasked : to_hex(data, length)}};
}

/* The walk calls these through the client's C interface: no exception may leave them. */
std::uint32_t on_item(void *ctx, const char *path, std::uint32_t type, const void *data, std::uint32_t length) {
    try {
        auto *dump = static_cast<Dump *>(ctx);
        dump->items.push_back(dump_item(*dump, path, type, data, length));
        return 0;
    } catch (const std::bad_alloc &) {
        return ORVO_E_NO_MEMORY;
    }
}

std::uint32_t on_list(void *ctx, const char *path) {
    try {
        static_cast<Dump *>(ctx)->lists.push_back(path);
        return 0;
    } catch (const std::bad_alloc &) {
        return ORVO_E_NO_MEMORY;
    }
}

} // namespace

int dump(const std::string &prefix, bool show_secrets) {
    Dump dump{show_secrets};
    if (const std::uint32_t status = orvo_scan(prefix.c_str(), on_item, on_list, &dump))
        return failure(std::string("cannot read the store ") + orvo_store_file() + ": " + status_text(status));
    print_json(Json{{"items", std::move(dump.items)}, {"lists", std::move(dump.lists)}});
    return 0;
}

} // namespace orvoctl
