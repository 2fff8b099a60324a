/*
 * status_text.h - a status code as the tools tell it: "TEXT (0xCODE)".
 */
#ifndef STATUS_TEXT_H
#define STATUS_TEXT_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "velk.h"

inline std::string status_text(std::uint32_t status)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%x", status);
    return std::string(velk_strerror(status)) + " (" + code + ")";
}

#endif
