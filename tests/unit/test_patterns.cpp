/* test_patterns.cpp - the tests' regular expressions, compiled in one place. */
#include "test_patterns.h"

#include <map>
#include <mutex>
#include <regex>

namespace test_patterns {
namespace {

// Looks a pattern up in one process-wide map under a mutex and compiles it on a miss, so whole,
// first, all and replace share the compiled expressions. The returned reference stays valid after
// the lock is released, because nothing here erases an entry and a std::map does not move its
// nodes when others are added.
const std::regex &compiled(const std::string &pattern)
{
    static std::mutex lock;
    static std::map<std::string, std::regex> cache;
    const std::lock_guard<std::mutex> held(lock);
    auto found = cache.find(pattern);
    if (found == cache.end())
        found = cache.emplace(pattern, std::regex(pattern)).first;
    return found->second;
}

Match match_of(const std::smatch &m)
{
    Match match{static_cast<std::size_t>(m.position(0)), static_cast<std::size_t>(m.length(0)), {}};
    // A group that took no part still has an element here, whose str() is empty, so an index in
    // groups stays the group's number in the pattern.
    for (const auto &group : m)
        match.groups.push_back(group.str());
    return match;
}

} // namespace

std::optional<Match> whole(const std::string &text, const std::string &pattern)
{
    std::smatch m;
    if (!std::regex_match(text, m, compiled(pattern)))
        return std::nullopt;
    return match_of(m);
}

std::optional<Match> first(const std::string &text, const std::string &pattern)
{
    std::smatch m;
    if (!std::regex_search(text, m, compiled(pattern)))
        return std::nullopt;
    return match_of(m);
}

std::vector<Match> all(const std::string &text, const std::string &pattern)
{
    std::vector<Match> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), compiled(pattern)); it != std::sregex_iterator();
         ++it)
        found.push_back(match_of(*it));
    return found;
}

std::string replace(const std::string &text, const std::string &pattern, const std::string &format)
{
    return std::regex_replace(text, compiled(pattern), format);
}

} // namespace test_patterns
