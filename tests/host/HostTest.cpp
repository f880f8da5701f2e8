// The test host's own watch over allocator and references, without a plug-in.

#include <gtest/gtest.h>

#include "host/CNpapiHost.h"

namespace {

TEST(Host, TracksEveryBlock)
{
    CNpapiHost host;
    NPNetscapeFuncs& f = host.browserFuncs();
    void* a = f.memalloc(5);
    // A request for zero bytes must still give a real block that is counted and has to be freed.
    void* b = f.memalloc(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(host.LiveBlocks(), 2u);
    EXPECT_TRUE(host.IsLiveBlock(a, 5));
    EXPECT_FALSE(host.IsLiveBlock(a, 4));
    f.memfree(a);
    // The repeated free and the free of a stack address below are the two bad frees expected; the
    // first free of the block is not counted.
    f.memfree(a);
    int local = 0;
    f.memfree(&local);
    EXPECT_EQ(host.badFrees(), 2);
    f.memfree(b);
    EXPECT_EQ(host.LiveBlocks(), 0u);
    // Refusal goes by exact size: 9 bytes fail while 8 still succeed.
    host.RefuseAllocationSize(9);
    EXPECT_EQ(f.memalloc(9), nullptr);
    void* c = f.memalloc(8);
    EXPECT_NE(c, nullptr);
    f.memfree(c);
}

TEST(Host, CountsReferencesOfThePageObjects)
{
    CNpapiHost host;
    NPNetscapeFuncs& f = host.browserFuncs();
    NPObject* window = nullptr;
    ASSERT_EQ(f.getvalue(nullptr, NPNVWindowNPObject, &window), NPERR_NO_ERROR);
    EXPECT_EQ(window, host.windowObject());
    // One reference is the page's own and one was added by getvalue for the caller; after the
    // release below, 1 is left.
    EXPECT_EQ(host.ReferenceCount(window), 2);
    NPVariant location;
    ASSERT_TRUE(f.getproperty(nullptr, window, f.getstringidentifier("location"), &location));
    ASSERT_EQ(location.type, NPVariantType_Object);
    NPVariant href;
    ASSERT_TRUE(f.getproperty(nullptr, location.value.objectValue, f.getstringidentifier("href"), &href));
    ASSERT_EQ(href.type, NPVariantType_String);
    // An NPString carries its length and need not end in a zero byte, so the text is built from
    // both fields.
    EXPECT_EQ(std::string(href.value.stringValue.UTF8Characters, href.value.stringValue.UTF8Length),
              "https://bank.example/qomet/index.html");
    // Variants own what they hold: this frees the string, and the next call drops the reference to
    // the location object. The counts below depend on both.
    f.releasevariantvalue(&href);
    f.releasevariantvalue(&location);
    f.releaseobject(window);
    EXPECT_EQ(host.ReferenceCount(host.windowObject()), 1);
    EXPECT_EQ(host.ReferenceCount(host.locationObject()), 1);
    EXPECT_EQ(host.LiveBlocks(), 0u);
    f.releaseobject(window);  // the page's own reference: not the plug-in's to drop
    EXPECT_EQ(host.badReleases(), 1);
}

TEST(Host, IdentifiersAreStable)
{
    CNpapiHost host;
    NPNetscapeFuncs& f = host.browserFuncs();
    // The repeated "a" checks that equal names share an identifier within one batch; the later
    // single lookup of "b" checks the same across calls.
    const NPUTF8* names[] = {"a", "b", "a"};
    NPIdentifier ids[3];
    f.getstringidentifiers(names, 3, ids);
    EXPECT_EQ(ids[0], ids[2]);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(ids[1], f.getstringidentifier("b"));
    // The returned text is a copy owned by the caller, hence the memfree at the end.
    NPUTF8* text = f.utf8fromidentifier(ids[1]);
    EXPECT_STREQ(text, "b");
    f.memfree(text);
}

}  // namespace
