#pragma once

#include <memory>
#include <vector>

#include "card/PKCS11/EKeyOperation.h"
#include "text/CSecretString.h"
#include "text/String.h"
#include "ui/wxComboBoxEx.h"
#include "ui/wxTextCtrlEx.h"

class CKeysStorage;
class wxWindow;

// The working half of the signing dialog: the keys it offers, the bytes to
// sign, the password, and the signing step with its retry rules. The dialog
// owns it and runs it from "&Sign"; the controls it uses are the dialog's.
class CSignDlgStep {
public:
    // `window` owns the step's message boxes; `keyList` holds the keys
    // offered, `passwordEdit` the password typed.
    CSignDlgStep(wxWindow& window, wxComboBoxEx& keyList, wxTextCtrlEx& passwordEdit);

    // Records the registry (a null registry keeps the one held), the choice
    // of keys and, outside login mode, decodes the order: 0, or 1 when the
    // order is not hex.
    int SetKeys(CKeysStorage* registry, const String& orderHex, const String& acceptableKeys,
                const String& preferredKey, bool loginMode);
    // The registry lets the order be unfolded and the password be typed in
    // the window.
    bool Expandable() const;
    // Preselects the preferred key for signing without the window.
    void SetDefKey();
    // The bytes to sign for a login; borrowed, not copied. (nullptr, 0)
    // withdraws them.
    void SetText2Sign(unsigned char* bytes, int length);
    int MakeTest2Sign();
    const unsigned char* Data() const;
    int DataLength() const;
    // Lists the acceptable keys, the preferred one selected; whether a key
    // is selected.
    bool FillKeyList();
    // Takes the list's selection as the chosen key; whether there is one.
    bool UpdateSelectedKey();
    bool KeyChosen() const;
    // "&Sign": signs with the selected key; whether the window may close.
    bool SignSelectedKey();
    // The signing step; returns `result`.
    int SignCSignDlg();

    // Set by the service before the window is shown.
    bool directSigning = false;
    EKeyOperation operation = KeyOpSign;

    // The entry's text, moved in and out by the dialog.
    CSecretString password;

    // Read by the service afterwards.
    int result = 0;
    String chosenKeyName;                  // empty when no key was chosen
    std::vector<unsigned char> signature;  // empty unless result is 0

private:
    // A key offered by this dialog, copied out of the registry so that the
    // page re-registering keys while the window is open changes nothing here.
    struct ListedKey {
        String name;
        String label;  // Windows-1250
    };

    int FindEntry(const String& name) const;
    void ChooseKey(int position);
    void ClearPassword();

    wxWindow& window;
    wxComboBoxEx& keyList;
    wxTextCtrlEx& passwordEdit;

    CKeysStorage* registry = nullptr;
    bool expandable = true;
    String acceptableKeys;
    String preferredKey;
    std::vector<ListedKey> listedKeys;
    std::unique_ptr<unsigned char[]> decodedOrder;
    int decodedLength = 0;
    std::unique_ptr<unsigned char[]> ownedData;
    unsigned char* data = nullptr;
    int dataLength = 0;
    int keyIndex = -1;
    bool keyOpened = false;
};
