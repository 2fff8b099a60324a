/*
 * velk.cpp - status texts: one table of every status code that the
 * platform's components return, with a short text each, and one text for any
 * code that the table does not hold.
 */
#include "velk.h"

#include <algorithm>
#include <iterator>

#include "bag.h"
#include "orvo.h"

namespace {

// Turns a numeric status into a short constant text by scanning one table of code and text pairs.
// A second list holds the codes alone, and checks at compile time compare the two, so the lookup
// finds at most one row for a listed code. Nothing is written at run time, so calls share no
// changing state and need no order.
struct StatusText {
    uint32_t code;
    const char *text;
};

/* Every status code that orvo.h and bag.h define, and success. */
constexpr uint32_t kKnownCodes[] = {
    ORVO_OK,
    ORVO_E_NOT_FOUND,
    ORVO_E_ITEM_NOT_FOUND,
    ORVO_E_DATALIST_NOT_FOUND,
    ORVO_E_DATALIST_EMPTY,
    ORVO_E_LIB_ABSENT,
    ORVO_E_STORE_OPEN,
    ORVO_E_STORE_IO,
    ORVO_E_INVALID,
    ORVO_E_NO_MEMORY,
    ORVO_E_NOT_BOUND,
    ORVO_E_END,
    ORVO_E_STORE_MISSING,
    ORVO_E_STORE_ACCESS,
    ORVO_E_STORE_TYPE,
    ORVO_E_NOT_A_STORE,
    ORVO_E_STORE_NEWER,
    ORVO_E_STORE_BUSY,
    ORVO_E_NO_SPACE,
    ORVO_E_STORE_OLDER,
    ORVO_E_PATH_CONFLICT,
    BAG_E_TRUNCATED,
    BAG_E_WRONG_BAG,
    BAG_E_BAD_HEADER,
    BAG_E_TRAILING,
    BAG_E_BAD_VALUE,
    BAG_E_NO_MEMORY,
    BAG_E_BAD_DESCRIPTOR,
    BAG_E_INVALID,
};

// A new status needs a row here and an entry in kKnownCodes. Adding just one of the two stops the
// build; adding neither does not, and the code then reads as "unknown status".
constexpr StatusText kTexts[] = {
    {ORVO_OK, "success"},
    {ORVO_E_NOT_FOUND, "no such item or path"},
    {ORVO_E_ITEM_NOT_FOUND, "item not found"},
    {ORVO_E_DATALIST_NOT_FOUND, "data list not found"},
    {ORVO_E_DATALIST_EMPTY, "data list is empty"},
    {ORVO_E_LIB_ABSENT, "datastore client library not found"},
    {ORVO_E_STORE_OPEN, "cannot open the datastore"},
    {ORVO_E_STORE_IO, "datastore read or write failed"},
    {ORVO_E_INVALID, "invalid argument"},
    {ORVO_E_NO_MEMORY, "out of memory"},
    {ORVO_E_NOT_BOUND, "no datastore session"},
    {ORVO_E_END, "end of list"},
    {ORVO_E_STORE_MISSING, "no such datastore file"},
    {ORVO_E_STORE_ACCESS, "permission denied on the datastore"},
    {ORVO_E_STORE_TYPE, "datastore is not a regular file"},
    {ORVO_E_NOT_A_STORE, "not an Orvo datastore, or damaged"},
    {ORVO_E_STORE_NEWER, "datastore of a newer format"},
    {ORVO_E_STORE_BUSY, "datastore busy"},
    {ORVO_E_NO_SPACE, "no space left on the device"},
    {ORVO_E_STORE_OLDER, "datastore of an older format: upgrade it with orvoctl upgrade FILE"},
    {ORVO_E_PATH_CONFLICT, "path read as other elements than a stored one"},
    {BAG_E_TRUNCATED, "bag data truncated"},
    {BAG_E_WRONG_BAG, "item holds another bag"},
    {BAG_E_BAD_HEADER, "not a bag item"},
    {BAG_E_TRAILING, "extra bytes after bag data"},
    {BAG_E_BAD_VALUE, "bag value out of range"},
    {BAG_E_NO_MEMORY, "out of memory decoding a bag"},
    {BAG_E_BAD_DESCRIPTOR, "unusable bag descriptor"},
    {BAG_E_INVALID, "invalid bag argument"},
};

// Returned instead of null, so a caller can print the result for any status without a check.
constexpr const char *kUnknownText = "unknown status";

constexpr bool every_code_has_one_text()
{
    return std::all_of(std::begin(kKnownCodes), std::end(kKnownCodes), [](uint32_t code) {
        // Comparing with 1 catches a missing text (count 0) as well as a repeated row or two names
        // that share one value (count 2).
        return std::count_if(std::begin(kTexts), std::end(kTexts),
                             [code](const StatusText &entry) { return entry.code == code; }) == 1;
    });
}

// Both arrays hold 29 entries. A thirtieth text with an unlisted code would still leave each known
// code with one match, so only the sizes show it.
static_assert(std::size(kTexts) == std::size(kKnownCodes), "a status text for a code that no header defines");
static_assert(every_code_has_one_text(), "a status code without exactly one text");

} // namespace

// The result points to a string literal: it lasts as long as the program and must not be freed or
// changed.
extern "C" const char *velk_strerror(uint32_t status)
{
    for (const StatusText &entry : kTexts)
        if (entry.code == status)
            return entry.text;
    return kUnknownText;
}
