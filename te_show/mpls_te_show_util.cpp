/*
 * mpls_te_show_util.cpp - the requests of ocni_te_show: every failure is
 * told here, in the words the front end expects.
 */
#include "mpls_te_show_util.h"

#include "orvo.h"
#include "velk.h"

namespace {

/* The item-get failure message carries this file's name and a fixed line
 * number that the logs of this tool have always shown. */
constexpr int kItemGetFailureLine = 58;
constexpr char kDatalistShow[] = "mpls_te_generic_datalist_show";

} // namespace

void te_show_text_array(int indent, const char *label, const bag_str_array &array, const char *no_storage)
{
    show::line(indent, "%s:: num: %u\n", label, array.count);
    if (array.values == nullptr) {
        if (no_storage != nullptr)
            show::line(indent + 2, "val: %s\n", no_storage);
        return;
    }
    for (uint32_t i = 0; i < array.count; ++i)
        show::line(indent + 2, "val[%d]: %s\n", static_cast<int>(i), show::text_or(&array.values[i], "NOT_SET"));
}

show::decoded te_show_fetch_item(show::session &session, const char *path, show::bag_ref bag)
{
    const show::raw_item raw = session.get(path);
    if (raw.status() == ORVO_E_ITEM_NOT_FOUND || raw.status() == ORVO_E_NOT_FOUND) {
        show::out(te_text::kItemNotFound);
        return session.refused(bag);
    }
    if (!raw) {
        show::out("%s:%d, (%s)\n", __FILE__, kItemGetFailureLine, velk_strerror(raw.status()));
        return session.refused(bag);
    }
    show::decoded item = session.decode(raw, bag, true);
    switch (item.failure()) {
    case show::failure::memory: show::err(te_text::kNoMemory, bag.size); break;
    case show::failure::type: show::err(te_text::kUnknownType, path); break;
    case show::failure::decode: show::err(te_text::kDecodeFailed, path); break;
    default: break;
    }
    return item;
}

void te_show_tell_walk(const show::walk_result &walked, std::uint32_t size)
{
    if (!walked.memory) {
        show::err(te_text::kNoMemory, size);
        return;
    }
    switch (walked.open_status) {
    case 0: break;
    case ORVO_E_NOT_FOUND:
    case ORVO_E_DATALIST_NOT_FOUND: show::err(te_text::kProcessNotRunning); break;
    case ORVO_E_DATALIST_EMPTY: break;
    default: show::err(te_text::kDatalistFailed, velk_strerror(walked.open_status), walked.open_status); break;
    }
    if (walked.decode_status != 0)
        show::err(te_text::kEntryDecodeFailed, kDatalistShow, velk_strerror(walked.decode_status),
                  walked.decode_status);
    if (walked.free_status != 0)
        show::err(te_text::kFreeFailed, kDatalistShow, velk_strerror(walked.free_status), walked.free_status);
}

void mpls_te_show_key_listing(show::session &session, const te_key_listing &listing, const char *key)
{
    char list_path[MPLS_TE_LIST_PATH_SIZE] = {};
    show::format_into(list_path, sizeof list_path, "%s%s%s", listing.list_before, key, listing.list_after);
    char heading[MPLS_TE_LIST_PATH_SIZE] = {};
    show::format_into(heading, sizeof heading, "%s%s%s", listing.heading_before, key, listing.heading_after);

    show::key_list list = session.open_keys(list_path);
    if (list.status() != 0)
        return;
    show::out("%s\nKeys (%s): ", heading, listing.key_name);
    list.print_line("NO_VALUE", false);
}
