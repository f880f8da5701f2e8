// ChangePIN on a card whose PIN and PUK are both locked: the page has always
// received "91|(null)". Runs in a process of its own: the card is locked
// before the plug-in loads its module.

#include <gtest/gtest.h>

#include "PluginHost.h"
#include "tests/keys/DialogScript.h"
#include "tests/keys/TestSupport.h"
#include "tests/support/VirtualCard.h"

namespace {

TEST(LockedCard, ChangePinAnswers91WithTheOldSecondField)
{
    qomet::test::VirtualCard cards;
    cards.AddCard({"Jan", "1234", "87654321", std::nullopt});
    keystest::LockPins("Jan", true, true);

    CNpapiHost& host = PluginHost::Get();
    NPError created = NPERR_GENERIC_ERROR;
    NPP instance = host.NewInstance(&created);
    ASSERT_EQ(created, NPERR_NO_ERROR);
    NPObject* object = host.ScriptableObject(instance);
    ASSERT_EQ(host.Call(object, "TestComponent").text, "OK|1,3,0,65");
    // The lock is said; no PIN window opens.
    DialogScript locked;
    locked.On("", {DialogScript::Record(), DialogScript::PressAnyButton()});
    const auto result = host.Call(object, "ChangePIN");
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, "91|(null)");
    EXPECT_TRUE(result.textFromAllocator);
    EXPECT_EQ(locked.handled.size(), 1u);
    ASSERT_EQ(locked.seen.size(), 1u);
    EXPECT_NE(locked.seen[0].find("PIN zablokowany"), std::string::npos) << locked.seen[0];
    host.browserFuncs().releaseobject(object);
    host.DestroyInstance(instance);
}

}  // namespace
