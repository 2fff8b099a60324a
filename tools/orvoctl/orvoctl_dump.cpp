/*
 * orvoctl_dump.cpp - "orvoctl dump": the items and declared lists under a
 * prefix as one document that "orvoctl load" reads back to the same items.
 * A bag item is written as its value only when that value encodes back to
 * exactly the stored bytes; every other item (damaged, of a foreign type,
 * of an unknown bag, or holding text that is not UTF-8) is written as its
 * type and hex. A path is written as a JSON array of its elements exactly
 * where a key holds "/", else as its text, so that dump, load and dump
 * again give the same bytes. The document is written as the walk goes:
 * only the declared lists, which come last, are held until the end.
 */
#include <cstdio>
#include <new>

#include "bag_path.h"
#include "bagjson.h"
#include "orvo.h"
#include "orvo_store.h"
#include "orvoctl.h"

namespace orvoctl {
namespace {

/* The document as it is written: items as the walk meets them, the lists
 * at the end. Its text is the indented form print_json gives a whole
 * document, built an item at a time. */
struct Dump {
    explicit Dump(bool show) : show_secrets(show) {}

    bool show_secrets;
    tool_cli::Progress progress{true};
    std::uint64_t items = 0;
    std::uint64_t bytes = 0;
    std::vector<Json> lists;

    void write(const std::string &text)
    {
        std::fwrite(text.data(), 1, text.size(), stdout);
        bytes += text.size();
    }
};

/* A value's indented text, moved in by the given depth of a two-space indent. */
std::string nested_text(const Json &value, int depth)
{
    std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    const std::string indent(2 * static_cast<std::size_t>(depth), ' ');
    std::string out = indent;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        out += c;
        if (c == '\n')
            out += indent;
    }
    return out;
}

/* Whether the value loads back to exactly these bytes and can be written as JSON text. */
bool value_is_faithful(const bag_descriptor &bag, const Json &value, const void *data, std::uint32_t length)
{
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

/* A path as a document gives it: its text, or where a key holds "/" (some
 * "/" joined), the array of its elements. The array begins with an empty
 * element, which makes it absolute as the leading "/" does a text
 * (docload.h). */
Json path_json(std::string_view path, bool joined, const std::vector<std::string_view> &elements)
{
    if (!joined)
        return Json(path);
    Json array = Json::array({""});
    for (std::string_view element : elements)
        array.push_back(element);
    return array;
}

Json dump_item(const Dump &dump, const char *path, const std::uint32_t *joined, std::uint32_t joined_count,
               std::uint32_t type, const void *data, std::uint32_t length)
{
    const std::vector<std::string_view> elements = orvo::split_elements(path, joined, joined_count);
    const Json path_value = path_json(path, joined_count != 0, elements);
    const bag_descriptor *bag = nullptr;
    if (type == ORVO_ITEM_TYPE_BAG) {
        /* The bag goes into the document when its path does not name it,
         * so that a load reads the value back with it. */
        const std::string_view path_name = bag_name_in_elements(elements);
        std::string name;
        bag = bag_of_item(path_name, data, length, name);
        Json value;
        if (bag != nullptr && bagjson::decode(*bag, data, length, true, value) == 0 &&
            value_is_faithful(*bag, value, data, length)) {
            Json item = {{"path", path_value}};
            if (path_name != name)
                item["bag"] = name;
            if (!dump.show_secrets)
                bagjson::decode(*bag, data, length, false, value);
            item["value"] = std::move(value);
            return item;
        }
    }
    /* The bytes of a bag that holds secrets may hold them too. */
    const bool masked = !dump.show_secrets && bag != nullptr && bagjson::has_secrets(*bag);
    return {{"path", path_value}, {"type", type}, {"hex", masked ? bagjson::kMasked : to_hex(data, length)}};
}

/* The walk calls these through the client's C interface: no exception may leave them. */
std::uint32_t on_item(void *ctx, const char *path, const std::uint32_t *joined, std::uint32_t joined_count,
                      std::uint32_t type, const void *data, std::uint32_t length)
{
    try {
        auto *dump = static_cast<Dump *>(ctx);
        const Json item = dump_item(*dump, path, joined, joined_count, type, data, length);
        dump->write((dump->items == 0 ? "\n" : ",\n") + nested_text(item, 2));
        show_progress(dump->progress, "dumped", ++dump->items, dump->bytes);
        return 0;
    } catch (const std::bad_alloc &) {
        return ORVO_E_NO_MEMORY;
    }
}

std::uint32_t on_list(void *ctx, const char *path, const std::uint32_t *joined, std::uint32_t joined_count)
{
    try {
        static_cast<Dump *>(ctx)->lists.push_back(
            path_json(path, joined_count != 0, orvo::split_elements(path, joined, joined_count)));
        return 0;
    } catch (const std::bad_alloc &) {
        return ORVO_E_NO_MEMORY;
    }
}

} // namespace

int dump(const std::string &prefix, bool show_secrets)
{
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    Dump dump(show_secrets);
    dump.write("{\n  \"items\": [");
    const std::uint32_t status = orvo_scan(prefix.c_str(), on_item, on_list, &dump);
    dump.write(dump.items == 0 ? "],\n  \"lists\": [" : "\n  ],\n  \"lists\": [");
    for (std::size_t i = 0; i < dump.lists.size(); ++i)
        dump.write((i == 0 ? "\n" : ",\n") + nested_text(dump.lists[i], 2));
    dump.write(dump.lists.empty() ? "]\n}\n" : "\n  ]\n}\n");
    std::fflush(stdout);
    dump.progress.clear();
    if (status != 0)
        return failure(std::string("cannot read the store ") + orvo_store_file() + ": " + status_text(status));
    return 0;
}

} // namespace orvoctl
