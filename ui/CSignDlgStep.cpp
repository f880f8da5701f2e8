#include "ui/CSignDlgStep.h"

#include <cstring>

#include "codes/ResultCode.h"
#include "keys/CKeysStorage.h"
#include "keys/CSignRetry.h"
#include "keys/CSigningStep.h"
#include "text/CConvert.h"
#include "ui/CControlText.h"
#include "ui/CWxMessages.h"

namespace {

// Codes for which SignSelectedKey returns false, so that the customer can try again.
bool KeepsWindowOpen(int code)
{
    switch (code) {
    case rc::kCancelled: case rc::kNoCard: case rc::kWrongPin: case rc::kCardRemoved:
    case rc::kStaysOpenFirst: case rc::kStaysOpenSecond: case rc::kStaysOpenThird:
        return true;
    default:
        return false;
    }
}

}  // namespace

CSignDlgStep::CSignDlgStep(wxWindow& window, wxComboBoxEx& keyList, wxTextCtrlEx& passwordEdit)
    : window(window), keyList(keyList), passwordEdit(passwordEdit)
{
}

// In login mode the order is ignored and the current bytes stay, so SetText2Sign has to supply
// them.
int CSignDlgStep::SetKeys(CKeysStorage* newRegistry, const String& orderHex, const String& acceptable,
                          const String& preferred, bool loginMode)
{
    if (newRegistry)
        registry = newRegistry;
    acceptableKeys = acceptable;
    preferredKey = preferred;
    expandable = registry == nullptr || registry->signDialogMode != 0;
    if (loginMode) {
        result = 0;
        return 0;
    }
    int count = 0;
    result = CConvert::Hex2Bin(orderHex.c_str(), decodedOrder, &count);
    // A failed decode leaves no bytes, whatever count says.
    decodedLength = decodedOrder ? count : 0;
    MakeTest2Sign();
    return result;
}

bool CSignDlgStep::Expandable() const
{
    return expandable;
}

// Gives data its own zero-terminated copy of the order, with the terminator left out of
// dataLength. An empty order still yields a non-null pointer.
int CSignDlgStep::MakeTest2Sign()
{
    ownedData.reset(new unsigned char[static_cast<size_t>(decodedLength) + 1]);
    if (decodedLength > 0)
        std::memcpy(ownedData.get(), decodedOrder.get(), static_cast<size_t>(decodedLength));
    ownedData[decodedLength] = 0;
    data = ownedData.get();
    dataLength = decodedLength;
    return 0;
}

// Borrows the caller's bytes, which must stay alive until signing ends; null also sets the length
// to 0.
void CSignDlgStep::SetText2Sign(unsigned char* bytes, int length)
{
    ownedData.reset();
    data = bytes;
    dataLength = bytes ? length : 0;
}

const unsigned char* CSignDlgStep::Data() const
{
    return data;
}

int CSignDlgStep::DataLength() const
{
    return dataLength;
}

void CSignDlgStep::SetDefKey()
{
    const int index = FindEntry(preferredKey);
    if (index < 0)
        return;
    chosenKeyName = preferredKey;
    keyIndex = index;
}

int CSignDlgStep::FindEntry(const String& name) const
{
    return registry ? registry->FindKey(name.c_str()) : -1;
}

// Fills the combo and listedKeys in the same order, so one position serves both. Returns whether a
// valid entry is selected.
bool CSignDlgStep::FillKeyList()
{
    listedKeys.clear();
    keyList.Clear();
    int preferredPosition = wxNOT_FOUND;
    if (registry) {
        for (int i = 0; i < registry->keys.GetSize(); ++i) {
            const CKeyStorage* entry = registry->keys[i];
            // The bars make the match cover whole names: "|AB|" is not found in "|ABC|".
            if (!entry || acceptableKeys.find("|" + entry->name + "|") == String::npos)
                continue;
            if (entry->name == preferredKey)
                preferredPosition = static_cast<int>(listedKeys.size());
            listedKeys.push_back(ListedKey{entry->name, entry->label});
            keyList.Append(CControlText::ToWx(entry->label, CodePage::Windows1250));
        }
    }
    if (!listedKeys.empty())
        keyList.SetSelection(preferredPosition);
    if (preferredPosition != wxNOT_FOUND)
        keyIndex = FindEntry(listedKeys[preferredPosition].name);
    else if (!listedKeys.empty())
        keyIndex = FindEntry(listedKeys.front().name);
    else
        keyIndex = -1;
    return UpdateSelectedKey();
}

// False means no valid selection and nothing changed. When the index differs, keyOpened is
// cleared, as it belonged to the previous key.
bool CSignDlgStep::UpdateSelectedKey()
{
    const int position = keyList.GetSelection();
    if (position == wxNOT_FOUND || position >= static_cast<int>(listedKeys.size()))
        return false;
    const int index = FindEntry(listedKeys[position].name);
    if (index != keyIndex)
        keyOpened = false;
    keyIndex = index;
    return true;
}

bool CSignDlgStep::KeyChosen() const
{
    return keyIndex != -1;
}

// Needs a position already checked against listedKeys. Looking the name up again follows any
// change in the registry.
void CSignDlgStep::ChooseKey(int position)
{
    keyIndex = FindEntry(listedKeys[position].name);
    chosenKeyName = listedKeys[position].name;
}

// Returns true when the window may close, which includes failures outside KeepsWindowOpen; the
// caller reads result for the outcome. The password is cleared on both paths, after the callback
// has used it.
bool CSignDlgStep::SignSelectedKey()
{
    const int position = keyList.GetSelection();
    if (position == wxNOT_FOUND || position >= static_cast<int>(listedKeys.size())) {
        password.clear();
        return false;
    }
    ChooseKey(position);
    CSignRetry::Step([this] { return SignCSignDlg(); });
    password.clear();
    return !KeepsWindowOpen(result);
}

int CSignDlgStep::SignCSignDlg()
{
    const bool ask = directSigning || !expandable;
    CWxMessages messages(&window);
    // The PIN window is the one the key services are wired with; the boxes
    // belong to this window.
    const PromptFunction prompt = registry ? registry->dialogs.promptFunction : nullptr;
    CSigningStep step(registry, &messages, prompt, keyOpened, signature);
    result = step.Run(keyIndex, operation, ask, password.c_str(), data, dataLength);
    if (!ask && (result == rc::kWrongPin || result == rc::kNotYet))
        ClearPassword();
    return result;
}

// Clears the member before copying it to the entry, so that the entry ends up empty.
void CSignDlgStep::ClearPassword()
{
    password.clear();
    CControlText::SetSecret(passwordEdit, password);
    passwordEdit.SetFocus();
}
