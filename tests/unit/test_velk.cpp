/*
 * test_velk.cpp - status texts: the codes that the programs print have their
 * own texts, any other code the fallback.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "bag.h"
#include "orvo.h"
#include "velk.h"

namespace {

TEST(Velk, KnownCodesHaveTheirOwnTexts)
{
    EXPECT_STREQ(velk_strerror(0), "success");
    EXPECT_STREQ(velk_strerror(ORVO_E_NOT_FOUND), "no such item or path");
    // A store of an older format is refused by every program with the command that upgrades it.
    EXPECT_NE(std::string(velk_strerror(ORVO_E_STORE_OLDER)).find("orvoctl upgrade"), std::string::npos);

    const std::string unknown = velk_strerror(0x12345678u);
    std::set<std::string> texts;
    for (uint32_t code : {ORVO_E_NOT_FOUND,     ORVO_E_ITEM_NOT_FOUND, ORVO_E_DATALIST_NOT_FOUND, ORVO_E_DATALIST_EMPTY,
                          ORVO_E_LIB_ABSENT,    ORVO_E_STORE_OPEN,     ORVO_E_STORE_IO,           ORVO_E_END,
                          ORVO_E_STORE_MISSING, ORVO_E_STORE_ACCESS,   ORVO_E_STORE_TYPE,         ORVO_E_NOT_A_STORE,
                          ORVO_E_STORE_NEWER,   ORVO_E_STORE_BUSY,     ORVO_E_NO_SPACE,           ORVO_E_STORE_OLDER,
                          ORVO_E_PATH_CONFLICT, BAG_E_TRUNCATED,       BAG_E_WRONG_BAG,           BAG_E_INVALID}) {
        const std::string text = velk_strerror(code);
        EXPECT_NE(text, unknown) << std::hex << code;
        EXPECT_TRUE(texts.insert(text).second) << "two codes share " << text;
    }
}

TEST(Velk, AnyOtherCodeHasTheFallbackText)
{
    const std::string unknown = velk_strerror(0x12345678u);
    EXPECT_EQ(unknown, "unknown status");
    for (uint32_t code : {1u, 0x40818601u, 0x40818500u, 0xffffffffu})
        EXPECT_EQ(velk_strerror(code), unknown) << std::hex << code;
}

} // namespace
