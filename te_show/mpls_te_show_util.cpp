/*
 * mpls_te_show_util.cpp - the requests of ocni_te_show: every failure is
 * told here, in the words the front end expects.
 */
#include "mpls_te_show_util.h"

#include <cstdarg>
#include <cstdio>

#include "orvo.h"
#include "velk.h"

namespace {

/* The item-get failure message carries this file's name and a fixed line
 * number that the logs of this tool have always shown. */
constexpr int kItemGetFailureLine = 58;
// The decode and free messages name the list request, not te_show_tell_walk where they are
// written, so __func__ would give the wrong name.
constexpr char kDatalistShow[] = "mpls_te_generic_datalist_show";

} // namespace

// The path is formatted into a buffer first because it goes on a line of its own, two columns
// deeper. Text beyond MPLS_TE_PATH_SIZE - 1 characters is cut.
void te_show_path_heading(show::printer &p, const char *format, ...)
{
    p.line("OCNI MPLS PATH:\n");
    char path[MPLS_TE_PATH_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(path, sizeof path, format, args);
    va_end(args);
    const show::printer::scope in = p.indent(2);
    // The finished path goes through "%s", so a percent sign in a key is not read as a format.
    p.line("%s\n", path);
}

void te_show_text_array(show::printer &p, std::string_view key, const char *label, const bag_str_array &array,
                        const char *no_storage)
{
    p.line("%s:: num: %u\n", label, array.count);
    const show::printer::scope values = p.indent(2);
    // Without storage the loop must not run, whatever the count says. A null no_storage leaves the
    // count line standing alone.
    if (array.values == nullptr) {
        if (no_storage != nullptr)
            p.line("val: %s\n", no_storage);
        return;
    }
    const show::printer::scope entries = p.array(key);
    char entry[32];
    for (uint32_t i = 0; i < array.count; ++i) {
        show::format_into(entry, sizeof entry, "val[%d]: ", static_cast<int>(i));
        p.print_text({}, array.values[i], entry, te_text::kNotSet);
    }
}

// Tells the failure, if there is one, and returns the item either way, so the caller still has to
// look at it before using the record. Failures of the get go to the output stream, the others to
// the error stream.
show::decoded te_show_fetch_item(show::session &session, show::printer &p, const char *path, show::bag_ref bag)
{
    show::decoded item = session.fetch(path, bag, true);
    switch (item.failure()) {
    case show::failure::get:
        if (item.status() == ORVO_E_ITEM_NOT_FOUND || item.status() == ORVO_E_NOT_FOUND)
            p.fail(show::stream::out, item.status(), te_text::kItemNotFound);
        else
            p.fail(show::stream::out, item.status(), "%s:%d, (%s)\n", __FILE__, kItemGetFailureLine,
                   velk_strerror(item.status()));
        break;
    case show::failure::memory: p.fail(show::stream::err, item.status(), te_text::kNoMemory, bag.size); break;
    case show::failure::type: p.fail(show::stream::err, 0, te_text::kUnknownType, path); break;
    case show::failure::decode: p.fail(show::stream::err, item.status(), te_text::kDecodeFailed, path); break;
    default: break;
    }
    return item;
}

// Lack of memory ends the report at once. The open, decode and free statuses are checked one after
// another, so one walk can produce several messages.
void te_show_tell_walk(show::printer &p, const show::walk_result &walked, std::uint32_t size)
{
    if (!walked.memory) {
        p.fail(show::stream::err, 0, te_text::kNoMemory, size);
        return;
    }
    switch (walked.open_status) {
    case 0: break;
    case ORVO_E_NOT_FOUND:
    case ORVO_E_DATALIST_NOT_FOUND: p.fail(show::stream::err, walked.open_status, te_text::kProcessNotRunning); break;
    // An empty list is a normal result and gets no message, unlike a list that was not found.
    case ORVO_E_DATALIST_EMPTY: break;
    default:
        p.fail(show::stream::err, walked.open_status, te_text::kDatalistFailed, velk_strerror(walked.open_status),
               walked.open_status);
        break;
    }
    if (walked.decode_status != 0)
        p.fail(show::stream::err, walked.decode_status, te_text::kEntryDecodeFailed, kDatalistShow,
               velk_strerror(walked.decode_status), walked.decode_status);
    if (walked.free_status != 0)
        p.fail(show::stream::err, walked.free_status, te_text::kFreeFailed, kDatalistShow,
               velk_strerror(walked.free_status), walked.free_status);
}

// The key may be empty but not null, since it is formatted with %s into both texts.
void mpls_te_show_key_listing(show::session &session, show::printer &p, const te_key_listing &listing, const char *key)
{
    char list_path[MPLS_TE_LIST_PATH_SIZE] = {};
    show::format_into(list_path, sizeof list_path, "%s%s%s", listing.list_before, key, listing.list_after);

    show::key_list list = session.open_keys(p, list_path, te_text::kListFailed, show::listing::counted);
    // The heading is printed after this check, so a listing that could not be opened leaves no
    // heading without keys.
    if (list.status() != 0)
        return;
    char heading[MPLS_TE_LIST_PATH_SIZE] = {};
    show::format_into(heading, sizeof heading, "%s%s%s", listing.heading_before, key, listing.heading_after);
    p.out("%s\nKeys (%s): ", heading, listing.key_name);
    list.print_line(p, "NO_VALUE", false);
}
