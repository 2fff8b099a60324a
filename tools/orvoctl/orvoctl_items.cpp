/*
 * orvoctl_items.cpp - stored items as the commands see them: loading
 * documents, which bag an item holds, its bytes in hex, JSON output and the
 * progress text of long loads and dumps.
 */
#include <cstdio>
#include <iostream>

#include "bag.h"
#include "bag_catalogue.h"
#include "bagjson.h"
#include "docload.h"
#include "orvoctl.h"

namespace orvoctl {

/* Each item is encoded and written as it is read; any bad one rolls the whole load back. */
int load(const std::vector<std::string> &files)
{
    tool_cli::Progress progress(false);
    docload::Sink sink;
    sink.progress = [&progress](const docload::Totals &now) {
        show_progress(progress, "loaded", now.items, now.bytes);
    };
    docload::Totals totals;
    std::string error;
    const bool loaded = docload::load_documents(files, sink, &totals, &error);
    progress.clear();
    if (!loaded)
        return failure(error);
    std::printf("loaded %llu items and %llu lists (%.1f MB) in %.2f s\n", static_cast<unsigned long long>(totals.items),
                static_cast<unsigned long long>(totals.lists), static_cast<double>(totals.bytes) / 1e6,
                progress.seconds());
    return 0;
}

void show_progress(tool_cli::Progress &progress, const char *verb, std::uint64_t items, std::uint64_t bytes)
{
    if (!progress.due())
        return;
    char text[96];
    std::snprintf(text, sizeof text, "%s %llu items, %.1f MB/s", verb, static_cast<unsigned long long>(items),
                  static_cast<double>(bytes) / 1e6 / progress.seconds());
    progress.show(text);
}

const bag_descriptor *bag_of_item(std::string_view path_name, const void *data, std::uint32_t length, std::string &name)
{
    name = path_name;
    if (const bag_descriptor *bag = bag_catalogue::find(name))
        return bag;
    const char *own = nullptr;
    std::uint32_t own_length = 0;
    if (bag_item_name(data, length, &own, &own_length) != 0)
        return nullptr;
    const bag_descriptor *bag = bag_catalogue::find(std::string_view(own, own_length));
    if (bag != nullptr || name.empty())
        name.assign(own, own_length);
    return bag;
}

std::string to_hex(const void *data, std::uint32_t length)
{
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

void print_json(const Json &document)
{
    std::cout << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

} // namespace orvoctl
