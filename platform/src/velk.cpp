/*
 * velk.cpp - status texts: the text of every status code that the
 * platform's components return, from the one list of codes
 * (status_codes.h), and one text for any code that the list does not hold.
 */
#include "velk.h"

#include "status_codes.h"

extern "C" const char *velk_strerror(uint32_t status)
{
    for (const status_codes::entry &entry : status_codes::kAll)
        if (entry.code == status)
            return entry.text;
    return "unknown status";
}
