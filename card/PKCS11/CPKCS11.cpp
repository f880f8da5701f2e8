/*
 * Finds the card a request is meant for and runs the PIN, token and card-model operations on it. A
 * search lists the slots and then either lets the user pick among the readers holding a card, or
 * opens each such card in turn until one has the wanted key pair. The session it leaves open is
 * the one Login and ChangePin work on, while InitToken needs only a loaded module and works on the
 * slot. Module calls go through the door: its Mapped forms give result codes, Raw leaves the
 * return value to be read here.
 */
#include "card/PKCS11/CPKCS11.h"

#include <algorithm>
#include <cstring>

#include "codes/ResultCode.h"

namespace {

const char* const kBuiltInModels[] = {
    "GemSAFE Smart Card (16K)", "ProtectorCard",           "ProtectorCard2",        "GXPPro-R3.x STD PTS",
    "GXPPro-R3.x MPCOS PTS",    "GXPPro-R3.x MPCOS",       "GXPPro-R3.x MPCOS PTS T=1", "GXPPro-R3.x MPCOS T=1",
    "GXPPro-R3.x STD",          "GXPPro-R3.x STD PTS T=1", "GXPPro-R3.x STD T=1"};
// One type per name above, matched by index. The constructor counts these bytes, so a name added
// without a type is never registered, and a type without a name would read past the names.
const unsigned char kBuiltInModelTypes[] = {2, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3};

// A fixed-width blank-padded field of a PKCS#11 structure as a text.
std::string FieldText(const unsigned char* field, size_t width)
{
    // The field has no terminator, so its width sets the length; the padding blanks stay in the
    // text.
    return std::string(reinterpret_cast<const char*>(field), width);
}

}  // namespace

CPKCS11::CPKCS11()
{
    for (size_t i = 0; i < sizeof kBuiltInModelTypes; ++i)
        AddModel(kBuiltInModels[i], kBuiltInModelTypes[i]);
}

int CPKCS11::ProcessError(int returnValue, bool pinFlag)
{
    return CCardDoor::Map(static_cast<CK_RV>(returnValue), pinFlag);
}

// ---- finding the card ---------------------------------------------------------

int CPKCS11::OpenSession(int readerKind, const char* label, const char* fingerprint, bool unused,
                         bool chooseReader, char** unusedOut)
{
    return FindCardAndOpenSession(readerKind, label, fingerprint, unused, chooseReader, unusedOut);
}

int CPKCS11::FindCardAndOpenSession(int& /*readerKind*/, const char* label, const char* fingerprint,
                                    bool /*unused*/, bool chooseReader, char** /*unusedOut*/)
{
    if (AssignDLLFunctions(kModuleName) != rc::kOk)
        return rc::kModuleNotLoaded;
    // A module that did not initialise shows as an unreadable slot list (2).
    InitPKCS();

    std::vector<CK_SLOT_ID> slots;
    if (SlotList(slots) != rc::kOk)
        return rc::kNoMemory;
    // On this path label and fingerprint are not consulted: the session is opened on the chosen
    // card whatever keys it holds.
    if (chooseReader) {
        CardReaders listed = ListCardReaders(slots);
        if (listed.slots.empty())
            return rc::kNoCard;
        if (listed.slots.size() == 1)
            return OpenSession(kModuleName, static_cast<int>(listed.slots.front()));
        return ChooseReader(std::move(listed));
    }
    for (CK_SLOT_ID slot : slots) {
        CK_SLOT_INFO slotInfo = {};
        if (door.Raw("C_GetSlotInfo", &CK_FUNCTION_LIST::C_GetSlotInfo, slot, &slotInfo) != CKR_OK
            || !(slotInfo.flags & CKF_TOKEN_PRESENT))
            continue;
        // A card that cannot be opened ends the search with its code; later slots are not tried.
        const int opened = OpenSession(kModuleName, static_cast<int>(slot));
        if (opened != rc::kOk)
            return opened;
        CK_OBJECT_HANDLE key = 0;
        int modulusLength = 0;
        // Success leaves the session open and the public key kept. Any other answer, a read error
        // included, moves on to the next card, so the search can end in kNoCard with cards
        // present.
        if (FindKeyPair(label, fingerprint, &key, 1, modulusLength, false, nullptr) == rc::kOk)
            return rc::kOk;
        // The card is passed over whatever its session answers to closing.
        CloseSession();
    }
    return rc::kNoCard;
}

int CPKCS11::SlotList(std::vector<CK_SLOT_ID>& slots)
{
    CK_ULONG count = 0;
    if (door.Raw("C_GetSlotList", &CK_FUNCTION_LIST::C_GetSlotList, CK_FALSE, nullptr, &count) != CKR_OK)
        return rc::kNoMemory;
    // At least one element, because a null buffer would make the second call ask for the count
    // again. The count itself stays 0 for an empty list, and the resize below then drops the spare
    // element.
    slots.assign(std::max<CK_ULONG>(count, 1), 0);
    if (door.Raw("C_GetSlotList", &CK_FUNCTION_LIST::C_GetSlotList, CK_FALSE, slots.data(), &count) != CKR_OK)
        return rc::kNoMemory;
    slots.resize(count);
    return rc::kOk;
}

CPKCS11::CardReaders CPKCS11::ListCardReaders(const std::vector<CK_SLOT_ID>& slots)
{
    CardReaders listed;
    for (CK_SLOT_ID slot : slots) {
        CK_SLOT_INFO slotInfo = {};
        if (door.Raw("C_GetSlotInfo", &CK_FUNCTION_LIST::C_GetSlotInfo, slot, &slotInfo) != CKR_OK
            || !(slotInfo.flags & CKF_TOKEN_PRESENT))
            continue;
        CK_TOKEN_INFO tokenInfo = {};
        if (door.Raw("C_GetTokenInfo", &CK_FUNCTION_LIST::C_GetTokenInfo, slot, &tokenInfo) != CKR_OK)
            continue;
        // The three lists grow together, so one index names the same reader in each. An eleventh
        // card is left out.
        if (listed.slots.size() < kMaxReaders) {
            listed.readers.push_back(FieldText(slotInfo.slotDescription, sizeof slotInfo.slotDescription));
            listed.labels.push_back(FieldText(tokenInfo.label, sizeof tokenInfo.label));
            listed.slots.push_back(slot);
        }
    }
    return listed;
}

int CPKCS11::ChooseReader(CardReaders listed)
{
    if (readerChoice == nullptr)
        return rc::kCancelled;
    // A relist that cannot read the slots offers no reader rather than old ones.
    const auto relist = [this, &listed](std::vector<std::string>& readers, std::vector<std::string>& labels) {
        std::vector<CK_SLOT_ID> slots;
        // Replacing the captured lists keeps the index answered by the dialog in step with what it
        // was last given; after an empty relist even index 0 is refused below.
        listed = SlotList(slots) == rc::kOk ? ListCardReaders(slots) : CardReaders{};
        readers = listed.readers;
        labels = listed.labels;
    };
    const int chosen = readerChoice->Choose(listed.readers, listed.labels, relist);
    if (chosen < 0 || static_cast<size_t>(chosen) >= listed.slots.size())
        return rc::kCancelled;
    return OpenSession(kModuleName, static_cast<int>(listed.slots[static_cast<size_t>(chosen)]));
}

// ---- PIN and token ----------------------------------------------------------

namespace {

bool PinLengthValid(const char* pin)
{
    if (pin == nullptr)
        return false;
    // Counting stops one past the maximum, which is enough to tell a PIN that is too long.
    const size_t length = strnlen(pin, CTokenSession::kMaxPin + 1);
    return length >= CTokenSession::kMinPin && length <= CTokenSession::kMaxPin;
}

CK_UTF8CHAR_PTR PinBytes(const char* pin)
{
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin));
}

}  // namespace

int CPKCS11::Login(const char* pin)
{
    if (session == 0)
        return rc::kNoSession;
    if (pin == nullptr)
        return rc::kPinMalformed;
    const size_t length = strnlen(pin, kMaxPin + 1);
    if (length < kMinPin)
        return rc::kPinMalformed;
    // Too long answers as a wrong PIN, too short as a malformed one. Neither reaches the card, so
    // no PIN try is spent.
    if (length > kMaxPin)
        return rc::kWrongPin;
    return door.Mapped("C_Login", &CK_FUNCTION_LIST::C_Login, session, CKU_USER, PinBytes(pin), length);
}

int CPKCS11::ChangePin(const char* oldPin, const char* newPin, bool pinFlag)
{
    if (session == 0)
        return rc::kNoSession;
    if (!PinLengthValid(oldPin) || !PinLengthValid(newPin))
        return rc::kPinMalformed;
    return door.MappedWithPinFlag(pinFlag, "C_SetPIN", &CK_FUNCTION_LIST::C_SetPIN, session, PinBytes(oldPin),
                                  std::strlen(oldPin), PinBytes(newPin), std::strlen(newPin));
}

int CPKCS11::InitToken(const char* pin)
{
    if (!PinLengthValid(pin))
        return rc::kPinMalformed;
    if (!loaded)
        return rc::kModuleInitFailed;
    // A PKCS#11 token label is 32 characters, blank-padded and without a terminator.
    CK_UTF8CHAR label[32];
    std::memset(label, ' ', sizeof label);
    const CK_RV rv = door.Raw("C_InitToken", &CK_FUNCTION_LIST::C_InitToken, slotId, PinBytes(pin),
                              std::strlen(pin), label);
    // Singled out before the general table, so that a refused initialisation has its own code.
    if (rv == CKR_FUNCTION_FAILED)
        return rc::kInitTokenRefused;
    return CCardDoor::Map(rv, true);
}

// ---- card models --------------------------------------------------------------

int CPKCS11::AddModel(const char* name, unsigned char type)
{
    // The eleven built-in models count towards the limit of 100, which leaves room for 89 more.
    if (modelCount >= kMaxModels)
        return rc::kBadArgument;
    modelNames.emplace_back(name != nullptr ? name : "");
    modelTypes.push_back(type);
    ++modelCount;
    return rc::kOk;
}

int CPKCS11::SetModels(const char* /*models*/)
{
    return rc::kOk;
}
