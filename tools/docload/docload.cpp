/*
 * docload.cpp - reading orvoctl documents: root, items (a bag value, or an
 * item type with hex bytes) and declared lists. Every item is encoded while
 * reading, so a bad one is found before the store is touched.
 */
#include "docload.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "bag_path.h"
#include "bagjson.h"
#include "orvo.h"
#include "status_text.h"

namespace docload {
namespace {

using bagjson::Json;

constexpr const char *kItemKeys[] = {"path", "bag", "value", "type", "hex"};

bool read_text(const std::string &file, std::string *text, std::string *error)
{
    if (file == "-") {
        *text = std::string(std::istreambuf_iterator<char>(std::cin), {});
        return true;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *error = file + ": cannot read the file";
        return false;
    }
    std::ostringstream out;
    out << in.rdbuf();
    *text = out.str();
    return true;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool hex_bytes(const std::string &hex, std::vector<unsigned char> *raw, std::string *error)
{
    if (hex.size() % 2 != 0) {
        *error = "hex: an odd number of digits";
        return false;
    }
    raw->clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) {
            *error = "hex: not a hexadecimal digit at offset " + std::to_string(high < 0 ? i : i + 1);
            return false;
        }
        raw->push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return true;
}

/* A document path made absolute with the document's root. */
bool absolute_path(const Json &path, const std::string &root, std::string *out, std::string *error)
{
    if (!path.is_string() || path.get_ref<const std::string &>().empty()) {
        *error = "path: expected a non-empty text";
        return false;
    }
    const std::string &text = path.get_ref<const std::string &>();
    if (text[0] == '/') {
        *out = text;
    } else if (root.empty()) {
        *error = "path: relative, and the document has no root";
        return false;
    } else {
        *out = root + text;
    }
    return true;
}

/* One item of a document; *error says what is wrong with it. */
bool read_item(const Json &spec, const std::string &root, Item *item, std::string *error)
{
    if (!spec.is_object()) {
        *error = "expected an object";
        return false;
    }
    for (const auto &[key, unused] : spec.items()) {
        bool known = false;
        for (const char *name : kItemKeys)
            known = known || key == name;
        if (!known) {
            *error = "unknown key \"" + key + "\"";
            return false;
        }
    }
    if (!absolute_path(spec.contains("path") ? spec["path"] : Json(), root, &item->path, error))
        return false;
    if (item->path.back() == '/') {
        *error = "path: an item path cannot end in \"/\"";
        return false;
    }

    if (spec.contains("type") || spec.contains("hex")) {
        if (spec.contains("value") || spec.contains("bag")) {
            *error = "give either a value (and bag) or a type with hex bytes, not both";
            return false;
        }
        const Json &type = spec.contains("type") ? spec["type"] : Json();
        if (!type.is_number_unsigned() || type.get<std::uint64_t>() > UINT32_MAX) {
            *error = "type: expected an item type from 0 to 4294967295";
            return false;
        }
        const Json &hex = spec.contains("hex") ? spec["hex"] : Json();
        if (!hex.is_string()) {
            *error = "hex: expected a text of hexadecimal digits";
            return false;
        }
        item->type = type.get<std::uint32_t>();
        item->bag = nullptr;
        return hex_bytes(hex.get_ref<const std::string &>(), &item->raw, error);
    }

    std::string bag_name;
    if (spec.contains("bag")) {
        if (!spec["bag"].is_string()) {
            *error = "bag: expected a bag name";
            return false;
        }
        bag_name = spec["bag"].get<std::string>();
    } else {
        bag_name = bag_name_in_path(item->path);
        if (bag_name.empty()) {
            *error = "no bag: the path holds no \"__bag_\" and the item names no \"bag\"";
            return false;
        }
    }
    item->bag = bagjson::find_bag(bag_name);
    if (!item->bag) {
        *error = "unknown bag \"" + bag_name + "\"";
        return false;
    }
    item->type = ORVO_ITEM_TYPE_BAG;
    const Json value = spec.contains("value") ? spec["value"] : Json::object();
    return bagjson::encode(*item->bag, value, item->raw, *error);
}

bool read_document(const std::string &file, const Json &doc, State *state, std::string *error)
{
    if (!doc.is_object()) {
        *error = file + ": expected a document object with \"items\"";
        return false;
    }
    std::string root;
    if (doc.contains("root")) {
        if (!doc["root"].is_string()) {
            *error = file + ": root: expected a path text";
            return false;
        }
        root = doc["root"].get<std::string>();
    }
    const Json items = doc.contains("items") ? doc["items"] : Json::array();
    if (!items.is_array()) {
        *error = file + ": items: expected an array";
        return false;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        Item item;
        std::string what;
        if (!read_item(items[i], root, &item, &what)) {
            *error = file + ": items[" + std::to_string(i) + "]";
            if (!item.path.empty())
                *error += " (" + item.path + ")";
            *error += ": " + what;
            return false;
        }
        state->items.push_back(std::move(item));
    }
    const Json lists = doc.contains("lists") ? doc["lists"] : Json::array();
    if (!lists.is_array()) {
        *error = file + ": lists: expected an array of list paths";
        return false;
    }
    for (std::size_t i = 0; i < lists.size(); ++i) {
        std::string path, what;
        if (!absolute_path(lists[i], root, &path, &what)) {
            *error = file + ": lists[" + std::to_string(i) + "]: " + what;
            return false;
        }
        state->lists.push_back(std::move(path));
    }
    return true;
}

} // namespace

bool read_documents(const std::vector<std::string> &files, State *state, std::string *error)
{
    for (const std::string &file : files) {
        std::string text;
        if (!read_text(file, &text, error))
            return false;
        Json doc;
        try {
            doc = Json::parse(text);
        } catch (const Json::parse_error &e) {
            *error = file + ": not a JSON document: " + e.what();
            return false;
        }
        if (!read_document(file, doc, state, error))
            return false;
    }
    return true;
}

bool write_state(const State &state, std::string *error)
{
    const std::string store = orvo_store_file();
    orvo_txn *txn = nullptr;
    if (std::uint32_t status = orvo_txn_begin(&txn)) {
        *error = "cannot open the store " + store + ": " + status_text(status);
        return false;
    }
    for (const Item &item : state.items) {
        if (std::uint32_t status = orvo_txn_put(txn, item.path.c_str(), item.type, item.raw.data(),
                                                static_cast<std::uint32_t>(item.raw.size()))) {
            orvo_txn_abort(txn);
            *error = "cannot write " + item.path + " to the store " + store + ": " + status_text(status);
            return false;
        }
    }
    for (const std::string &list : state.lists) {
        if (std::uint32_t status = orvo_txn_declare_list(txn, list.c_str())) {
            orvo_txn_abort(txn);
            *error = "cannot declare the list " + list + " in the store " + store + ": " + status_text(status);
            return false;
        }
    }
    if (std::uint32_t status = orvo_txn_commit(txn)) {
        *error = "cannot commit to the store " + store + ": " + status_text(status);
        return false;
    }
    return true;
}

} // namespace docload
