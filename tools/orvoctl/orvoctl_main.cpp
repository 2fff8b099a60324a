/*
 * orvoctl_main.cpp - the engineer's tool for the Orvo datastore: the command
 * line and the commands, but for load and dump: get, ls, rm, strerror and
 * bags. The store is ORVO_STORE.
 */
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "bag.h"
#include "orvo.h"
#include "orvoctl.h"
#include "velk.h"

namespace orvoctl {
namespace {

/* Exit status of a command line that does not parse. */
constexpr int kUsage = 2;

struct Unbind {
    void operator()(orvo_handle *handle) const { _orvo_unbind(handle); }
};
using Session = std::unique_ptr<orvo_handle, Unbind>;

/* A read session over the whole store: paths given to it are absolute. */
int open_session(Session &session) {
    orvo_handle *handle = nullptr;
    if (const std::uint32_t status = _orvo_bind(&handle, "", 0))
        return failure(std::string("cannot read the store ") + orvo_store_file() + ": " + status_text(status));
    session.reset(handle);
    return 0;
}

struct FreeData {
    void operator()(void *data) const { std::free(data); }
};

int get(const std::string &path, bool show_secrets) {
    Session session;
    if (const int status = open_session(session)) return status;
    std::uint32_t type = 0;
    void *data = nullptr;
    std::uint32_t length = 0;
    if (const std::uint32_t status = orvo_item_get(session.get(), path.c_str(), &type, &data, &length, 0))
        return failure(path + ": " + status_text(status));
    const std::unique_ptr<void, FreeData> owned(data);
    if (type != ORVO_ITEM_TYPE_BAG) {
        print_json(Json{{"type", type}, {"hex", to_hex(data, length)}});
        return 0;
    }
    std::string name;
    const bag_descriptor *bag = bag_of_item(path, data, length, name);
    if (name.empty()) return failure(path + ": not a bag item: " + status_text(BAG_E_BAD_HEADER));
    if (bag == nullptr) return failure(path + ": unknown bag \"" + name + "\"");
    Json value;
    if (const std::uint32_t status = bagjson::decode(*bag, data, length, show_secrets, value))
        return failure(path + ": cannot decode bag " + name + ": " + status_text(status));
    print_json(value);
    return 0;
}

int ls(std::string path) {
    if (!path.ends_with('/')) path += '/';
    Session session;
    if (const int status = open_session(session)) return status;
    struct orvo_list *keys = nullptr;
    if (const std::uint32_t status = orvo_list(session.get(), path.c_str(), nullptr, nullptr, &keys, 0))
        return failure(path + ": " + status_text(status));
    const std::unique_ptr<struct orvo_list, decltype(&orvo_list_free)> owned(keys, orvo_list_free);
    const char *key = nullptr;
    std::uint32_t status = 0;
    while ((status = orvo_list_next(keys, &key, nullptr, nullptr)) == 0) std::cout << key << '\n';
    if (status != ORVO_E_END) return failure(path + ": " + status_text(status));
    return 0;
}

int rm(const std::string &path) {
    orvo_txn *txn = nullptr;
    const std::string store = orvo_store_file();
    if (const std::uint32_t status = orvo_txn_begin_existing(&txn))
        return failure("cannot write the store " + store + ": " + status_text(status));
    std::uint64_t removed = 0;
    if (const std::uint32_t status = orvo_txn_remove(txn, path.c_str(), &removed)) {
        orvo_txn_abort(txn);
        return failure(path + ": " + status_text(status));
    }
    if (const std::uint32_t status = orvo_txn_commit(txn))
        return failure("cannot write the store " + store + ": " + status_text(status));
    if (removed == 0 && !path.ends_with('/')) return failure(path + ": no such item");
    return 0;
}

int strerror_command(const std::string &code) {
    errno = 0;
    char *end = nullptr;
    const unsigned long long value = std::strtoull(code.c_str(), &end, 16);
    if (code.empty() || code[0] == '-' || *end != '\0' || errno != 0 || value > UINT32_MAX)
        return failure("not a status code: \"" + code + "\" (a hexadecimal number, 0x optional)");
    std::cout << velk_strerror(static_cast<std::uint32_t>(value)) << '\n';
    return 0;
}

int list_bags() {
    for (const bag_descriptor *bag : bagjson::bags())
        std::cout << bag->bag_name << " (" << bag->library_name << ")\n  " << bag->named_schema << '\n';
    return 0;
}

} // namespace
} // namespace orvoctl

int main(int argc, char **argv) {
    CLI::App app{"orvoctl: fill, inspect and change the Orvo datastore, the file named by ORVO_STORE"};
    app.require_subcommand(1);

    std::vector<std::string> files;
    std::string path;
    std::string prefix;
    std::string code;
    bool show_secrets = false;
    const std::string secrets_help = "show secret members (names ending in Key, or holding Password or Secret)";

    CLI::App *load = app.add_subcommand("load", "write documents to the store in one transaction; any bad item writes nothing");
    load->add_option("FILE", files, "document files; - reads standard input")->required();

    CLI::App *get = app.add_subcommand("get", "show an item: a bag's value as JSON, any other item as its type and hex");
    get->add_option("PATH", path, "absolute item path")->required();
    get->add_flag("--show-secrets", show_secrets, secrets_help);

    CLI::App *ls = app.add_subcommand("ls", "list the keys under a path, one a line, in key-list order");
    ls->add_option("PATH", path, "absolute list path, ending in /")->required();

    CLI::App *dump = app.add_subcommand(
        "dump", "write the items and lists under a prefix as a document that load reads back");
    dump->add_option("PREFIX", prefix, "absolute path prefix; everything when absent");
    dump->add_flag("--show-secrets", show_secrets, secrets_help);
    dump->footer("Secrets are masked unless --show-secrets is given: a masked dump does not load back to the "
                 "same items.");

    CLI::App *rm = app.add_subcommand("rm", "remove an item, or with a final / a whole subtree");
    rm->add_option("PATH", path, "absolute path")->required();

    CLI::App *strerror_cmd = app.add_subcommand("strerror", "show the text of a status code");
    strerror_cmd->add_option("CODE", code, "status code in hexadecimal, 0x optional")->required();

    CLI::App *bags = app.add_subcommand("bags", "list the bags that orvoctl knows, with their schemas");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int status = app.exit(e);
        return status == 0 ? 0 : orvoctl::kUsage;
    }

    if (load->parsed()) return orvoctl::load(files);
    if (get->parsed()) return orvoctl::get(path, show_secrets);
    if (ls->parsed()) return orvoctl::ls(path);
    if (dump->parsed()) return orvoctl::dump(prefix, show_secrets);
    if (rm->parsed()) return orvoctl::rm(path);
    if (strerror_cmd->parsed()) return orvoctl::strerror_command(code);
    if (bags->parsed()) return orvoctl::list_bags();
    return orvoctl::kUsage;
}
