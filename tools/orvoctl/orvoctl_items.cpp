/*
 * orvoctl_items.cpp - stored items as the commands see them: which bag an
 * item holds, its bytes in hex, status texts and JSON output.
 */
#include <cstdio>
#include <iostream>

#include "bag.h"
#include "bagjson.h"
#include "orvoctl.h"
#include "velk.h"

namespace orvoctl {

std::string bag_named_by_path(std::string_view path) {
    static constexpr std::string_view kBagElement = "__bag_";
    const std::size_t at = path.rfind(kBagElement);
    if (at == std::string_view::npos) return "";
    const std::size_t start = at + kBagElement.size();
    return std::string(path.substr(start, path.find('/', start) - start));
}

const bag_descriptor *bag_of_item(std::string_view path, const void *data, std::uint32_t length, std::string &name) {
    name = bag_named_by_path(path);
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

std::string status_text(std::uint32_t status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%x", status);
    return std::string(velk_strerror(status)) + " (" + code + ")";
}

void print_json(const Json &document) {
    std::cout << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

int failure(const std::string &message) {
    std::cerr << "orvoctl: " << message << '\n';
    return 1;
}

} // namespace orvoctl
