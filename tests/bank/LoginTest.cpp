// Login: the bank's challenge is random, answered once, for one customer and
// for a short time; the signed login record must be the one the bank expects.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "bank/BankService.h"
#include "bank/Latin2.h"
#include "codes/Hex.h"
#include "tests/bank/BankFixture.h"

namespace qomet::bank::test {
namespace {

// One enrolled customer, and the steps of a login as functions that chain: Challenge asks the
// bank, Record builds the text to sign, Answer signs and packs it, Login posts it. Tests spoil one
// step and keep the others. The members are public because the case tables reach them through a
// Logins reference from lambdas outside the class.
class Logins : public BankFixture {
public:
  void SetUp() override
  {
    // The bank has to be running before the customer can enrol. This enrolment is the first, which
    // makes the customer 10000001, the default of Challenge.
    BankFixture::SetUp();
    Enrol(key, "Łucja", "Żak");
  }

  TestJson Challenge(const std::string& customer = "10000001")
  {
    const Reply reply = Post("/api/challenge", {{"customer", customer}});
    EXPECT_EQ(200, reply.status) << reply.body.Dump();
    return reply.body;
  }

  // What Login signs for the challenge, as its answer's signed data.
  static std::string Record(const TestJson& challenge)
  {
    // The text is signed in Latin-2, one byte a letter: Łucja Żak takes 9 bytes here and 11 in
    // UTF-8. The result is dereferenced unchecked, so names used in these tests must exist in
    // Latin-2.
    return *Latin2::FromUtf8(challenge["customer"].Text() + "|" + challenge["name"].Text() +
                             "|" + challenge["date"].Text() + "|" +
                             challenge["challenge"].Text());
  }

  // The record is passed apart from the challenge, so that a test can sign something else than the
  // bank asked for. The signature is made over the record's bytes, not over the hex digits sent as
  // signedData.
  TestJson Answer(const TestJson& challenge, const std::string& record, const CardKey& signer,
                        const char* kind = "login")
  {
    return {{"customer", challenge["customer"]},
            {"challenge", challenge["challenge"]},
            {"signedData", Hex::Encode(record)},
            {"signature", signer.SignHex(record)},
            {"kind", kind}};
  }

  Reply Login(const TestJson& answer) { return Post("/api/login", answer); }

  CardKey key;
};

TEST_F(Logins, TheSignedChallengeLogsTheCustomerIn)
{
  const auto challenge = Challenge();
  EXPECT_EQ("Łucja Żak", challenge["name"]);
  EXPECT_EQ(32u, challenge["challenge"].Text().size());
  const Reply reply = Login(Answer(challenge, Record(challenge), key));
  ASSERT_EQ(200, reply.status) << reply.body.Dump();
  EXPECT_EQ("verified", reply.body["verdict"]);

  // A re-login answers a fresh challenge the same way.
  const auto again = Challenge();
  EXPECT_NE(challenge["challenge"], again["challenge"]);
  EXPECT_EQ(200, Login(Answer(again, Record(again), key, "relogin")).status);

  const auto logins = Records()["logins"];
  ASSERT_EQ(2u, logins.size());
  EXPECT_EQ("login", logins[0]["kind"]);
  EXPECT_EQ("relogin", logins[1]["kind"]);
  EXPECT_EQ("verified", logins[1]["verdict"]);
  EXPECT_EQ(Hex::Encode(Record(again)), logins[1]["data"]);
}

TEST_F(Logins, ChallengesAreRandom)
{
  std::set<std::string> seen;
  // The set drops repeated values, so it reaches 20 only if all the challenges differ.
  for (int i = 0; i < 20; ++i)
    seen.insert(Challenge()["challenge"].Text());
  EXPECT_EQ(20u, seen.size());
}

TEST_F(Logins, AChallengeIsAnsweredOnce)
{
  const auto challenge = Challenge();
  const auto answer = Answer(challenge, Record(challenge), key);
  ASSERT_EQ(200, Login(answer).status);
  // Read after the first login, which leaves a record of its own; only the replay may not change
  // anything.
  const auto before = State();
  const Reply replay = Login(answer);
  EXPECT_EQ(409, replay.status);
  EXPECT_EQ("challenge-used", replay.body["error"]["code"]);
  EXPECT_EQ(before, State());
}

// The same answer from many clients at once, checked beside each other:
// exactly one uses the challenge up, the others find it used.
TEST_F(Logins, AChallengeAnsweredAtOnceIsAnsweredOnce)
{
  const auto challenge = Challenge();
  const auto answer = Answer(challenge, Record(challenge), key);
  constexpr int kClients = 12;
  // The vector has its full size before the threads start, and each thread writes only its own
  // element, so no lock is needed. The index is captured by value because the loop goes on
  // changing it.
  std::vector<Reply> replies(kClients);
  std::vector<std::thread> clients;
  for (int n = 0; n < kClients; ++n)
    clients.emplace_back([&, n] { replies[static_cast<size_t>(n)] = Login(answer); });
  for (auto& client : clients)
    client.join();
  int verified = 0;
  for (const Reply& reply : replies) {
    verified += reply.status == 200;
    if (reply.status != 200) {
      EXPECT_EQ(409, reply.status) << reply.body.Dump();
      EXPECT_EQ("challenge-used", reply.body["error"]["code"]);
    }
  }
  EXPECT_EQ(1, verified);
  // The eleven refused answers leave no login record, unlike a wrong signature, which is recorded.
  EXPECT_EQ(1u, Records()["logins"].size());
  EXPECT_TRUE(AliveAndIntact());
}

TEST_F(Logins, AChallengeExpires)
{
  const auto challenge = Challenge();
  // Moves the bank's clock, without waiting. The second challenge is made one second before the
  // first one ends; after one more second the first is exactly kChallengeSeconds old and the
  // second only 1. The limit itself therefore already counts as expired.
  now_ += BankService::kChallengeSeconds - 1;
  const auto late = Challenge();
  now_ += 1;
  // Taken after both challenges are issued, so that only the late answer can make a difference.
  const auto before = State();
  const Reply reply = Login(Answer(challenge, Record(challenge), key));
  EXPECT_EQ(410, reply.status);
  EXPECT_EQ("challenge-expired", reply.body["error"]["code"]);
  EXPECT_EQ(before, State());
  EXPECT_EQ(200, Login(Answer(late, Record(late), key)).status);
}

TEST_F(Logins, AChallengeBelongsToItsCustomer)
{
  const CardKey other;
  Enrol(other, "Ola", "Nowak");
  const auto challenge = Challenge("10000002");
  TestJson answer = Answer(challenge, Record(challenge), key);
  // The challenge was made for 10000002, but the answer now claims 10000001, whose key did sign
  // it. The bank must look the challenge up together with its customer.
  answer.Set("customer", "10000001");
  const auto before = State();
  const Reply reply = Login(answer);
  EXPECT_EQ(404, reply.status);
  EXPECT_EQ("unknown-challenge", reply.body["error"]["code"]);
  EXPECT_EQ(before, State());

  TestJson invented = Answer(challenge, Record(challenge), key);
  // Has the usual 32 characters, so it is refused as unknown and not for its form. The code is the
  // same as for another customer's challenge, so the answer does not tell that such a challenge
  // exists.
  invented.Set("challenge", std::string(32, 'A'));
  EXPECT_EQ("unknown-challenge", Login(invented).body["error"]["code"]);
  EXPECT_EQ(before, State());
}

TEST_F(Logins, AWrongSignatureOrRecordIsRefusedRecordedAndUsesTheChallengeUp)
{
  struct Case {
    const char* code;
    std::function<TestJson(Logins&, const TestJson&)> answer;
  };
  // The first case signs the right record with a key that is not the customer's. In the other two
  // the signature fits the data sent, so only comparing the record with the expected one can find
  // the extra letter or the changed date.
  const Case cases[] = {
      {"bad-signature", [](Logins& t, const auto& c) { return t.Answer(c, Record(c), CardKey()); }},
      {"wrong-record", [](Logins& t, const auto& c) { return t.Answer(c, Record(c) + "x", t.key); }},
      {"wrong-record",
       [](Logins& t, const auto& c) {
         TestJson other = c;
         other.Set("date", "2020-01-01 00:00:00");
         return t.Answer(c, Record(other), t.key);
       }},
  };
  size_t recorded = 0;
  for (const auto& c : cases) {
    const auto challenge = Challenge();
    const auto answer = c.answer(*this, challenge);
    const Reply reply = Login(answer);
    EXPECT_EQ(422, reply.status) << reply.body.Dump();
    EXPECT_EQ(c.code, reply.body["error"]["code"]);
    EXPECT_EQ("refused", reply.body["verdict"]);
    const auto logins = Records()["logins"];
    // The count runs on over the cases: after each one there must be exactly one login record
    // more.
    ASSERT_EQ(++recorded, logins.size());
    EXPECT_EQ("refused", logins.back()["verdict"]);
    // This answer is correct in every part and is still refused, because the failed attempt has
    // used the challenge up.
    EXPECT_EQ("challenge-used", Login(Answer(challenge, Record(challenge), key)).body["error"]["code"]);
  }
}

TEST_F(Logins, MalformedAnswersChangeNothing)
{
  const auto challenge = Challenge();
  const auto good = Answer(challenge, Record(challenge), key);
  const auto before = State();
  // Each entry breaks one field of a good answer: an odd number of hex digits, letters that are no
  // hex, a null, an unknown kind and a number in place of text.
  for (const auto& [field, value] : std::vector<std::pair<std::string, TestJson>>{
           {"signedData", "ABC"}, {"signature", "ZZ"}, {"challenge", nullptr}, {"kind", "logout"}, {"customer", 5}}) {
    TestJson in = good;
    in.Set(field, value);
    EXPECT_EQ(400, Login(in).status) << field;
  }
  EXPECT_EQ(before, State());
  // Answers refused with 400 leave the challenge open, in contrast to those refused with 422, so
  // the good answer still gets in.
  EXPECT_EQ(200, Login(good).status);
}

TEST_F(Logins, OnlyACustomerWithACertificateGetsAChallenge)
{
  // SetUp enrols one customer only, so the number 10000002 is not yet given out.
  EXPECT_EQ("unknown-customer", Post("/api/challenge", {{"customer", "10000002"}}).body["error"]["code"]);
  EXPECT_EQ("missing-field", Post("/api/challenge", TestJson::Object()).body["error"]["code"]);
}

}  // namespace
}  // namespace qomet::bank::test
