/*
 * golden_match.h - how a golden case's expected text is compared with what
 * a program printed, shared by the golden test (the programs run as
 * processes) and the in-process test of the programs' printers.
 */
#ifndef GOLDEN_MATCH_H
#define GOLDEN_MATCH_H

#include <cstddef>
#include <string_view>

namespace golden {

/* Exact text where "{{any}}" matches any run of characters within one line. */
inline bool matches(std::string_view pattern, std::string_view text)
{
    static constexpr std::string_view any = "{{any}}";
    const std::size_t at = pattern.find(any);
    if (at == std::string_view::npos)
        return pattern == text;
    if (text.substr(0, at) != pattern.substr(0, at))
        return false;
    const std::string_view rest = pattern.substr(at + any.size());
    for (std::size_t skip = at; skip <= text.size(); ++skip) {
        if (matches(rest, text.substr(skip)))
            return true;
        if (skip < text.size() && text[skip] == '\n')
            break;
    }
    return false;
}

} // namespace golden

#endif
