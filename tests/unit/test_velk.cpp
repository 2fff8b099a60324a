/*
 * test_velk.cpp - status texts: every code of the list has a text of its
 * own, any other code the fallback, and the status codes' page tells each
 * code with the text that the programs print.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include "orvo.h"
#include "status_codes.h"
#include "test_patterns.h"
#include "velk.h"

namespace {

TEST(Velk, EveryCodeOfTheListHasItsOwnText)
{
    const std::string unknown = velk_strerror(0x12345678u);
    std::set<std::string> texts;
    for (const status_codes::entry &entry : status_codes::kAll) {
        SCOPED_TRACE(entry.name);
        EXPECT_STREQ(velk_strerror(entry.code), entry.text);
        EXPECT_NE(entry.text, unknown);
        EXPECT_TRUE(texts.insert(entry.text).second) << "two codes share " << entry.text;
    }
    EXPECT_STREQ(velk_strerror(ORVO_OK), "success");
    EXPECT_STREQ(velk_strerror(ORVO_E_LIB_ABSENT), "datastore client library not found");
    // A store of an older format is refused by every program with the command that upgrades it.
    EXPECT_NE(std::string(velk_strerror(ORVO_E_STORE_OLDER)).find("orvoctl upgrade"), std::string::npos);
}

TEST(Velk, AnyOtherCodeHasTheFallbackText)
{
    const std::string unknown = velk_strerror(0x12345678u);
    EXPECT_EQ(unknown, "unknown status");
    for (uint32_t code : {1u, 0x40818601u, 0x40818500u, 0xffffffffu})
        EXPECT_EQ(velk_strerror(code), unknown) << std::hex << code;
}

/* The rows "| `0xCODE` | TEXT |..." of the page's tables, by code. */
std::map<std::uint32_t, std::string> documented_codes()
{
    std::ifstream page(STATUS_CODES_PAGE);
    EXPECT_TRUE(page) << STATUS_CODES_PAGE;
    const std::string row = R"(^\| `0x([0-9a-f]{8})` \| ([^|]*[^ |]) \|)";
    std::map<std::uint32_t, std::string> rows;
    std::string line;
    while (std::getline(page, line)) {
        if (const auto match = test_patterns::first(line, row)) {
            EXPECT_TRUE(rows.emplace(std::stoul(match->groups[1], nullptr, 16), match->groups[2]).second)
                << "twice: " << line;
        }
    }
    return rows;
}

TEST(Velk, ThePageTellsEveryCodeWithItsText)
{
    std::map<std::uint32_t, std::string> rows = documented_codes();
    for (const status_codes::entry &entry : status_codes::kAll) {
        if (entry.code == ORVO_OK)
            continue;
        SCOPED_TRACE(entry.name);
        const auto found = rows.find(entry.code);
        ASSERT_NE(found, rows.end()) << "not on the page";
        EXPECT_EQ(found->second, entry.text);
        rows.erase(found);
    }
    for (const auto &[code, text] : rows)
        ADD_FAILURE() << "the page tells 0x" << std::hex << code << " (" << text << "), which the list lacks";
}

} // namespace
