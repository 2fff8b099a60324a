/*
 * test_patterns.h - regular expressions (ECMAScript syntax) for the tests
 * that read texts: pages, program output, captured values.
 *
 * They are compiled in test_patterns.cpp alone: <regex> costs each file
 * that instantiates it seconds of compile time. A pattern is compiled once
 * and kept for later calls.
 */
#ifndef TEST_PATTERNS_H
#define TEST_PATTERNS_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace test_patterns {

/* A match: where it starts in the text, its length, and its text and its
 * groups' (groups[0] the whole match; "" for a group that took no part). */
struct Match {
    std::size_t position = 0;
    std::size_t length = 0;
    std::vector<std::string> groups;
};

/* The match of PATTERN with the whole of TEXT, if it matches. */
std::optional<Match> whole(const std::string &text, const std::string &pattern);
/* The first match of PATTERN in TEXT, if any. */
std::optional<Match> first(const std::string &text, const std::string &pattern);
/* Every match of PATTERN in TEXT, left to right. */
std::vector<Match> all(const std::string &text, const std::string &pattern);
/* TEXT with every match of PATTERN replaced by FORMAT ("$1": group 1). */
std::string replace(const std::string &text, const std::string &pattern, const std::string &format);

} // namespace test_patterns

#endif
