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

/* What precedes the bag's name in a path; a bag's path leaf is the marker
 * and its name. */
inline constexpr std::string_view kBagMarker = "__bag_";
inline constexpr std::string_view kListMarker = "__list_";

/* Reads a path's elements in turn and keeps the bag that they name so far. */
class BagNameScan {
public:
    void add(std::string_view element)
    {
        if (key_) {
            key_ = false;
            return;
        }
        // Both markers begin with "__": one look at each "__" finds them.
        for (std::size_t at = element.find("__"); at != std::string_view::npos; at = element.find("__", at + 1)) {
            const std::string_view rest = element.substr(at);
            if (rest.starts_with(kListMarker))
                key_ = true;
            else if (rest.starts_with(kBagMarker))
                name_ = rest.substr(kBagMarker.size());
        }
    }
    std::string_view name() const { return name_; }

private:
    std::string_view name_;
    bool key_ = false; // the next element is the key of a list
};

/* The bag named by a path given as its elements (texts); empty when none is. */
template <class Elements>
std::string_view bag_name_in_elements(const Elements &elements)
{
    BagNameScan scan;
    for (const auto &text : elements)
        scan.add(std::string_view(text));
    return scan.name();
}

/* The same for a path whose every "/" separates elements. */
inline std::string_view bag_name_in_path(std::string_view path)
{
    BagNameScan scan;
    for (std::size_t from = 0;;) {
        const std::size_t slash = path.find('/', from);
        scan.add(path.substr(from, slash == std::string_view::npos ? slash : slash - from));
        if (slash == std::string_view::npos)
            return scan.name();
        from = slash + 1;
    }
}

#endif
