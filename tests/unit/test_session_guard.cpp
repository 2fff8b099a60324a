/*
 * test_session_guard.cpp - the guarded bind and unbind, compiled with a
 * client library file of the test's own and linked with counting doubles of
 * the component: the file is tested until it is found, never after.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "orvo_session.h"

namespace {

int binds = 0;
int unbinds = 0;
orvo_handle *const kBound = reinterpret_cast<orvo_handle *>(0x1000);

} // namespace

extern "C" uint32_t _orvo_bind(orvo_handle **handle, const char *, uint32_t)
{
    ++binds;
    *handle = kBound;
    return 0;
}

extern "C" uint32_t _orvo_unbind(orvo_handle *handle)
{
    ++unbinds;
    return handle == kBound ? 0 : ORVO_E_INVALID;
}

namespace {

/* One test: the guard's flag lives for the whole process and is never
 * cleared, so the steps run in order. */
TEST(SessionGuard, TestsTheLibraryFileUntilItIsFound)
{
    const std::filesystem::path library = ORVO_CLIENT_LIBRARY;
    std::filesystem::create_directories(library.parent_path());
    std::filesystem::remove(library);

    orvo_handle *handle = nullptr;
    EXPECT_EQ(orvo_bind(&handle, "/root/", 0), ORVO_E_LIB_ABSENT);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(orvo_unbind(kBound), ORVO_E_LIB_ABSENT);
    EXPECT_EQ(binds + unbinds, 0) << "the component is not called while the file is absent";
    EXPECT_EQ(orvo_lib_present, 0);

    std::ofstream(library).put('\0');
    ASSERT_EQ(orvo_bind(&handle, "/root/", 0), 0u) << "the file is tested again on the next call";
    EXPECT_EQ(handle, kBound);
    EXPECT_EQ(binds, 1);
    EXPECT_EQ(orvo_lib_present, 1);

    std::filesystem::remove(library);
    EXPECT_EQ(orvo_unbind(handle), 0u) << "once found, the file is not tested again";
    EXPECT_EQ(orvo_bind(&handle, "/root/", 0), 0u);
    EXPECT_EQ(binds, 2);
    EXPECT_EQ(unbinds, 1);
}

TEST(SessionGuard, ExitStatusKeepsFailuresVisible)
{
    const struct {
        uint32_t result;
        int status;
    } cases[] = {
        {0, 0}, {22, 22}, {ORVO_E_LIB_ABSENT, 1}, {ORVO_E_NOT_FOUND, 1}, {0x40818601u, 1}, {0x1ffu, 0xff},
    };
    for (const auto &c : cases)
        EXPECT_EQ(show_exit_status(c.result), c.status) << std::hex << c.result;
}

} // namespace
