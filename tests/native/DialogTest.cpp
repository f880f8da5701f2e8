// A call that comes while a dialog of another call is open is handled from
// the dialog's loop, as a page timer's call would be: ReLogin during an open
// Login answers 200 at once, and the Login still signs once the customer has
// typed the PIN. The installed plug-in on a virtual card, behind qomet-native,
// the dialog answered by real X input.

#include <gtest/gtest.h>

#include "tests/e2e/Faces.h"
#include "tests/keys/TestSupport.h"
#include "tests/native/NativeClient.h"
#include "tests/support/VirtualCard.h"

namespace {

using Json = nlohmann::json;
using keystest::Hex;

const char kPin[] = "1234";

Json Call(int id, const std::string& method, Json args)
{
    return {{"id", id}, {"type", "call"}, {"page", "7:0"}, {"method", method}, {"args", std::move(args)}};
}

TEST(NativeDialog, ReLoginDuringAnOpenLoginAnswers200)
{
    qomet::test::VirtualCard cards;
    const int jan = cards.AddCard({"Jan", kPin, "87654321", qomet::test::KeySpec{}});
    const auto& key = *cards.At(jan).key;

    NativeClient host;
    ASSERT_EQ(host.Ask({{"id", 1}, {"type", "open"}, {"page", "7:0"}, {"url", "https://bank.example/login"}}),
              Json({{"id", 1}, {"ok", true}}));
    ASSERT_EQ(host.Ask(Call(2, "SetLanguage", {1}))["ok"], true);
    ASSERT_EQ(host.Ask(Call(3, "SetKey", {"jan", Hex(key.label), key.fingerprint, 10}))["value"], "0");

    host.Send(Call(4, "Login", {"|jan|", "jan", Hex("jkowalski"), Hex("Kowalski Jan"), "2026-12-24 08:00", "C4A1"}));
    XUser user;
    const XUser::Window window = user.WaitWindow(e2e::sign::kTitle);
    EXPECT_EQ(host.Ask(Call(5, "ReLogin", {"|jan|", "jan"})), Json({{"id", 5}, {"ok", true}, {"value", "200"}}));
    EXPECT_TRUE(user.IsShown(e2e::sign::kTitle));

    e2e::Click(user, window, e2e::sign::kLoginEntry);
    user.Type(kPin);
    e2e::Click(user, window, e2e::sign::kLoginSign);
    user.WaitClosed(window);
    const Json login = host.Receive();
    ASSERT_EQ(login["id"], 4);
    const std::string answer = login["value"];
    EXPECT_EQ(answer.substr(0, 2), "0|") << answer;
    EXPECT_NE(answer.find("|jan"), std::string::npos) << answer;
    host.CloseInput();
    EXPECT_EQ(host.Wait(), 0);
}

}  // namespace
