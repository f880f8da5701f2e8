#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <wx/dialog.h>

#include "card/PKCS11/EKeyOperation.h"
#include "text/CSecretString.h"
#include "text/String.h"
#include "ui/COrderParser.h"
#include "ui/wxBitmapButtonEx.h"
#include "ui/wxButtonEx.h"
#include "ui/wxComboBoxEx.h"
#include "ui/wxListCtrlEx.h"
#include "ui/wxRadioButtonEx.h"
#include "ui/wxStaticBitmapEx.h"
#include "ui/wxStaticBoxEx.h"
#include "ui/wxStaticLineEx.h"
#include "ui/wxStaticTextEx.h"
#include "ui/wxTextCtrlEx.h"

class CKeysStorage;

// The modal window in which the customer confirms a signature: an order
// (folded, or unfolded as a table or as the text being signed) or a login.
// The key and signature service fills it, shows it and reads the outcome.
class CSignDlg : public wxDialog {
public:
    // Control identifiers.
    enum {
        ID_KEYBOARD = 3,
        ID_SIGN = 1,
        ID_CANCEL = 2,
        ID_LIST_ORDER = 204,
        ID_RADIO_FORMATTED = 205,
        ID_RADIO_SIGNED = 206,
        ID_TEXT_ORDER = 207,
        ID_COMBO_KEYS = 208,
        ID_DIALOG = 210,
        ID_TEXT_PASSWORD = 213,
        ID_BOX_ORDER = 225,
        ID_LABEL_PASSWORD = 226,
        ID_PICTURE_USER = 228,
        ID_BUTTON_DETAILS = 232,
        ID_LINE_DETAILS = 233,
        ID_LINE_BOTTOM = 234,
        ID_LABEL_NAME = 257,
        ID_VALUE_NAME = 258,
        ID_LABEL_DATE = 259,
        ID_VALUE_DATE = 260,
        ID_TEXT_MESSAGE = 264,
        ID_BUTTON_LEFT = 604,
        ID_BUTTON_RIGHT = 605,
    };

    // For dynamic creation only; builds no window.
    CSignDlg();
    // The size is scaled by 1.6; the identifier is always ID_DIALOG.
    CSignDlg(wxWindow* parent, wxWindowID id = ID_DIALOG, const wxString& title = "SignDlg",
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(279, 277),
             long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL |
                          wxDIALOG_NO_PARENT);
    ~CSignDlg() override;

    void Init();
    void CreateControls();

    // Records the registry (a null registry keeps the one held), the choice
    // of keys and, outside login mode, decodes the order: 0, or 1 when the
    // order is not hex.
    int SetKeys(CKeysStorage* registry, const String& orderHex, const String& acceptableKeys,
                const String& preferredKey);
    // Preselects the preferred key for signing without the window.
    void SetDefKey();
    // The bytes to sign for a login; borrowed, not copied. (nullptr, 0)
    // withdraws them.
    void SetText2Sign(unsigned char* bytes, int length);
    int MakeTest2Sign();
    void UpdateSelectedKey();
    int UpdateData(bool toMembers);
    // The signing step; returns `result`.
    int SignCSignDlg();

    void OnInitDialog(wxInitDialogEvent& event);
    void OnCheck3();
    void OnButtonChange(wxCommandEvent& event);
    void OnFormat(wxCommandEvent& event);
    void OnSign(wxCommandEvent& event);
    void OnChangeFormat();
    void OnLeft(wxCommandEvent& event);
    void OnRight(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnKeyboard(wxCommandEvent& event);

    // Set by the service before the window is shown.
    bool loginMode = true;
    bool loginDetails = false;
    bool randomChallenge = false;
    int16_t loginLayout = 0;
    bool directSigning = false;
    EKeyOperation operation = KeyOpSign;
    String nameText;
    String dateText;
    String loginText;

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
    void FillKeyList();
    void ChooseKey(int position);
    void PresentOrder();
    long AddOrderRows(long row, const COrderParser::Row& item, int columnWidth);
    void ShowOrderText(const String& text, bool macCentralEuropean);
    void ShowScrolledText();
    void LayoutLogin();
    void LayoutOrder();
    // Sizes a login value to its text; the height it needs beyond one row.
    int FitLoginValue(wxStaticTextEx& value, const String& text, int x, int y);
    int TextWidth(const String& text, const wxFont& font);
    void SetFaceSize(int width, int height);
    void FitCaptions();
    void ClearPassword();

    // Controls.
    wxTextCtrlEx passwordEdit;
    wxBitmapButtonEx keyboardButton;
    wxButtonEx signButton;
    wxButtonEx cancelButton;
    wxStaticLineEx detailsLine;
    wxBitmapButtonEx detailsButton;
    wxStaticBoxEx orderBox;
    wxRadioButtonEx formattedRadio;
    wxRadioButtonEx signedRadio;
    wxListCtrlEx orderList;
    wxComboBoxEx keyList;
    wxTextCtrlEx orderTextCtrl;
    wxStaticLineEx bottomLine;
    wxStaticBitmapEx userPicture;
    wxStaticTextEx nameLabel;
    wxStaticTextEx nameValue;
    wxStaticTextEx dateLabel;
    wxStaticTextEx dateValue;
    wxStaticTextEx passwordLabel;
    wxButtonEx scrollLeftButton;
    wxButtonEx scrollRightButton;
    wxStaticTextEx messageText;

    // Layout and order presentation.
    bool expandable = true;
    bool collapsed = false;
    bool showSigned = false;
    bool multiline = false;
    String orderText;       // Mac Central European
    String multilineText;   // Windows-1250
    int scrollOffset = 0;
    int loginRowsExtra = 0;  // the login values' lines beyond one row each
    String nameCaption;
    String dateCaption;
    String selectKeyText;

    // Key, password and data.
    CKeysStorage* registry = nullptr;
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
    CSecretString password;
    String passwordPrompt;

    wxDECLARE_DYNAMIC_CLASS(CSignDlg);
    wxDECLARE_EVENT_TABLE();
};
