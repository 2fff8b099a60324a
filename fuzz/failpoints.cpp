/*
 * failpoints.cpp - fuzz target for the ORVO_FAILPOINTS rule parser: the
 * bytes as a setting. Every piece between ";" is either taken as a rule or
 * counted as malformed. A setting without malformed rules is then also put in
 * force and asked for each operation, twice, on paths cut from the setting.
 */
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "orvo_internal.h"

namespace {

std::size_t pieces(std::string_view text)
{
    std::size_t count = 0;
    while (true) {
        std::size_t semicolon = text.find(';');
        if (text.substr(0, semicolon).find_first_not_of(" \t\r\n") != std::string_view::npos)
            ++count;
        if (semicolon == std::string_view::npos)
            return count;
        text.remove_prefix(semicolon + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string setting(reinterpret_cast<const char *>(data), size);
    std::size_t malformed = 0;
    const std::size_t taken = orvo::testing::parse_failpoints(setting, &malformed);
    if (taken + malformed > pieces(setting))
        __builtin_trap();
    if (malformed != 0 || setting.find('\0') != std::string::npos)
        return 0;

    setenv("ORVO_FAILPOINTS", setting.c_str(), 1);
    orvo::testing::reload_failpoints();
    const std::string_view path = std::string_view(setting).substr(setting.size() / 2);
    for (int op = 0; op <= static_cast<int>(orvo::Op::datalist_free); ++op)
        for (int call = 0; call < 2; ++call)
            if (orvo::failpoint(static_cast<orvo::Op>(op), path) != 0 && taken == 0)
                __builtin_trap();
    return 0;
}
