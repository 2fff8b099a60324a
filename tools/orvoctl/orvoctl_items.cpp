/*
 * orvoctl_items.cpp - stored items as the commands see them: which bag an
 * item holds, its bytes in hex, status texts and JSON output.
 */
#include <iostream>

#include "bag.h"
#include "bagjson.h"
#include "bag_path.h"
#include "orvoctl.h"

namespace orvoctl {

const bag_descriptor *bag_of_item(std::string_view path, const void *data, std::uint32_t length, std::string &name) {
    name = bag_name_in_path(path);
    if (name.empty()) {
        const char *own = nullptr;
        std::uint32_t own_length = 0;
        if (bag_item_name(data, length, &own, &own_length) != 0) return nullptr;
        name.assign(own, own_length);
    }
    return bagjson::find_bag(name);
}

std::string to_hex(const void *data, std::uint32_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto *bytes = static_cast<const unsigned char *>(data);
    std::string out;
    out.reserve(std::size_t{length} * 2);
    for (std::uint32_t i = 0; i < length; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xf];
    }
    return out;
}

void print_json(const Json &document) {
    std::cout << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

int failure(const std::string &message) {
    std::cerr << "orvoctl: " << message << '\n';
    return 1;
}

} // namespace orvoctl
