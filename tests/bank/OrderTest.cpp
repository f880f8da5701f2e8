// Orders: the bank verifies the customer's signature over the exact order
// bytes, reads the ISO-8859-2 records back, and records every order with its
// verdict; malformed calls are refused and recorded nowhere.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "bank/Latin2.h"
#include "codes/Hex.h"
#include "tests/bank/BankFixture.h"

namespace qomet::bank::test {
namespace {

// Every test here starts with one customer enrolled under `key`, the customer 10000001 that
// PostOrder names. A test that needs a signature from someone else makes a fresh CardKey, which
// the bank does not hold until Enrol is called with it.
class Orders : public BankFixture {
protected:
  void SetUp() override
  {
    BankFixture::SetUp();
    Enrol(key);
  }

  // An order as qomet.js builds it from UTF-8 text.
  static std::string Latin2Order(const std::string& utf8) { return *Latin2::FromUtf8(utf8); }

  // The order travels as hex because its ISO-8859-2 bytes need not be valid UTF-8, which JSON text
  // must be. The signature is handed in ready made, so a test can pair an order with a signature
  // of other bytes or by another key.
  Reply PostOrder(const std::string& order, const std::string& signatureHex, const char* kind = "sign")
  {
    return Post("/api/orders",
                {{"customer", "10000001"}, {"order", Hex::Encode(order)}, {"signature", signatureHex}, {"kind", kind}});
  }

  CardKey key;
};

TEST_F(Orders, ASignedOrderIsVerifiedAndReadAsTheCustomerSawIt)
{
  // The line break inside the third value is part of the order: a record ends at its bar, not at
  // the end of a line.
  const std::string order = Latin2Order("1:Odbiorca:Zażółć Gęślą|2:Kwota:100,00 PLN|3:Tytuł:Faktura 7\nmarzec|"
                                        "_IDENTYFIKACJA:10000001|");
  // The signature covers the ISO-8859-2 bytes themselves, not the hex they are posted as.
  const Reply reply = PostOrder(order, key.SignHex(order));
  ASSERT_EQ(200, reply.status) << reply.body.Dump();
  EXPECT_EQ("verified", reply.body["verdict"]);
  EXPECT_EQ(key.Fingerprint(), reply.body["fingerprint"]);
  // Each [] returns a copy, and the reference keeps the last one alive to the end of the test.
  const auto& rows = reply.body["order"]["orders"][0]["rows"];
  // Four fields were sent but three are rows: _IDENTYFIKACJA is answered apart, as the order's
  // identification.
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ("Zażółć Gęślą", rows[0]["value"]);
  EXPECT_EQ("Tytuł", rows[2]["name"]);
  EXPECT_EQ("Faktura 7\nmarzec", rows[2]["value"]);
  EXPECT_EQ("3", rows[2]["id"]);
  EXPECT_EQ("10000001", reply.body["order"]["identification"]);

  const auto records = Records()["orders"];
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ("verified", records[0]["verdict"]);
  EXPECT_EQ(Hex::Encode(order), records[0]["data"]);
  EXPECT_EQ(reply.body["record"], records[0]["record"]);
}

TEST_F(Orders, ABatchIsReadOrderByOrder)
{
  // Each _ZLECENIE_ opens a new order, so the first holds two rows and the second one. Field
  // numbers start again at 1 in each.
  const std::string batch = "_ZLECENIE_|1:Kwota:1,00|2:Tytul:a|_ZLECENIE_|1:Kwota:2,00|";
  const Reply reply = PostOrder(batch, key.SignHex(batch), "sign2");
  ASSERT_EQ(200, reply.status) << reply.body.Dump();
  const auto& orders = reply.body["order"]["orders"];
  ASSERT_EQ(2u, orders.size());
  EXPECT_EQ(2u, orders[0]["rows"].size());
  EXPECT_EQ("2,00", orders[1]["rows"][0]["value"]);
  EXPECT_EQ("sign2", Records()["orders"][0]["kind"]);
}

TEST_F(Orders, AMultilineOrderIsReadWithItsValuesAsTheyStand)
{
  const std::string order = Latin2Order("MULTILINE|1:Treść:pierwsza linia\r\ndruga|");
  const Reply reply = PostOrder(order, key.SignHex(order));
  ASSERT_EQ(200, reply.status) << reply.body.Dump();
  EXPECT_EQ(true, reply.body["order"]["multiline"]);
  EXPECT_EQ("pierwsza linia\r\ndruga", reply.body["order"]["orders"][0]["rows"][0]["value"]);
  // The whole text comes back in UTF-8 with its MULTILINE mark, while the row above holds the bare
  // value.
  EXPECT_EQ("MULTILINE|1:Treść:pierwsza linia\r\ndruga|", reply.body["order"]["text"]);
}

// The signature is a function, not a string, because the table is built before the fixture has
// made its key. The order has a default, so only the rows about unreadable text give their own.
struct Refusal {
  const char* name;
  const char* code;
  std::function<std::string(const CardKey&, const std::string& order)> signature;
  std::string order = "1:Kwota:100,00 PLN|";
};

class OrderRefusals : public Orders, public ::testing::WithParamInterface<Refusal> {};

// A refused order still leaves exactly one record, and its reason is the message the caller was
// given.
TEST_P(OrderRefusals, AreRecordedWithTheirVerdict)
{
  const std::string order = GetParam().order;
  const Reply reply = PostOrder(order, GetParam().signature(key, order));
  EXPECT_EQ(422, reply.status) << reply.body.Dump();
  EXPECT_EQ(GetParam().code, reply.body["error"]["code"]);
  EXPECT_EQ("refused", reply.body["verdict"]);
  const auto records = Records()["orders"];
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ("refused", records[0]["verdict"]);
  EXPECT_EQ(reply.body["error"]["message"], records[0]["reason"]);
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

// The last two rows carry a correct signature, so their refusal can come only from reading the
// text. In "1:Kwota:100|2:Tytul:abc" the second record lacks its closing bar.
const Refusal kRefusals[] = {
    {"SignedByAnotherKey", "bad-signature", [](const CardKey&, const std::string& o) { return CardKey().SignHex(o); }},
    {"SignatureOfOtherBytes", "bad-signature",
     [](const CardKey& k, const std::string& o) { return k.SignHex(o + " "); }},
    {"SignatureWithAFlippedBit", "bad-signature",
     [](const CardKey& k, const std::string& o) {
       std::string hex = k.SignHex(o);
       // The digit always changes and stays a hex digit, so the call fails on the signature and
       // not as bad hex. Digit 10 lies in the sixth byte.
       hex[10] = hex[10] == '0' ? '1' : '0';
       return hex;
     }},
    {"NameBarValueText", "unreadable-order", [](const CardKey& k, const std::string& o) { return k.SignHex(o); },
     "Kwota|100,00|"},
    {"UnfinishedRecord", "unreadable-order", [](const CardKey& k, const std::string& o) { return k.SignHex(o); },
     "1:Kwota:100|2:Tytul:abc"},
};

// The case's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Bank, OrderRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Orders, AnOrderCountsOnce)
{
  const std::string order = "1:Kwota:100,00 PLN|2:Tytul:czynsz|_IDENTYFIKACJA:10000001/A1|";
  const std::string signature = key.SignHex(order);
  // A refused attempt does not use the order up: the same bytes, rightly signed, are accepted
  // next.
  EXPECT_EQ("bad-signature", PostOrder(order, CardKey().SignHex(order)).body["error"]["code"]);
  const Reply first = PostOrder(order, signature);
  ASSERT_EQ(200, first.status) << first.body.Dump();

  // Another kind does not make it another order.
  for (const char* kind : {"sign", "sign2"}) {
    const Reply again = PostOrder(order, signature, kind);
    EXPECT_EQ(409, again.status) << kind;
    EXPECT_EQ("order-replayed", again.body["error"]["code"]) << kind;
    EXPECT_EQ("refused", again.body["verdict"]) << kind;
    // The refusal points to the record of the order that was accepted, not to an earlier replay.
    EXPECT_NE(std::string::npos,
              again.body["error"]["message"].Text().find("record " + first.body["record"].Dump()));
  }
  // The same transfer under a reference of its own is another order; so is
  // the same text signed by another customer.
  const std::string second = "1:Kwota:100,00 PLN|2:Tytul:czynsz|_IDENTYFIKACJA:10000001/A2|";
  EXPECT_EQ(200, PostOrder(second, key.SignHex(second)).status);
  const CardKey other;
  Enrol(other, "Anna", "Nowak");
  // PostOrder always names customer 10000001, so this call is written out. It also leaves out the
  // kind, which the bank accepts.
  const Reply theirs = Post("/api/orders", {{"customer", "10000002"}, {"order", Hex::Encode(order)},
                                            {"signature", other.SignHex(order)}});
  EXPECT_EQ(200, theirs.status) << theirs.body.Dump();

  const auto records = Records()["orders"];
  // One bad signature, one accepted order, two replays, the second reference and the other
  // customer's order make 1 + 1 + 2 + 1 + 1 = 6, in the order they were posted.
  ASSERT_EQ(6u, records.size());
  const char* verdicts[] = {"refused", "verified", "refused", "refused", "verified", "verified"};
  for (size_t n = 0; n < records.size(); ++n)
    EXPECT_EQ(verdicts[n], records[n]["verdict"]) << n;
  // This replay adds a seventh record, but `records` was fetched before it. Equal messages show
  // that a later replay still names the first record.
  EXPECT_EQ(records[2]["reason"], PostOrder(order, signature).body["error"]["message"]);
  EXPECT_TRUE(AliveAndIntact());
}

// The same order posted by many clients at once: exactly one is carried out.
TEST_F(Orders, AnOrderPostedAtOnceCountsOnce)
{
  const std::string order = "1:Kwota:5,00 PLN|2:Tytul:bilet|_IDENTYFIKACJA:10000001/R1|";
  const std::string signature = key.SignHex(order);
  constexpr int kClients = 12;
  // Both vectors get their full size before the threads start, and each thread writes only its own
  // element, so no lock is needed.
  std::vector<int> statuses(kClients, 0);
  std::vector<std::string> codes(kClients);
  std::vector<std::thread> clients;
  for (int n = 0; n < kClients; ++n) {
    clients.emplace_back([&, n] {
      const Reply reply = PostOrder(order, signature, n % 2 ? "sign2" : "sign");
      statuses[n] = reply.status;
      // The accepted client leaves its code empty, so 11 of the 12 codes are "order-replayed".
      if (reply.status != 200)
        codes[n] = reply.body["error"]["code"].Text();
    });
  }
  for (auto& client : clients)
    client.join();
  EXPECT_EQ(1, std::count(statuses.begin(), statuses.end(), 200));
  EXPECT_EQ(kClients - 1, std::count(statuses.begin(), statuses.end(), 409));
  EXPECT_EQ(kClients - 1, std::count(codes.begin(), codes.end(), "order-replayed"));
  const auto records = Records()["orders"];
  // The losers are recorded too: 12 records, one of them verified.
  ASSERT_EQ(size_t(kClients), records.size());
  int verified = 0;
  for (const auto& record : records.Elements())
    verified += record["verdict"] == "verified";
  EXPECT_EQ(1, verified);
  EXPECT_TRUE(AliveAndIntact());
}

// As in the pages' JSON.parse.
TEST_F(Orders, OfARepeatedFieldTheLastCounts)
{
  const std::string order = "1:Kwota:1|";
  // The body is written by hand because TestJson::Set replaces a member of the same name and so
  // cannot build a repeated one. If the first customer counted, the answer would be 404, as
  // 10000009 is not enrolled.
  const Reply reply = PostText("/api/orders",
                               "{\"customer\": \"10000009\", \"order\": \"" + Hex::Encode(order) +
                                   "\", \"signature\": \"" + key.SignHex(order) + "\", \"customer\": \"10000001\"}",
                               "application/json");
  EXPECT_EQ(200, reply.status) << reply.body;
  EXPECT_EQ("10000001", reply.body["customer"]);
}

// A text in the database that is not UTF-8 (the bank writes none) is
// answered with U+FFFD in place of the bad bytes, not refused.
TEST_F(Orders, AStoredTextThatIsNoUtf8IsAnsweredRepaired)
{
  const std::string order = "1:Kwota:1|";
  // A refused order is posted first so that there is a record with a reason to spoil.
  ASSERT_EQ(422, PostOrder(order, CardKey().SignHex(order)).status);
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open((data_ + "/bank.sqlite").c_str(), &db));
  // The cast keeps the blob's bytes as they are: K, 0xFF, L. The byte 0xFF occurs nowhere in valid
  // UTF-8.
  const int spoilt = sqlite3_exec(db, "UPDATE orders SET reason = CAST(X'4BFF4C' AS TEXT)", nullptr, nullptr, nullptr);
  // Closed before the result is checked, since a failed ASSERT leaves the test at once.
  sqlite3_close(db);
  ASSERT_EQ(SQLITE_OK, spoilt);
  const Reply records = Get("/api/records");
  EXPECT_EQ(200, records.status) << records.body;
  EXPECT_EQ("K\uFFFDL", records.body["orders"][0]["reason"]);
}

TEST_F(Orders, MalformedCallsAreRefusedAndRecordedNowhere)
{
  const std::string order = "1:Kwota:1|";
  const std::string signature = key.SignHex(order);
  // Each case below changes one field of this call, so the answer can be put down to that field.
  const TestJson good = {{"customer", "10000001"}, {"order", Hex::Encode(order)}, {"signature", signature}};
  struct Case {
    const char* field;
    TestJson value;
    int status;
    const char* code;
  };
  // A null counts as a missing field, a number or an empty order as a bad one. "010000001" is
  // 10000001 with a leading zero and still names no customer.
  const Case cases[] = {
      {"order", "41G", 400, "bad-hex"},          {"order", "", 400, "bad-field"},
      {"signature", nullptr, 400, "missing-field"}, {"signature", 12, 400, "bad-field"},
      {"customer", "10000009", 404, "unknown-customer"}, {"customer", "010000001", 404, "unknown-customer"},
      {"kind", "sign3", 400, "bad-field"},
  };
  const auto before = State();
  for (const auto& c : cases) {
    TestJson in = good;
    in.Set(c.field, c.value);
    const Reply reply = Post("/api/orders", in);
    EXPECT_EQ(c.status, reply.status) << c.field << " " << c.value;
    EXPECT_EQ(c.code, reply.body["error"]["code"]) << c.field << " " << c.value;
  }
  EXPECT_EQ(before, State());
  // The unspoilt call is accepted, so none of the refusals came from the fields the cases share.
  EXPECT_EQ(200, Post("/api/orders", good).status);
}

}  // namespace
}  // namespace qomet::bank::test
