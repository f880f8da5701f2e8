// The key registry without a card: registration rules, the entry array,
// card models, and the checks that answer before any window or card.
#include "keys/CDynamicArray.h"
#include "keys/CKeysStorage.h"
#include "keys/CKeysStorageComp.h"
#include "codes/ResultCode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Forty hex digits, the longest fingerprint accepted: TextsAreBounded adds one more and expects a
// refusal.
constexpr const char* kPrint = "0123456789ABCDEF0123456789ABCDEF01234567";

// The first append allocates exactly one slot. After that the pairs fit a step of an eighth of the
// old count, but at least 4: a full array of 1 grows to 5, of 33 to 37 (33 / 8 is 4), of 41 to 46
// (41 / 8 is 5).
TEST(DynamicArray, GrowsByTheAutomaticStep)
{
    // (count after the append, capacity expected)
    const std::vector<std::pair<int, int>> expected = {
        {1, 1},   {2, 5},   {5, 5},   {6, 9},   {9, 9},   {10, 13}, {13, 13}, {14, 17},
        {33, 33}, {34, 37}, {38, 41}, {41, 41}, {42, 46}, {46, 46}, {47, 51},
    };
    CDynamicArray<int*> array;
    EXPECT_EQ(array.GetCapacity(), 0);
    // Index of the next table row to check. Counts without a row are passed over, so the rows must
    // be in rising order.
    size_t next = 0;
    for (int count = 1; count <= 47; ++count) {
        array.Add(nullptr);
        ASSERT_EQ(array.GetSize(), count);
        if (next < expected.size() && expected[next].first == count) {
            EXPECT_EQ(array.GetCapacity(), expected[next].second) << "count " << count;
            ++next;
        }
    }
    // Fails if the loop ended before the last row, which would otherwise go unchecked without
    // notice.
    EXPECT_EQ(next, expected.size());
}

TEST(DynamicArray, SetAtGrowZeroesTheNewSlotsAndSizeZeroFrees)
{
    int value = 7;
    CDynamicArray<int*> array;
    // Setting index 3 of an empty array makes the count 4, with exactly four slots allocated;
    // indexes 0 to 2 must read as null, not as whatever the memory held.
    array.SetAtGrow(3, &value);
    ASSERT_EQ(array.GetSize(), 4);
    EXPECT_EQ(array.GetCapacity(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(array[i], nullptr);
    EXPECT_EQ(array[3], &value);

    array.SetAtGrow(1, &value);  // inside the count: no growth
    EXPECT_EQ(array.GetSize(), 4);
    EXPECT_EQ(array[1], &value);

    array.SetSize(0);
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.GetCapacity(), 0);
    // The storage was freed, so this counts as a first append and gives capacity 1 again; growing
    // from one kept slot would give 5.
    array.Add(&value);
    EXPECT_EQ(array.GetCapacity(), 1);
}

TEST(DynamicArray, AFixedStepReplacesTheAutomaticOne)
{
    CDynamicArray<int*> array;
    // One slot to begin with and a step of 10: the append that follows finds the array full and
    // takes it to 1 + 10 = 11, where the automatic step would stop at 5.
    array.SetSize(1, 10);
    array.Add(nullptr);
    EXPECT_EQ(array.GetCapacity(), 11);
}

struct AddCase {
    const char* what;
    const char* name;
    const char* hexLabel;
    const char* fingerprint;
    int code;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AddCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const AddCase& c, std::ostream* out) { *out << c.what; }

class RegistryAdd : public ::testing::TestWithParam<AddCase> {};

TEST_P(RegistryAdd, NewKey)
{
    const AddCase& c = GetParam();
    CKeysStorage registry;
    EXPECT_EQ(registry.AddKey(c.name, c.hexLabel, c.fingerprint, 10), c.code) << c.what;
    // A refused key must leave nothing behind, not even an empty entry.
    EXPECT_EQ(registry.keys.GetSize(), c.code == rc::kOk ? 1 : 0) << c.what;
}

// Used by two tests: RegistryAdd tries each row on an empty registry, and the test after it tries
// the refused rows as updates of an existing key. "00" is valid hex but decodes to a label that
// ends before its first character.
const AddCase kAddCases[] = {
    {"plain", "k1", "4B6C756361", kPrint, rc::kOk},
    {"lower-case hex", "k1", "4b6c", kPrint, rc::kOk},
    {"null name", nullptr, "4B", kPrint, rc::kBadArgument},
    {"null label", "k1", nullptr, kPrint, rc::kBadArgument},
    {"null fingerprint", "k1", "4B", nullptr, rc::kBadArgument},
    {"empty name", "", "4B", kPrint, rc::kBadArgument},
    {"empty fingerprint", "k1", "4B", "", rc::kBadArgument},
    {"empty hex label", "k1", "", kPrint, rc::kBadArgument},
    {"label decodes to nothing", "k1", "00", kPrint, rc::kBadArgument},
    {"odd hex", "k1", "4B6", kPrint, rc::kBadArgument},
    {"not hex", "k1", "4G", kPrint, rc::kBadArgument},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegistryAdd, ::testing::ValuesIn(kAddCases));

TEST(Registry, AnExistingKeyIsLeftAloneWhenAnUpdateIsRefused)
{
    for (const AddCase& c : kAddCases) {
        // Rows that succeed have no refusal to check, and a row without a usable name cannot
        // address the existing key. The null test must come before the dereference.
        if (c.code == rc::kOk || !c.name || !*c.name)
            continue;
        SCOPED_TRACE(c.what);
        CKeysStorage registry;
        ASSERT_EQ(registry.AddKey(c.name, "4B6C", kPrint, 10), rc::kOk);
        EXPECT_EQ(registry.AddKey(c.name, c.hexLabel, c.fingerprint, 10), c.code);
        ASSERT_EQ(registry.keys.GetSize(), 1);
        // "Kl" is 4B6C decoded, the label from the first registration: a refused update may not
        // change one field before it rejects another.
        EXPECT_EQ(registry.keys[0]->label, "Kl");
        EXPECT_EQ(registry.keys[0]->fingerprint, kPrint);
    }
}

TEST(Registry, LabelIsDecodedToWindows1250AndEndsAtAZeroByte)
{
    CKeysStorage registry;
    // "Aą" in ISO-8859-2 (ą = B1) is "A" B9 in Windows-1250.
    ASSERT_EQ(registry.AddKey("pl", "41B1", kPrint, 10), rc::kOk);
    EXPECT_EQ(registry.keys[0]->label, std::string("A\xB9"));
    // The bytes are 41 00 42 43: the label stops at the zero, and the B and C after it are dropped
    // without an error.
    ASSERT_EQ(registry.AddKey("zero", "41004243", kPrint, 10), rc::kOk);
    EXPECT_EQ(registry.keys[1]->label, "A");
}

TEST(Registry, ReRegisteringKeepsPositionAndListIndex)
{
    CKeysStorage registry;
    ASSERT_EQ(registry.AddKey("first", "41", kPrint, 10), rc::kOk);
    ASSERT_EQ(registry.AddKey("second", "42", kPrint, 10), rc::kOk);
    // Set by hand to something other than the -1 of a fresh entry, so that an update which rebuilt
    // the entry would show.
    registry.keys[0]->listIndex = 3;

    const char* other = "FEDCBA9876543210FEDCBA9876543210FEDCBA98";
    ASSERT_EQ(registry.AddKey("first", "43", other, 10), rc::kOk);
    ASSERT_EQ(registry.keys.GetSize(), 2);
    // The update changes label and fingerprint in place; a removal followed by an append would
    // have moved "first" behind "second".
    EXPECT_EQ(registry.keys[0]->name, "first");
    EXPECT_EQ(registry.keys[0]->label, "C");
    EXPECT_EQ(registry.keys[0]->fingerprint, other);
    EXPECT_EQ(registry.keys[0]->listIndex, 3);
    EXPECT_EQ(registry.keys[1]->name, "second");
}

TEST(Registry, NamesAreCaseSensitive)
{
    CKeysStorage registry;
    ASSERT_EQ(registry.AddKey("Key", "41", kPrint, 10), rc::kOk);
    ASSERT_EQ(registry.AddKey("key", "42", kPrint, 10), rc::kOk);
    EXPECT_EQ(registry.keys.GetSize(), 2);
    EXPECT_EQ(registry.FindKey("Key"), 0);
    EXPECT_EQ(registry.FindKey("key"), 1);
    // A spelling that was never registered finds nothing, although it differs from both names by
    // case alone.
    EXPECT_EQ(registry.FindKey("KEY"), -1);
}

TEST(Registry, FreshEntriesAreUnlisted)
{
    CKeysStorage registry;
    ASSERT_EQ(registry.AddKey("k", "41", kPrint, 10), rc::kOk);
    EXPECT_EQ(registry.keys[0]->listIndex, -1);
    // The kind is the last argument of AddKey, kept as given; an entry made without the registry
    // starts at 255 instead.
    EXPECT_EQ(registry.keys[0]->kind, 10);
    CKeyStorage blank;
    EXPECT_EQ(blank.kind, 255);
    EXPECT_EQ(blank.listIndex, -1);
}

TEST(Registry, RegistrationsGrowTheArrayByItsRule)
{
    CKeysStorage registry;
    // Capacity after each of the ten registrations: 1 for the first, then steps of 4, taken at the
    // 2nd, 6th and 10th key when the array is full.
    const int capacities[] = {1, 5, 5, 5, 5, 9, 9, 9, 9, 13};
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(registry.AddKey(("k" + std::to_string(i)).c_str(), "41", kPrint, 10), rc::kOk);
        EXPECT_EQ(registry.keys.GetCapacity(), capacities[i]);
    }
}

// Init answers before any card or window for names it does not know; a
// message box here would need a GUI this test does not have.
TEST(Registry, InitOfAnUnknownKeyIs34WithoutAMessage)
{
    CKeysStorage registry;
    EXPECT_EQ(registry.Init("nobody", nullptr), rc::kKeyNotRegistered);
    ASSERT_EQ(registry.AddKey("k", "41", kPrint, 10), rc::kOk);
    // The lookup behind Init is case-sensitive too, so "K" does not open "k". A null name gives
    // the same code as an unknown one, not kBadArgument.
    EXPECT_EQ(registry.Init("K", nullptr), rc::kKeyNotRegistered);
    EXPECT_EQ(registry.Init(nullptr, nullptr), rc::kKeyNotRegistered);
    // A failed lookup leaves `current` unset.
    EXPECT_EQ(registry.current, nullptr);
}

TEST(Registry, InitOfAKeyThatIsNotACardKeyIs5)
{
    CKeysStorage registry;
    // AddKey takes a key of this kind; the refusal comes only when the key is to be opened.
    ASSERT_EQ(registry.AddKey("soft", "41", kPrint, 5), rc::kOk);
    EXPECT_EQ(registry.Init("soft", nullptr), rc::kKindCannotOpen);
    // Unlike after a failed lookup, `current` points to the key here although Init failed, so a
    // set `current` alone does not mean that the key was opened.
    EXPECT_EQ(registry.current, registry.keys[0]);
}

TEST(Registry, ProcessOperationWithoutAnOpenedKeyIsRefused)
{
    CKeysStorage registry;
    std::vector<unsigned char> out;
    const unsigned char data[] = {1};
    // PIN and data are supplied, so the refusal comes from the missing current key. The output
    // must stay empty.
    EXPECT_EQ(registry.ProcessOperation(KeyOpSign, 0, "1234", data, 1, out, nullptr, nullptr),
              rc::kKeyNotRegistered);
    EXPECT_TRUE(out.empty());
}

TEST(Registry, CardModels)
{
    CKeysStorage registry;
    // One text with "|" before, between and after the models. The trailing blanks in the second
    // model are part of its name.
    EXPECT_EQ(registry.cardModels, "|GemSAFE GPK16000|SDK GPK16000    |GPK 16K Standard|");
    EXPECT_EQ(registry.signDialogMode, 0);
    EXPECT_EQ(registry.AddCardModel(nullptr), rc::kBadArgument);
    EXPECT_EQ(registry.cardModels, "|GemSAFE GPK16000|SDK GPK16000    |GPK 16K Standard|");
    // Adding appends the model and a closing "|": an empty model therefore leaves "||", and adding
    // "X" twice lists it twice, as duplicates are not filtered out.
    EXPECT_EQ(registry.AddCardModel(""), rc::kOk);
    EXPECT_EQ(registry.AddCardModel("X"), rc::kOk);
    EXPECT_EQ(registry.AddCardModel("X"), rc::kOk);
    EXPECT_EQ(registry.cardModels,
              "|GemSAFE GPK16000|SDK GPK16000    |GPK 16K Standard||X|X|");
}

// Holds std::string rather than pointers, as in AddCase, because several texts are built from the
// limits at run time.
struct BoundCase {
    const char* what;
    std::string name;
    std::string hexLabel;
    std::string fingerprint;
    int code;
};

TEST(Registry, TextsAreBounded)
{
    // A label byte takes two hex digits, so 2 * kMaxLabelLength digits just fit. The next case
    // adds two digits and not one: an odd count would be refused for that reason and would not
    // test the length.
    const BoundCase cases[] = {
        {"longest name", std::string(CKeysStorage::kMaxNameLength, 'n'), "41", kPrint, rc::kOk},
        {"name too long", std::string(CKeysStorage::kMaxNameLength + 1, 'n'), "41", kPrint, rc::kBadArgument},
        {"longest label", "k", std::string(2 * CKeysStorage::kMaxLabelLength, '4'), kPrint, rc::kOk},
        {"label too long", "k", std::string(2 * CKeysStorage::kMaxLabelLength + 2, '4'), kPrint,
         rc::kBadArgument},
        {"a megabyte of label", "k", std::string(1 << 20, '4'), kPrint, rc::kBadArgument},
        {"fingerprint too long", "k", "41", std::string(kPrint) + "8", rc::kBadArgument},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.what);
        CKeysStorage registry;
        // With "k" already there the label and fingerprint cases are updates, while the two name
        // cases try to add a second key.
        ASSERT_EQ(registry.AddKey("k", "42", kPrint, 10), rc::kOk);
        EXPECT_EQ(registry.AddKey(c.name.c_str(), c.hexLabel.c_str(), c.fingerprint.c_str(), 10), c.code);
        // The longest name is the one accepted case that adds an entry; the longest label updates
        // "k" and leaves the count at 1.
        const bool added = c.code == rc::kOk && c.name != "k";
        EXPECT_EQ(registry.keys.GetSize(), added ? 2 : 1);
        if (c.code != rc::kOk) {
            // "B" is 42 decoded, the label from before the refused call.
            EXPECT_EQ(registry.keys[0]->label, "B");
        }
    }
}

TEST(Registry, HoldsAtMostTheBoundOfNames)
{
    CKeysStorage registry;
    // Fills the registry exactly to its limit, with "k0" at index 0, "k1" at index 1 and so on;
    // the checks below rely on name number and index being equal.
    for (int i = 0; i < CKeysStorage::kMaxKeys; ++i)
        ASSERT_EQ(registry.AddKey(("k" + std::to_string(i)).c_str(), "41", kPrint, 10), rc::kOk) << i;
    // The limit applies to new names, and the refused one must not be found by a later lookup.
    EXPECT_EQ(registry.AddKey("one more", "41", kPrint, 10), rc::kNoMemory);
    EXPECT_EQ(registry.keys.GetSize(), CKeysStorage::kMaxKeys);
    EXPECT_EQ(registry.FindKey("one more"), -1);
    // Names already there can still be updated, in their place.
    EXPECT_EQ(registry.AddKey("k500", "43", kPrint, 10), rc::kOk);
    EXPECT_EQ(registry.keys[500]->label, "C");
    // Samples every 111th name to show that lookups still lead to the right index after the
    // refusal and the update.
    for (int i = 0; i < CKeysStorage::kMaxKeys; i += 111)
        EXPECT_EQ(registry.FindKey(("k" + std::to_string(i)).c_str()), i);
    registry.RemoveAll();
    // RemoveAll has to forget the names as well as empty the array: a name left behind would still
    // lead to an index that no longer exists.
    EXPECT_EQ(registry.FindKey("k0"), -1);
    EXPECT_EQ(registry.AddKey("one more", "41", kPrint, 10), rc::kOk);
    EXPECT_EQ(registry.FindKey("one more"), 0);
}

TEST(Registry, CardModelsAreBounded)
{
    CKeysStorage registry;
    const String defaults = registry.cardModels;
    EXPECT_EQ(registry.AddCardModel(std::string(CKeysStorage::kMaxCardModelLength + 1, 'm').c_str()),
              rc::kBadArgument);
    EXPECT_EQ(registry.AddCardModel(std::string(1 << 20, 'm').c_str()), rc::kBadArgument);
    EXPECT_EQ(registry.cardModels, defaults);
    const std::string longest(CKeysStorage::kMaxCardModelLength, 'm');
    EXPECT_EQ(registry.AddCardModel(longest.c_str()), rc::kOk);
    // Starts at 4 because three default models and the longest one are already in the list; the
    // loop fills it exactly to the limit.
    for (int models = 4; models < CKeysStorage::kMaxCardModels; ++models)
        ASSERT_EQ(registry.AddCardModel("X"), rc::kOk) << models;
    const String full = registry.cardModels;
    EXPECT_EQ(registry.AddCardModel("X"), rc::kNoMemory);
    EXPECT_EQ(registry.cardModels, full);
    // Each model adds its own length and one separator: the longest adds kMaxCardModelLength + 1,
    // and each "X" adds 2.
    EXPECT_EQ(full.size(), defaults.size() + longest.size() + 1 + 2 * (CKeysStorage::kMaxCardModels - 4));
}

TEST(Registry, RemoveAllEmptiesTheRegistry)
{
    CKeysStorage registry;
    ASSERT_EQ(registry.AddKey("a", "41", kPrint, 10), rc::kOk);
    ASSERT_EQ(registry.AddKey("b", "42", kPrint, 10), rc::kOk);
    EXPECT_EQ(registry.RemoveAll(), rc::kOk);
    EXPECT_EQ(registry.keys.GetSize(), 0);
    // The storage is released along with the entries, so the next registration starts again from
    // capacity 1.
    EXPECT_EQ(registry.keys.GetCapacity(), 0);
    EXPECT_EQ(registry.Init("a", nullptr), rc::kKeyNotRegistered);
}

// The service's checks that come before its dialog.
TEST(Service, ChecksBeforeAnyWindow)
{
    // No windows are wired to this service, so each call has to be answered by its checks alone.
    CKeysStorageComp service;
    String signature, chosen, signedData;
    EXPECT_EQ(service.CheckKey(nullptr, "k", 1), rc::kKeyNotRegistered);
    EXPECT_EQ(service.Sign("|k|", "k", 1, "41", signature, chosen), rc::kKeyNotRegistered);
    EXPECT_EQ(service.Sign(nullptr, "k", 2, "41", signature, chosen), rc::kKeyNotRegistered);

    ASSERT_EQ(service.AddKey("k", "41", kPrint, 10), rc::kOk);
    // "k" is missing from the list given and the answer is still kOk: being registered is enough
    // for this call.
    EXPECT_EQ(service.CheckKey("|other|", "k", 7), rc::kOk);
    // A list holding nothing but its separator accepts no key, although "k" itself is registered.
    EXPECT_EQ(service.Sign("|", "k", 1, "41", signature, chosen), rc::kNoAcceptableKeys);
    // Empty data is refused even though list and key are fine; the next call expects the same for
    // null.
    EXPECT_EQ(service.EncryptRand("|k|", "k", "", "a", "b", "c", 1, signature, chosen, false,
                                  &signedData),
              rc::kBadArgument);
    EXPECT_EQ(service.EncryptRand("|k|", "k", nullptr, "a", "b", "c", 1, signature, chosen,
                                  false, &signedData),
              rc::kBadArgument);
    EXPECT_EQ(service.EncryptRand("|", "k", "d", "a", "b", "c", 1, signature, chosen, false,
                                  &signedData),
              rc::kNoAcceptableKeys);
    // The list names a registered key, but the key asked for is unknown, and that decides the
    // code.
    EXPECT_EQ(service.EncryptRand("|k|", "x", "d", "a", "b", "c", 1, signature, chosen, false,
                                  &signedData),
              rc::kKeyNotRegistered);
    // None of the refused calls may write to its outputs; the strings are shared by all of them,
    // so one check at the end covers the whole run.
    EXPECT_TRUE(signature.empty());
    EXPECT_TRUE(signedData.empty());
}

TEST(Service, ReLoginWhileALoginRunsIs200)
{
    CKeysStorageComp service;
    ASSERT_EQ(service.AddKey("k", "41", kPrint, 10), rc::kOk);
    String signature, chosen;
    EXPECT_FALSE(service.loginInProgress);
    // Set by hand to stand for a login whose dialog is still open. List and key are valid, so the
    // flag alone causes the refusal.
    service.loginInProgress = true;
    EXPECT_EQ(service.ReLoginRandom("|k|", "k", signature, chosen), rc::kLoginInProgress);
    service.loginInProgress = false;
    // Without a login running ReLogin goes on: here it stops at the unknown key.
    EXPECT_EQ(service.ReLoginRandom("|x|", "x", signature, chosen), rc::kKeyNotRegistered);
}

TEST(Service, LoginClearsItsFlagWhenItEndsEarly)
{
    CKeysStorageComp service;
    String signedData, signature, chosen;
    EXPECT_EQ(service.LoginRecord("|k|", "k", "d", "a", "b", "c", signedData, signature, chosen),
              rc::kKeyNotRegistered);
    // The flag must be cleared on the early way out as well: left set, it would make later
    // ReLoginRandom calls return kLoginInProgress.
    EXPECT_FALSE(service.loginInProgress);
}

TEST(Service, CardStatusWithoutASessionIs55)
{
    CKeysStorageComp service;
    EXPECT_EQ(service.GetCardStatus(), rc::kNoSession);
}

TEST(Service, ChangePinLockedFieldIsTheTextPagesKnow)
{
    // Compares the characters: the field is the six-character text "(null)", not a null pointer.
    EXPECT_STREQ(CKeysStorageComp::kPinAndPukLockedField, "(null)");
}

}  // namespace
