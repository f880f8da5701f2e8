/*
 * Checks DynamicLibrary against the system's C library: lookups before a load, a missing module
 * and null names fail without a crash, and a move hands the loaded library on and leaves the
 * source unloaded.
 */
#include <gtest/gtest.h>

#include <utility>

#include "platform/DynamicLibrary.h"

namespace {

TEST(DynamicLibrary, LoadsBareNamesAndFindsSymbols)
{
    DynamicLibrary library;
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(nullptr, library.Symbol("strlen"));
    EXPECT_FALSE(library.Load("libpkcs11-no-such-module.so"));
    EXPECT_FALSE(library.Load(nullptr));
    ASSERT_TRUE(library.Load("libc.so.6"));
    EXPECT_NE(nullptr, library.Symbol("strlen"));
    EXPECT_EQ(nullptr, library.Symbol("no_such_symbol_anywhere"));
    EXPECT_EQ(nullptr, library.Symbol(nullptr));
}

TEST(DynamicLibrary, MovesOwnership)
{
    DynamicLibrary first;
    ASSERT_TRUE(first.Load("libc.so.6"));
    DynamicLibrary second(std::move(first));
    // Reading the moved-from object is intended: it must answer as not loaded.
    EXPECT_FALSE(first.IsLoaded());
    EXPECT_TRUE(second.IsLoaded());
    DynamicLibrary third;
    third = std::move(second);
    EXPECT_FALSE(second.IsLoaded());
    EXPECT_NE(nullptr, third.Symbol("strlen"));
    third.Unload();
    EXPECT_FALSE(third.IsLoaded());
}

}  // namespace
