/*
 * bag_path.h - the bag that an item path names: the name after the path's
 * last "__bag_", up to the next "/"; empty when the path names none.
 */
#ifndef BAG_PATH_H
#define BAG_PATH_H

#include <string_view>

inline std::string_view bag_name_in_path(std::string_view path)
{
    constexpr std::string_view kMarker = "__bag_";
    const std::size_t at = path.rfind(kMarker);
    if (at == std::string_view::npos)
        return {};
    const std::string_view name = path.substr(at + kMarker.size());
    return name.substr(0, name.find('/'));
}

#endif
