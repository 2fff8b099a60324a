/*
 * mpls_util.cpp - the platform's small utilities.
 *
 * Formats of this platform:
 *   date texts     "YYYY-MM-DD HH:MM:SS.mmm" from nanoseconds and
 *                  "YYYY-MM-DD HH:MM:SS" from seconds, local time; a time
 *                  that cannot be converted, or whose text would not fit the
 *                  26-byte buffer, is "invalid time".
 *   sprint_dhms    "<days>d HH:MM:SS", e.g. "1d 02:03:04", "0d 00:00:05".
 *   truth values   "true" for any non-zero value, else "false".
 * The process registry is in mpls_registry.cpp.
 */
#include "mpls_util.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *kInvalidTime = "invalid time";

void write_date(const struct tm &when, const char *fraction, char *buffer)
{
    long long year = static_cast<long long>(when.tm_year) + 1900;
    int written = std::snprintf(buffer, MPLS_DATE_TEXT_SIZE, "%04lld-%02d-%02d %02d:%02d:%02d%s", year, when.tm_mon + 1,
                                when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec, fraction);
    if (written < 0 || written >= MPLS_DATE_TEXT_SIZE)
        std::snprintf(buffer, MPLS_DATE_TEXT_SIZE, "%s", kInvalidTime);
}

} // namespace

extern "C" {

void *calloc_named(size_t count, size_t size, const char *tag)
{
    // The tag names the block for a reader of the code; nothing records it.
    (void)tag;
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    return std::calloc(count, size);
}

char *safe_strncpy(char *destination, const char *source, size_t bound)
{
    if (!destination || bound == 0)
        return destination;
    std::size_t length = 0;
    if (source) {
        length = strnlen(source, bound - 1);
        std::memcpy(destination, source, length);
    }
    destination[length] = '\0';
    return destination;
}

size_t strnlen_s(const char *text, size_t bound)
{
    return text ? strnlen(text, bound) : 0;
}

void time_ns_to_date_and_time(uint64_t nanoseconds, char *buffer)
{
    if (!buffer)
        return;
    auto seconds = static_cast<time_t>(nanoseconds / 1000000000u);
    struct tm when {};
    if (!localtime_r(&seconds, &when)) {
        std::snprintf(buffer, MPLS_DATE_TEXT_SIZE, "%s", kInvalidTime);
        return;
    }
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03u", static_cast<unsigned>(nanoseconds % 1000000000u / 1000000u));
    write_date(when, fraction, buffer);
}

void time_to_date_and_time(time_t seconds, char *buffer)
{
    if (!buffer)
        return;
    struct tm when {};
    if (!localtime_r(&seconds, &when)) {
        std::snprintf(buffer, MPLS_DATE_TEXT_SIZE, "%s", kInvalidTime);
        return;
    }
    write_date(when, "", buffer);
}

const char *sprint_dhms(uint32_t seconds)
{
    static char text[32];
    std::snprintf(text, sizeof text, "%" PRIu32 "d %02" PRIu32 ":%02" PRIu32 ":%02" PRIu32, seconds / 86400,
                  seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
    return text;
}

const char *mpls_te_bool2truefalse_str(uint32_t value)
{
    return value ? "true" : "false";
}

} // extern "C"
