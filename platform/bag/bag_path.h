/*
 * bag_path.h - the bag that an item path names: the name after the path's
 * last "__bag_", up to the next "/"; empty when the path names none.
 */
#ifndef BAG_PATH_H
#define BAG_PATH_H

#include <string_view>

/* What precedes the bag's name in a path; a bag's path leaf is the marker
 * and its name. */
inline constexpr std::string_view kBagMarker = "__bag_";

inline std::string_view bag_name_in_path(std::string_view path)
{
    const std::size_t at = path.rfind(kBagMarker);
    if (at == std::string_view::npos)
        return {};
    const std::string_view name = path.substr(at + kBagMarker.size());
    return name.substr(0, name.find('/'));
}

#endif
