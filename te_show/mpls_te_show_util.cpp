/*
 * mpls_te_show_util.cpp - the fetch-and-print primitives of ocni_te_show:
 * every failure is reported here, in the words the front end expects, and
 * the primitive returns having released what it obtained.
 */
#include "mpls_te_show_util.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bag.h"
#include "mpls_util.h"
#include "velk.h"

orvo_handle *mpls_te_orvo_handle = nullptr;

namespace {

/* The item-get failure message carries a fixed line number that the logs
 * of this tool have always shown. */
constexpr int kItemGetFailureLine = 58;
constexpr char kRecordTag[] = "MPLS-TE decoded bag";
constexpr char kDatalistShow[] = "mpls_te_generic_datalist_show";

struct free_deleter {
    void operator()(void *block) const { free(block); }
};
using heap_block = std::unique_ptr<void, free_deleter>;

struct list_deleter {
    void operator()(struct orvo_list *list) const { orvo_list_free(list); }
};

__attribute__((format(printf, 2, 0)))
void te_show_vline(int indent, const char *format, va_list args)
{
    char line[MPLS_TE_LINE_SIZE];
    if (vsnprintf(line, sizeof line, format, args) < 0)
        line[0] = '\0';
    printf("%*s%s", indent, "", line);
}

/* Decodes every entry of an open data list into one reused record. */
void walk_datalist(struct orvo_datalist *list, const mpls_te_datalist_show_params &params, void *record)
{
    const char *name = nullptr;
    uint32_t item_type = ORVO_ITEM_TYPE_BAG;
    const void *data = nullptr;
    uint32_t length = 0;
    uint32_t unused = 0;

    uint32_t status = orvo_datalist_next(list, &name, &item_type, &data, &length, &unused);
    if (status != 0 || name == nullptr || data == nullptr) {
        params.printer(nullptr);
        return;
    }
    do {
        const uint32_t decoded = bag_decode(data, length, record, params.descriptor);
        if (decoded != 0) {
            fprintf(stderr, "%s: Cannot decode the requested information from system database: %s (0x%x)\n",
                    kDatalistShow, velk_strerror(decoded), decoded);
            return;
        }
        params.printer(record);
        bag_free_indirections(record, params.descriptor);
        status = orvo_datalist_next(list, &name, &item_type, &data, &length, &unused);
    } while (status == 0 && name != nullptr && data != nullptr);
}

}  // namespace

void mpls_te_format_path(char *buffer, size_t size, const char *format, ...)
{
    if (buffer == nullptr || size == 0)
        return;
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, size, format, args);
    va_end(args);
    buffer[size - 1] = '\0';
}

void mpls_te_item_show_params_init(mpls_te_item_show_params *params, const char *path,
                                   mpls_te_printer printer, const bag_descriptor *descriptor,
                                   uint32_t record_size)
{
    if (params == nullptr)
        return;
    params->path = path;
    params->printer = printer;
    params->descriptor = descriptor;
    params->record_size = record_size;
    params->quiet = 0;
}

void mpls_te_datalist_show_params_init(mpls_te_datalist_show_params *params, const char *path,
                                       const char *filter, mpls_te_printer printer,
                                       const bag_descriptor *descriptor, uint32_t record_size,
                                       uint32_t chunk_size)
{
    if (params == nullptr)
        return;
    params->path = path;
    params->filter = filter;
    params->printer = printer;
    params->descriptor = descriptor;
    params->record_size = record_size;
    params->chunk_size = chunk_size;
}

void mpls_te_generic_item_show(const mpls_te_item_show_params *params)
{
    if (params == nullptr)
        return;

    uint32_t item_type = ORVO_ITEM_TYPE_BAG;
    void *raw = nullptr;
    uint32_t length = 0;
    const uint32_t status = orvo_item_get(mpls_te_orvo_handle, params->path, &item_type, &raw, &length, 0);
    const heap_block data(raw);
    if (status == ORVO_E_ITEM_NOT_FOUND || status == ORVO_E_NOT_FOUND) {
        if ((params->quiet & MPLS_TE_QUIET_NOT_FOUND) == 0)
            printf("Item Not found\n");
        return;
    }
    if (status != 0) {
        printf("%s:%d, (%s)\n", __FILE__, kItemGetFailureLine, velk_strerror(status));
        return;
    }

    const heap_block record(calloc_named(1, params->record_size, kRecordTag));
    if (!record) {
        fprintf(stderr, "Not enough memory to allocate bag of size %u", params->record_size);
        return;
    }
    if (item_type != ORVO_ITEM_TYPE_BAG) {
        fprintf(stderr, "Unknown data type returned by get for path [%s]", params->path);
        return;
    }
    if (bag_decode(data.get(), length, record.get(), params->descriptor) != 0) {
        fprintf(stderr, "Failure to decode bag for path [%s]", params->path);
        return;
    }
    if (params->printer != nullptr)
        params->printer(record.get());
    bag_free_indirections(record.get(), params->descriptor);
}

void mpls_te_show_item(const char *path, mpls_te_printer printer, const bag_descriptor *descriptor,
                       uint32_t record_size)
{
    mpls_te_item_show_params params;
    mpls_te_item_show_params_init(&params, path, printer, descriptor, record_size);
    mpls_te_generic_item_show(&params);
}

void mpls_te_generic_datalist_show(const mpls_te_datalist_show_params *params)
{
    if (params == nullptr || params->path == nullptr || params->filter == nullptr ||
        params->printer == nullptr || params->descriptor == nullptr || params->record_size == 0) {
        fprintf(stderr, "Invalid argument\n");
        return;
    }

    const heap_block record(calloc_named(1, params->record_size, kRecordTag));
    if (!record) {
        fprintf(stderr, "Not enough memory to allocate bag of size %u", params->record_size);
        return;
    }
    char filter[MPLS_TE_FILTER_SIZE];
    safe_strncpy(filter, params->filter, sizeof filter);

    struct orvo_datalist *list = nullptr;
    const uint32_t status = orvo_chunk_datalist(mpls_te_orvo_handle, params->path, filter,
                                                params->chunk_size, &list, 0);
    switch (status) {
    case 0:
        walk_datalist(list, *params, record.get());
        break;
    case ORVO_E_NOT_FOUND:
    case ORVO_E_DATALIST_NOT_FOUND:
        fprintf(stderr, "TE:process not running\n");
        break;
    case ORVO_E_DATALIST_EMPTY:
        break;
    default:
        fprintf(stderr, "Error retrieving data from TE. rc=%s (0x%x)", velk_strerror(status), status);
        break;
    }

    if (list != nullptr) {
        const uint32_t freed = orvo_datalist_free(list);
        if (freed != 0)
            fprintf(stderr, "%s: Cannot free the data from system database: %s (0x%x)\n", kDatalistShow,
                    velk_strerror(freed), freed);
    }
}

void mpls_te_show_keys(const char *heading, const char *key_name, struct orvo_list *list, uint32_t count)
{
    printf("%s\nKeys (%s): ", heading, key_name);
    if (count == 0) {
        printf("NO_VALUE\n");
        printf("\n");
        return;
    }
    uint32_t printed = 0;
    const char *key = nullptr;
    uint32_t unused1 = 0;
    uint32_t unused2 = 0;
    while (list != nullptr && printed < count && orvo_list_next(list, &key, &unused1, &unused2) == 0 &&
           key != nullptr) {
        printf(printed < count - 1 ? "%s, " : "%s", key);
        ++printed;
    }
    printf("\n");
    printf("\n");
}

void mpls_te_show_key_listing(const char *list_path, const char *heading, const char *key_name)
{
    uint32_t count = 0xffffffffu;
    struct orvo_list *opened = nullptr;
    const uint32_t status = orvo_list(mpls_te_orvo_handle, list_path, "", &count, &opened, 0);
    const std::unique_ptr<struct orvo_list, list_deleter> list(opened);
    if (status != 0) {
        printf("Error initializing list %s: %s (0x%x)\n", list_path, velk_strerror(status), status);
        return;
    }
    mpls_te_show_keys(heading, key_name, list.get(), count);
}

void te_show_line(int indent, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    te_show_vline(indent, format, args);
    va_end(args);
}

void te_show_text(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    te_show_vline(0, format, args);
    va_end(args);
}

void te_show_opt_u64(int indent, const char *label, const uint64_t *value)
{
    te_show_line(indent, "%s ", label);
    if (value != nullptr)
        te_show_text("%" PRIu64 "\n", *value);
    else
        te_show_line(0, "NOT_SET\n");
}

void te_show_opt_u8(int indent, const char *label, const uint8_t *value)
{
    te_show_line(indent, "%s ", label);
    if (value != nullptr)
        te_show_text("%u\n", *value);
    else
        te_show_line(0, "NOT_SET\n");
}

void te_show_opt_kbits(int indent, const char *label, const uint64_t *value)
{
    te_show_line(indent, "%s", label);
    if (value != nullptr)
        te_show_line(0, " %" PRIu64 " kbits/sec\n", *value);
    else
        te_show_line(0, " %s\n", "NOT_SET");
}

void te_show_opt_time_ns(int indent, const char *label, const uint64_t *value)
{
    char date[MPLS_DATE_TEXT_SIZE] = {};
    te_show_line(indent, "%s", label);
    if (value != nullptr) {
        time_ns_to_date_and_time(*value, date);
        te_show_line(0, " (%" PRIu64 "), %s\n", *value, date);
    } else {
        te_show_line(0, " %s\n", "NOT_SET");
    }
}
