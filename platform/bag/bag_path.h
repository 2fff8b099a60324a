/*
 * bag_path.h - the bag that an item path names. A path's elements are the
 * model's names, each list element (one that holds "__list_") followed by
 * its key, which may hold any text, "__bag_" and "__list_" too. The bag is
 * named by the last element that is no key and holds "__bag_": what follows
 * the last "__bag_" in it.
 */
#ifndef BAG_PATH_H
#define BAG_PATH_H

#include <string_view>
#include <vector>

/* What precedes the bag's name in a path; a bag's path leaf is the marker
 * and its name. */
inline constexpr std::string_view kBagMarker = "__bag_";
inline constexpr std::string_view kListMarker = "__list_";

/* The bag named by a path given as its elements (texts); empty when none is. */
template <class Elements>
std::string_view bag_name_in_elements(const Elements &elements)
{
    std::string_view name;
    bool key = false;
    for (const auto &text : elements) {
        const std::string_view element(text);
        if (key) {
            key = false;
            continue;
        }
        key = element.find(kListMarker) != std::string_view::npos;
        if (const std::size_t at = element.rfind(kBagMarker); at != std::string_view::npos)
            name = element.substr(at + kBagMarker.size());
    }
    return name;
}

/* The same for a path whose every "/" separates elements. */
inline std::string_view bag_name_in_path(std::string_view path)
{
    std::vector<std::string_view> elements;
    for (std::size_t from = 0;;) {
        const std::size_t slash = path.find('/', from);
        elements.push_back(path.substr(from, slash == std::string_view::npos ? slash : slash - from));
        if (slash == std::string_view::npos)
            break;
        from = slash + 1;
    }
    return bag_name_in_elements(elements);
}

#endif
