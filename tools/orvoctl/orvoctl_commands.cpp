/*
 * orvoctl_commands.cpp - the orvoctl commands that read or change the store
 * or print data (get, ls, rm, upgrade, strerror, bags) and check, which tells whether this
 * setup can answer show requests. The JSON library is compiled here, not in
 * the command line.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "bag.h"
#include "bag_catalogue.h"
#include "bag_path.h"
#include "bagjson.h"
#include "mpls_registry.h"
#include "mpls_util.h"
#include "orvo.h"
#include "orvoctl.h"
#include "velk.h"

namespace orvoctl {
namespace {

// Ends a session when its Session goes out of scope, so each return of get and ls unbinds the
// handle.
struct Unbind {
    void operator()(orvo_handle *handle) const { _orvo_unbind(handle); }
};
using Session = std::unique_ptr<orvo_handle, Unbind>;

/* A read session over the whole store: paths given to it are absolute. */
int open_session(Session &session)
{
    orvo_handle *handle = nullptr;
    if (const std::uint32_t status = _orvo_bind(&handle, "", 0))
        return failure(std::string("cannot read the store ") + orvo_store_file() + ": " + status_text(status));
    session.reset(handle);
    return 0;
}

struct FreeData {
    void operator()(void *data) const { std::free(data); }
};

/* One line of check: what was looked at, the file it concerns, and the
 * verdict; one that is not ok but does not stop the shows is a warning. */
struct Finding {
    // A bare pointer, so it needs text that outlives the finding, such as a literal; file and
    // detail hold copies.
    const char *what;
    std::string file;
    bool ok;
    std::string detail;
    bool warning = false;
};

Finding check_library()
{
    if (access(ORVO_CLIENT_LIBRARY, R_OK) == 0)
        return {"client library", ORVO_CLIENT_LIBRARY, true, "readable"};
    return {"client library", ORVO_CLIENT_LIBRARY, false,
            std::string(std::strerror(errno)) + "; the show programs answer " + status_text(ORVO_E_LIB_ABSENT)};
}

// Binds by itself instead of through open_session(), which would print the error and return an
// exit status; here the error becomes a line of the report.
Finding check_store()
{
    orvo_handle *handle = nullptr;
    const std::uint32_t status = _orvo_bind(&handle, "", 0);
    if (status != 0)
        return {"store", orvo_store_file(), false, status_text(status)};
    _orvo_unbind(handle);
    return {"store", orvo_store_file(), true, "opens for reading"};
}

/* What a killed upgrade or store creation left beside the store. */
std::vector<Finding> check_leftovers()
{
    std::vector<Finding> found;
    orvo_store_leftovers(
        orvo_store_file(),
        [](void *ctx, const char *path) {
            // The lambda captures nothing, so it can pass as a plain callback; the list comes in
            // through ctx, and path is copied into the Finding. The last true marks a warning,
            // which does not stop check() from reporting ready.
            static_cast<std::vector<Finding> *>(ctx)->push_back(
                {"leftover file", path, false,
                 "left by a killed upgrade or store creation; the next orvoctl load or upgrade removes it", true});
        },
        &found);
    return found;
}

Finding check_registry()
{
    const char *dir = mpls_run_dir();
    struct stat st;
    if (stat(dir, &st) != 0)
        return {"registry folder", dir, false, std::strerror(errno)};
    // stat follows links, so a link to a folder passes. It succeeds on a plain file and sets no
    // error, so ENOTDIR supplies the wording.
    if (!S_ISDIR(st.st_mode))
        return {"registry folder", dir, false, std::strerror(ENOTDIR)};
    return {"registry folder", dir, true, "a folder"};
}

Finding check_te_control()
{
    const std::string file = mpls_registry::pid_file("te_control");
    if (mpls_lib_is_process_running("te_control"))
        return {"te_control", file, true, "running"};
    // Say why: no pid file, one that is no regular file, or one that names no live te_control.
    pid_t pid = 0;
    // The process check has already said no, so the pid file is read only to word the reason, and
    // pid itself is not used. A regular file falls through to the last return.
    switch (mpls_registry::read_pid(file, &pid)) {
    case mpls_registry::entry::absent:
        return {"te_control", file, false,
                std::string("not running: ") + std::strerror(ENOENT) +
                    "; ocni_te_show answers that MPLS-TE is not enabled"};
    case mpls_registry::entry::other:
        return {"te_control", file, false, "not running: the pid file is not a regular file that can be read"};
    case mpls_registry::entry::regular: break;
    }
    return {"te_control", file, false, "not running: the pid file names no live te_control"};
}

} // namespace

int get(const std::string &path, bool show_secrets)
{
    Session session;
    if (const int status = open_session(session))
        return status;
    std::uint32_t type = 0;
    void *data = nullptr;
    std::uint32_t length = 0;
    if (const std::uint32_t status = orvo_item_get(session.get(), path.c_str(), &type, &data, &length, 0))
        return failure(path + ": " + status_text(status));
    const std::unique_ptr<void, FreeData> owned(data);
    // An item that is no bag has no schema to decode it by, so it is shown as its type and raw
    // bytes, and that counts as success.
    if (type != ORVO_ITEM_TYPE_BAG) {
        print_json(Json{{"type", type}, {"hex", to_hex(data, length)}});
        return 0;
    }
    std::string name;
    // The path is asked for the bag first, then the item's header. name tells the two failures
    // apart: empty means that neither gave a name, while a name with a null bag means that the
    // catalogue does not know it.
    const bag_descriptor *bag = bag_of_item(bag_name_in_path(path), data, length, name);
    if (name.empty())
        return failure(path + ": not a bag item: " + status_text(BAG_E_BAD_HEADER));
    if (bag == nullptr)
        return failure(path + ": unknown bag \"" + name + "\"");
    Json value;
    if (const std::uint32_t status = bagjson::decode(*bag, data, length, show_secrets, value))
        return failure(path + ": cannot decode bag " + name + ": " + status_text(status));
    print_json(value);
    return 0;
}

int ls(std::string path, Format format)
{
    if (!path.ends_with('/'))
        path += '/';
    Session session;
    if (const int status = open_session(session))
        return status;
    struct orvo_list *keys = nullptr;
    if (const std::uint32_t status = orvo_list(session.get(), path.c_str(), nullptr, nullptr, &keys, 0))
        return failure(path + ": " + status_text(status));
    // Declared after session, so the list is freed before the handle is unbound.
    const std::unique_ptr<struct orvo_list, decltype(&orvo_list_free)> owned(keys, orvo_list_free);
    Json listed = Json::array();
    const char *key = nullptr;
    std::uint32_t status = 0;
    while ((status = orvo_list_next(keys, &key, nullptr, nullptr)) == 0) {
        if (format == Format::json)
            listed.push_back(key);
        else
            std::cout << key << '\n';
    }
    // The loop stops at any nonzero status, and only ORVO_E_END is the normal end. On another one
    // the text form has already printed the keys so far, while the JSON form prints nothing on
    // standard output.
    if (status != ORVO_E_END)
        return failure(path + ": " + status_text(status));
    if (format == Format::json)
        print_json(listed);
    return 0;
}

int rm(const std::string &path)
{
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
    // Tested after the commit, so a path that matches nothing commits a transaction without
    // removals and then exits with 1. The final "/" picks the wording: "a/" means a subtree, "a" a
    // single item.
    if (removed == 0)
        return failure(path + (path.ends_with('/')
                                   ? ": no such subtree (nothing lies below its final \"/\" as an element)"
                                   : ": no such item"));
    return 0;
}

int upgrade(const std::string &file)
{
    // Stays 0 for a store that is already current, which is success too: both outcomes exit with
    // 0.
    int upgraded = 0;
    if (const std::uint32_t status = orvo_store_upgrade(file.c_str(), &upgraded))
        return failure("cannot upgrade the store " + file + ": " + status_text(status));
    std::cout << file << (upgraded ? ": upgraded to the current format\n" : ": already of the current format\n");
    return 0;
}

int strerror_command(const std::string &code, Format format)
{
    // strtoull reports overflow through errno and does not clear it, so an old error would make a
    // good code look bad.
    errno = 0;
    char *end = nullptr;
    const unsigned long long value = std::strtoull(code.c_str(), &end, 16);
    // An empty code would parse as 0, and strtoull wraps a negative number, so "-ffffffffffffffff"
    // would read as 1. "12g" stops at the g, and "100000000" is 2^32, one more than a status can
    // hold.
    if (code.empty() || code[0] == '-' || *end != '\0' || errno != 0 || value > UINT32_MAX)
        return failure("not a status code: \"" + code + "\" (a hexadecimal number, 0x optional)");
    const auto status = static_cast<std::uint32_t>(value);
    if (format == Format::json) {
        // Room for "0x", eight digits and the NUL, 11 bytes. The code is printed in one form:
        // "0X001F" comes out as "0x1f".
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", status);
        print_json(Json{{"code", hex}, {"text", velk_strerror(status)}});
    } else {
        std::cout << velk_strerror(status) << '\n';
    }
    return 0;
}

int list_bags(Format format)
{
    Json listed = Json::array();
    // Text lines go out during the walk; JSON is gathered first, because it is printed as one
    // array.
    for (const bag_descriptor *bag : bag_catalogue::all()) {
        if (format == Format::json)
            listed.push_back({{"bag", bag->bag_name}, {"library", bag->library_name}, {"schema", bag->named_schema}});
        else
            std::cout << bag->bag_name << " (" << bag->library_name << ")\n  " << bag->named_schema << '\n';
    }
    if (format == Format::json)
        print_json(listed);
    return 0;
}

int check(Format format)
{
    // The later checks run even when an earlier one has failed, so one report shows all the
    // findings.
    std::vector<Finding> findings{check_library(), check_store()};
    for (Finding &leftover : check_leftovers())
        findings.push_back(std::move(leftover));
    findings.push_back(check_registry());
    findings.push_back(check_te_control());
    bool ready = true;
    Json checks = Json::array();
    for (const Finding &f : findings) {
        // A warning leaves ready as it was: with one leftover file and the rest in order, ready is
        // true and the exit status 0, though the leftover's JSON entry says ok false.
        ready = ready && (f.ok || f.warning);
        if (format == Format::json)
            checks.push_back({{"check", f.what}, {"file", f.file}, {"ok", f.ok}, {"detail", f.detail}});
        else
            std::cout << (f.ok        ? "ok      "
                          : f.warning ? "WARNING "
                                      : "FAILED  ")
                      << f.what << ": " << f.file << ": " << f.detail << '\n';
    }
    if (format == Format::json)
        print_json(Json{{"ready", ready}, {"checks", std::move(checks)}});
    // The full report is already on standard output; this adds the line on standard error and the
    // exit status 1.
    if (!ready)
        return failure("this setup cannot answer show requests");
    return 0;
}

} // namespace orvoctl
