#pragma once

#include <cstdint>
#include <vector>

#include <wx/dialog.h>
#include <wx/string.h>

#include "card/PKCS11/EKeyOperation.h"
#include "codes/ResultCode.h"
#include "text/String.h"
#include "ui/COrderParser.h"
#include "ui/COrderTable.h"
#include "ui/CSignDlgStep.h"
#include "ui/wxBitmapButtonEx.h"
#include "ui/wxButtonEx.h"
#include "ui/wxComboBoxEx.h"
#include "ui/wxRadioButtonEx.h"
#include "ui/wxStaticBitmapEx.h"
#include "ui/wxStaticBoxEx.h"
#include "ui/wxStaticLineEx.h"
#include "ui/wxStaticTextEx.h"
#include "ui/wxTextCtrlEx.h"

class CKeysStorage;

// The modal window in which the customer confirms a signature: an order
// (folded, or unfolded as a table or as the text being signed) or a login.
// The key and signature service fills it, shows it and reads the outcome;
// the key, the password and the signing step are CSignDlgStep's.
class CSignDlg : public wxDialog {
public:
    // Control identifiers.
    enum {
        ID_KEYBOARD = 3,
        ID_SIGN = 1,
        ID_CANCEL = rc::kDialogCancel,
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
        ID_TEXT_BATCH = 265,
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
    String nameText;
    String dateText;
    String loginText;

private:
    void PresentOrder();
    void AddOrderRows(const std::vector<wxString>& names, const std::vector<wxString>& values, bool shaded);
    // What the text view shows; it is filled only once it shows.
    void ShowOrderText(const String& text, bool macCentralEuropean);
    void ShowTextView(bool shown);
    void ShowTable(bool shown);
    void ShowScrolledText();
    void LayoutLogin();
    void LayoutOrder();
    // Shows the catalogue's text `text` as the password's caption.
    void ShowPasswordPrompt(int text);
    // Sizes a login value to its text; the height it needs beyond one row.
    int FitLoginValue(wxStaticTextEx& value, const String& text, int x, int y);
    int TextWidth(const String& text, const wxFont& font);
    void SetFaceSize(int width, int height);
    void FitCaptions();
    void FitViewChoices();
    void KeepDetailsButtonRight();
    // UpdateData(false), then the PIN is dropped from the members: the
    // password field keeps it.
    void ShowMembers();

    // Controls.
    wxTextCtrlEx passwordEdit;
    wxBitmapButtonEx keyboardButton;
    wxButtonEx signButton;
    wxButtonEx cancelButton;
    wxStaticLineEx detailsLine;
    // Folds and unfolds the order: its caption says which, its arrow points the way.
    wxButtonEx detailsButton;
    wxStaticBoxEx orderBox;
    wxRadioButtonEx formattedRadio;
    wxRadioButtonEx signedRadio;
    COrderTable orderList;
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
    // The folded face of a batch says how many orders it signs.
    wxStaticTextEx batchText;

    // Layout and order presentation.
    bool collapsed = false;
    bool showSigned = false;
    bool multiline = false;
    size_t orderCount = 0;
    COrderParser orderParser;
    bool tableFilled = true;
    String orderText;       // Mac Central European
    String multilineText;   // Windows-1250
    // The text view's text while the view is hidden: the toolkit lays a
    // long order out as one paragraph, which only a reader needs.
    String textViewText;
    CodePage textViewPage = CodePage::Windows1250;
    bool textViewFilled = true;
    int scrollOffset = 0;
    int loginRowsExtra = 0;  // the lines of the explanation and the login values beyond their rows
    String nameCaption;
    String dateCaption;
    String selectKeyText;
    String passwordPrompt;

    // Key, password and signing step.
    CSignDlgStep signing{*this, keyList, passwordEdit};

public:
    // The signing step's settings and outcome, under the names the service
    // sets and reads.
    bool& directSigning = signing.directSigning;
    EKeyOperation& operation = signing.operation;
    int& result = signing.result;
    String& chosenKeyName = signing.chosenKeyName;
    std::vector<unsigned char>& signature = signing.signature;

private:
    wxDECLARE_DYNAMIC_CLASS(CSignDlg);
    wxDECLARE_EVENT_TABLE();
};
