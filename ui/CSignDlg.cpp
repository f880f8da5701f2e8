#include "ui/CSignDlg.h"

#include <algorithm>

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/intl.h>

#include "codes/ResultCode.h"
#include "text/CConvert.h"
#include "text/CMyString.h"
#include "text/MessageId.h"
#include "ui/CControlOps.h"
#include "ui/CControlText.h"
#include "ui/CDesktop.h"
#include "ui/CGfxRes.h"
#include "ui/CKeyboardDlg.h"
#include "ui/CTextFit.h"
#include "ui/CTextWrap.h"
#include "ui/CWindowSettings.h"

namespace {

wxFont TextFont(int points, wxFontStyle style)
{
    return wxFont(points, wxFONTFAMILY_DEFAULT, style, wxFONTWEIGHT_NORMAL, false, wxEmptyString,
                  wxFONTENCODING_UTF8);
}

// The width of every face.
constexpr int kFaceWidth = 450;
// The explanation heading the login faces, and the rows under it.
constexpr int kMessageY = 15;
constexpr int kLoginNameY = 42;
constexpr int kLoginDateY = 71;
// The surname and date values of the login face.
constexpr int kLoginValueX = 171;
constexpr int kLoginValueHeight = 17;
constexpr int kLoginMargin = 10;
constexpr int kLoginCaptionWidth = 208;
constexpr int kNameCaptionRight = 130;
constexpr int kDateCaptionRight = 162;
constexpr int kCaptionToValue = 9;
// The password's caption ends a little before its entry.
constexpr int kPasswordCaptionRight = 195;
// What a list cell keeps free beside its text.
constexpr int kCellPadding = 12;
// Room under the order text for the scroll buttons.
constexpr int kScrollRowHeight = 28;

int Height(wxWindow& control)
{
    return control.GetSize().y;
}

// NoSize makes the two zero sizes irrelevant, so the control keeps its width and height.
template <typename Control>
void MoveTo(Control& control, int x, int y)
{
    control.SetWindowPos(nullptr, x, y, 0, 0, CControlOps::NoSize);
}

// Feeds the control's current left edge back in, so that only the vertical position changes.
template <typename Control>
void MoveToY(Control& control, int y)
{
    Rectangle rect;
    control.GetWindowRect(&rect);
    MoveTo(control, rect.left, y);
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(CSignDlg, wxDialog);

// The key list has no entry here: a changed selection takes effect when OnOK reads it.
wxBEGIN_EVENT_TABLE(CSignDlg, wxDialog)
    EVT_INIT_DIALOG(CSignDlg::OnInitDialog)
    EVT_BUTTON(ID_KEYBOARD, CSignDlg::OnKeyboard)
    EVT_BUTTON(ID_SIGN, CSignDlg::OnOK)
    EVT_BUTTON(ID_BUTTON_LEFT, CSignDlg::OnLeft)
    EVT_BUTTON(ID_BUTTON_RIGHT, CSignDlg::OnRight)
    EVT_BUTTON(ID_CANCEL, CSignDlg::OnCancel)
    EVT_BUTTON(ID_BUTTON_DETAILS, CSignDlg::OnButtonChange)
    EVT_RADIOBUTTON(ID_RADIO_FORMATTED, CSignDlg::OnFormat)
    EVT_RADIOBUTTON(ID_RADIO_SIGNED, CSignDlg::OnSign)
wxEND_EVENT_TABLE()

CSignDlg::CSignDlg()
{
    Init();
}

// The children need an existing parent window, so CreateControls follows Create. The default 279
// by 277 becomes 446 by 443 after scaling and truncation; OnCheck3 later sets the final size.
CSignDlg::CSignDlg(wxWindow* parent, wxWindowID, const wxString& title, const wxPoint& pos,
                   const wxSize& size, long style)
{
    Init();
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    const wxSize scaled(static_cast<int>(size.x * 1.6), static_cast<int>(size.y * 1.6));
    wxDialog::Create(parent, ID_DIALOG, title, pos, scaled, style, "dialog");
    CDesktop::Attach(*this);
    CreateControls();
    Centre(wxBOTH);
}

// The default encoding is a static wxFont setting, so it reaches fonts outside this dialog too.
void CSignDlg::Init()
{
    wxFont::SetDefaultEncoding(wxFONTENCODING_UTF8);
}

void CSignDlg::CreateControls()
{
    scrollLeftButton.Create(this, ID_BUTTON_LEFT, " << ", wxPoint(128, 128), wxSize(80, 22));
    scrollLeftButton.ShowWindow(0);
    scrollRightButton.Create(this, ID_BUTTON_RIGHT, " >> ", wxPoint(216, 128), wxSize(80, 22));
    scrollRightButton.ShowWindow(0);

    // The window's own font, upright, which the view choices take too.
    SetFont(CControlOps::DialogFont());

    keyboardButton.Create(this, ID_KEYBOARD, wxBitmap(wxGFXRES("keyboard3.png", 50)),
                          wxPoint(393, 312), wxSize(41, 32), wxBU_AUTODRAW | wxBU_EXACTFIT);
    signButton.Create(this, ID_SIGN, wxGetTranslation("&SIGN"), wxPoint(153, 379), wxSize(70, 25));
    signButton.SetDefault();
    cancelButton.Create(this, ID_CANCEL, wxGetTranslation("&CANCEL"), wxPoint(228, 379),
                        wxSize(70, 25));
    detailsLine.Create(this, ID_LINE_DETAILS, wxPoint(11, 4), wxSize(297, 1), wxLI_HORIZONTAL);
    detailsButton.Create(this, ID_BUTTON_DETAILS, wxEmptyString, wxPoint(353, 0), wxSize(81, 19), wxBU_EXACTFIT);
    detailsButton.SetBitmap(wxBitmap(wxGFXRES("icodown.png", 50)), wxRIGHT);
    orderBox.Create(this, ID_BOX_ORDER, wxGetTranslation("ORDER"), wxPoint(11, 24), wxSize(424, 44),
                    0, "groupBox");
    orderBox.SetFont(TextFont(12, wxFONTSTYLE_NORMAL));
    // One group of two: GTK cannot clear a radio button that stands alone,
    // so the pair is grouped; the view handlers still set both.
    formattedRadio.Create(this, ID_RADIO_FORMATTED, wxGetTranslation("FORMATTED"), wxPoint(104, 40),
                          wxSize(113, 19), wxRB_GROUP);
    formattedRadio.SetValue(true);
    formattedRadio.ShowWindow(0);
    signedRadio.Create(this, ID_RADIO_SIGNED, wxGetTranslation("SIGNED"), wxPoint(228, 40),
                       wxSize(126, 19));
    signedRadio.SetValue(false);
    signedRadio.ShowWindow(0);
    orderList.Create(this, ID_LIST_ORDER, wxPoint(11, 75), wxSize(424, 201));
    orderList.SetFont(TextFont(12, wxFONTSTYLE_NORMAL));
    orderList.SetRowFont(TextFont(10, wxFONTSTYLE_NORMAL));
    keyList.Create(this, ID_COMBO_KEYS, wxEmptyString, wxPoint(228, 292), wxSize(206, 22), 0, nullptr,
                   wxCB_DROPDOWN | wxCB_READONLY);
    passwordLabel.Create(this, ID_LABEL_PASSWORD, wxGetTranslation("KEY'S_PASSWORD"),
                         wxPoint(11, 312), wxSize(206, 17), wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    passwordEdit.Create(this, ID_TEXT_PASSWORD, wxEmptyString, wxPoint(228, 312), wxSize(161, 25),
                        wxTE_PASSWORD, wxDefaultValidator, "text");
    // Several lines that wrap, so that the whole order can be read.
    orderTextCtrl.Create(this, ID_TEXT_ORDER, wxEmptyString, wxPoint(11, 75), wxSize(424, 40),
                         wxTE_READONLY | wxTE_MULTILINE | wxTE_BESTWRAP);
    // The text view reads as the rest of the window does.
    orderTextCtrl.SetFont(CControlOps::DialogFont());
    orderTextCtrl.ShowWindow(0);
    bottomLine.Create(this, ID_LINE_BOTTOM, wxPoint(11, 276), wxSize(424, 1), wxLI_HORIZONTAL);
    detailsLine.ShowWindow(0);
    userPicture.Create(this, ID_PICTURE_USER, wxBitmap(wxGFXRES("logoff.png", 50)), wxPoint(11, 369),
                       wxSize(33, 32));
    nameLabel.Create(this, ID_LABEL_NAME, wxGetTranslation("NAME_LAB"), wxPoint(0, 336),
                     wxSize(208, 17), wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    nameLabel.ShowWindow(0);
    nameValue.Create(this, ID_VALUE_NAME, wxGetTranslation("NAME"), wxPoint(48, 336), wxSize(208, 17),
                     wxALIGN_LEFT | wxST_NO_AUTORESIZE);
    dateLabel.Create(this, ID_LABEL_DATE, wxGetTranslation("LOG_DATE"), wxPoint(0, 392),
                     wxSize(208, 17), wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    dateValue.Create(this, ID_VALUE_DATE, wxEmptyString, wxPoint(88, 384), wxSize(208, 17),
                     wxALIGN_LEFT | wxST_NO_AUTORESIZE);
    messageText.Create(this, ID_TEXT_MESSAGE, wxGetTranslation("W celu zalogowania"), wxPoint(67, 32),
                       wxSize(424, 80), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    messageText.ShowWindow(0);
    batchText.Create(this, ID_TEXT_BATCH, wxEmptyString, wxPoint(11, 1), wxSize(297, 19),
                     wxALIGN_LEFT | wxST_NO_AUTORESIZE);
    batchText.ShowWindow(0);
    scrollOffset = 0;
}

int CSignDlg::SetKeys(CKeysStorage* registry, const String& orderHex, const String& acceptable,
                      const String& preferred)
{
    return signing.SetKeys(registry, orderHex, acceptable, preferred, loginMode);
}

void CSignDlg::SetText2Sign(unsigned char* bytes, int length)
{
    signing.SetText2Sign(bytes, length);
}

void CSignDlg::SetDefKey()
{
    signing.SetDefKey();
}

int CSignDlg::SignCSignDlg()
{
    return signing.SignCSignDlg();
}

int CSignDlg::UpdateData(bool toMembers)
{
    // Only the entry can change under the user; the static texts are ours.
    if (toMembers) {
        signing.password = CControlText::GetSecret(passwordEdit);
        return 1;
    }
    CControlText::SetSecret(passwordEdit, signing.password);
    passwordLabel.SetWindowText(passwordPrompt);
    nameLabel.SetWindowText(nameCaption);
    // The page sends the customer's name as ISO-8859-2, like the key labels.
    nameValue.SetWindowText(nameText, CodePage::Iso8859_2);
    dateLabel.SetWindowText(dateCaption);
    dateValue.SetWindowText(dateText, CodePage::Iso8859_2);
    FitCaptions();
    return 1;
}

// The details button takes the width its caption and arrow need, its
// right edge where the layout has it, its height that of the layout.
void CSignDlg::KeepDetailsButtonRight()
{
    constexpr int kRight = 434;
    const int width = std::max(81, detailsButton.GetBestSize().x);
    detailsButton.SetSize(kRight + 1 - width, detailsButton.GetPosition().y, width, 19);
}

// The two views' captions in one size: the first takes the room it needs
// and the second moves right after it; only when both cannot fit do both
// shrink, to the same font.
void CSignDlg::FitViewChoices()
{
    constexpr int kRight = 434;
    constexpr int kGap = 11;
    formattedRadio.SetSize(formattedRadio.GetBestSize().x, formattedRadio.GetSize().y);
    const int signedX = std::max(signedRadio.GetPosition().x, formattedRadio.GetRect().GetRight() + 1 + kGap);
    signedRadio.Move(signedX, signedRadio.GetPosition().y);
    CTextFit::Width(signedRadio, kRight);
    if (signedRadio.GetFont().GetPointSize() < formattedRadio.GetFont().GetPointSize()) {
        formattedRadio.SetFont(signedRadio.GetFont());
        formattedRadio.SetSize(formattedRadio.GetBestSize().x, formattedRadio.GetSize().y);
        signedRadio.Move(formattedRadio.GetRect().GetRight() + 1 + kGap, signedRadio.GetPosition().y);
    }
}

void CSignDlg::FitCaptions()
{
    // Each caption's text ends a little before the control it names.
    CTextFit::Caption(passwordLabel, kPasswordCaptionRight);
    CTextFit::Caption(nameLabel, 166);
    CTextFit::Caption(dateLabel, 166);
}

void CSignDlg::OnInitDialog(wxInitDialogEvent& event)
{
    selectKeyText = CMyString::Load(msg::sign::kSelectKey);
    if (loginDetails) {
        nameCaption = CMyString::Load(msg::sign::kSurnameName);
        dateCaption = CMyString::Load(msg::sign::kLoginDate);
    }
    wxDialog::OnInitDialog(event);

    keyList.ShowWindow(0);
    if (loginDetails) {
        nameLabel.ShowWindow(0);
        nameValue.ShowWindow(0);
        dateLabel.ShowWindow(0);
        dateValue.ShowWindow(0);
    }
    const String title = loginDetails && randomChallenge ? CMyString::Load(msg::common::kBankTitle) : selectKeyText;
    SetTitle(CControlText::ToWx(title));
    signButton.SetWindowText(CMyString::Load(msg::sign::kSign));
    cancelButton.SetWindowText(CMyString::Load(msg::common::kCancel));
    orderBox.SetWindowText(CMyString::Load(msg::sign::kOrderContent));
    formattedRadio.SetWindowText(CMyString::Load(msg::sign::kFormatted));
    signedRadio.SetWindowText(CMyString::Load(msg::sign::kBeingSigned));
    FitViewChoices();

    if (!loginMode)
        PresentOrder();
    if (signing.FillKeyList())
        ShowPasswordPrompt(msg::common::kEnterPassword);
    // The order opens as the customer last left it.
    collapsed = loginMode || !signing.Expandable() || !CWindowSettings::SigningUnfolded();
    if (!loginMode) {
        signing.MakeTest2Sign();
        if (multiline)
            ShowOrderText(multilineText, false);
        else
            ShowOrderText(orderText, true);
        UpdateData(false);
    }
    if (loginDetails)
        nameValue.ShowWindow(5);
    OnCheck3();
    if (loginMode)
        UpdateData(false);
    formattedRadio.SetValue(true);
    passwordEdit.SetFocus();
    CDesktop::Arrange(*this);
}

void CSignDlg::PresentOrder()
{
    const CConvert::Text converted(
        CConvert::ISO2Win(reinterpret_cast<const char*>(signing.Data()), signing.DataLength()));
    const String displayCopy(converted ? converted.get() : "");
    const CConvert::Text mac(CConvert::Win2MACOS(displayCopy.data(), displayCopy.GetLength()));
    orderText = String(mac ? mac.get() : "", displayCopy.size());

    formattedRadio.SetValue(true);
    orderParser.Parse(displayCopy, static_cast<size_t>(std::max(signing.DataLength(), 0)));
    multiline = orderParser.IsMultiline();
    multilineText = orderParser.MultilineText();
    orderCount = orderParser.OrderCount();
    if (orderCount > 1) {
        String batch;
        batch.Format(CMyString::Load(msg::sign::kBatchOf).c_str(), static_cast<int>(orderCount));
        batchText.SetWindowText(batch);
    }

    const int columnWidth = (orderList.GetSize().x - 1) / 2 - 2;
    orderList.InsertColumn(0, CControlText::ToWx(CMyString::Load(msg::sign::kOrderParameter)), wxLIST_FORMAT_LEFT,
                           columnWidth);
    orderList.InsertColumn(1, CControlText::ToWx(CMyString::Load(msg::sign::kOrderValue)), wxLIST_FORMAT_LEFT,
                           columnWidth);
    tableFilled = false;
}

// The table gets its rows once it first shows: breaking a long order's
// values into rows measures their texts, which the folded window and the
// text view do without.
void CSignDlg::ShowTable(bool shown)
{
    orderList.ShowWindow(shown ? 5 : 0);
    if (!shown || tableFilled)
        return;
    tableFilled = true;
    // A text wider than its column goes on in the rows below, so that the
    // customer reads every character before signing. Names and values
    // repeat from record to record: one wrapper breaks them all.
    const wxFont rowFont = TextFont(10, wxFONTSTYLE_NORMAL);
    const CTextWrap::Measure measure = [this, &rowFont](const wxString& text) {
        int width = 0, height = 0;
        orderList.GetTextExtent(text, &width, &height, nullptr, nullptr, &rowFont);
        return width;
    };
    CTextWrap wrap(orderList.GetColumnWidth(1) - kCellPadding, measure);
    const auto lines = [&wrap](const String& text) -> const std::vector<wxString>& {
        return wrap.Lines(CControlText::ToWx(text, CodePage::Iso8859_2));
    };
    bool shaded = false;
    for (const COrderParser::Row& item : orderParser.Rows()) {
        AddOrderRows(lines(item.parameter), lines(item.value), shaded);
        shaded = !shaded;
    }
    orderList.ShowRows();
}

void CSignDlg::AddOrderRows(const std::vector<wxString>& names, const std::vector<wxString>& values, bool shaded)
{
    // Records alternate their ground, so that a value's further rows
    // visibly belong to it and not to a record of their own.
    for (size_t line = 0; line < std::max(names.size(), values.size()); ++line)
        orderList.AddRow(line < names.size() ? names[line] : wxString(),
                         line < values.size() ? values[line] : wxString(), shaded);
}

void CSignDlg::ShowOrderText(const String& text, bool macCentralEuropean)
{
    textViewText = text;
    textViewPage = macCentralEuropean ? CodePage::MacCentralEurope : CodePage::Windows1250;
    textViewFilled = false;
    if (orderTextCtrl.IsShown())
        ShowTextView(true);
}

void CSignDlg::ShowTextView(bool shown)
{
    orderTextCtrl.ShowWindow(shown ? 5 : 0);
    if (shown && !textViewFilled) {
        orderTextCtrl.SetWindowText(textViewText, textViewPage);
        textViewFilled = true;
    }
}

void CSignDlg::OnCheck3()
{
    if (loginMode)
        LayoutLogin();
    else
        LayoutOrder();

    int y = loginDetails || collapsed ? 20 : 280;
    if (loginDetails)
        y += (randomChallenge ? 60 : 80) + loginRowsExtra;
    // A caption too long for its row goes on two lines: the row grows by
    // as much, the entry in its middle, and the window with it.
    MoveTo(passwordLabel, -50, y + 3);
    const int captionExtra = CTextFit::Caption(passwordLabel, kPasswordCaptionRight);
    MoveToY(passwordLabel, y + 3);
    y += captionExtra / 2;
    passwordLabel.ShowWindow(5);
    MoveTo(passwordEdit, 200, y);
    if (loginLayout == 1 && signing.KeyChosen())
        passwordEdit.SetWindowPos(nullptr, 0, 0, 185, 20, CControlOps::NoMove);
    MoveTo(keyboardButton, 390, y);
    y += 30 + captionExtra - captionExtra / 2;
    MoveTo(signButton, 150, y);
    MoveTo(cancelButton, 220, y);
    MoveTo(userPicture, 10, y);
    SetFaceSize(450, y + 60);
    MoveTo(bottomLine, 10, y + 30);

    if (loginDetails && randomChallenge) {
        // The re-login face is as high as its maximum, so that the password
        // row and the buttons under the explanation stay reachable.
        SetMaxClientSize(wxSize(kFaceWidth, 158 + loginRowsExtra));
        SetFaceSize(kFaceWidth, 158 + loginRowsExtra);
        bottomLine.ShowWindow(0);
    }
    if (loginDetails) {
        passwordLabel.ShowWindow(5);
        orderTextCtrl.ShowWindow(0);
    }
    FitCaptions();
    CDesktop::FitButtons(*this);
    KeepDetailsButtonRight();
    Refresh();
    Update();
}

void CSignDlg::LayoutLogin()
{
    orderList.ShowWindow(0);
    orderTextCtrl.ShowWindow(0);
    formattedRadio.ShowWindow(0);
    signedRadio.ShowWindow(0);
    detailsLine.ShowWindow(0);
    detailsButton.ShowWindow(0);
    orderBox.ShowWindow(0);
    loginRowsExtra = 0;
    if (!loginDetails) {
        messageText.ShowWindow(0);
        return;
    }
    // The explanation takes the lines it needs in a font no smaller than the
    // toolkit's; the rows under it move down by as much as it grows. Its
    // room ends a little above the name's row, and in the re-login window,
    // which has no such rows, a little above the password's.
    const String explanation = CMyString::Load(randomChallenge ? msg::sign::kSessionClosed : msg::sign::kFinishLogin);
    messageText.SetWindowText(explanation);
    if (randomChallenge)
        messageText.SetWindowPos(nullptr, 20, kMessageY, kFaceWidth - 40, 60, 0);
    else
        messageText.SetWindowPos(nullptr, kLoginMargin, kMessageY, kFaceWidth - 2 * kLoginMargin,
                                 kLoginNameY - 2 - kMessageY, 0);
    loginRowsExtra = CTextFit::Wrapped(messageText, CControlText::ToWx(explanation));
    messageText.ShowWindow(5);
    if (randomChallenge)
        return;
    // The captions end at x 130 and 162 and the values start at 171,
    // unless a caption is longer: then both end together before the
    // values, which move right.
    const wxFont font = CControlOps::DialogFont();
    const int widest = std::max(TextWidth(nameCaption, font), TextWidth(dateCaption, font));
    const bool asLaidOut = TextWidth(nameCaption, font) <= kNameCaptionRight - kLoginMargin &&
                           TextWidth(dateCaption, font) <= kDateCaptionRight - kLoginMargin;
    const int valueX = asLaidOut ? kLoginValueX : widest + kLoginMargin + kCaptionToValue;
    const int nameRight = asLaidOut ? kNameCaptionRight : valueX - kCaptionToValue;
    const int dateRight = asLaidOut ? kDateCaptionRight : valueX - kCaptionToValue;
    // A caption wider than its 208 pixels would wrap out of sight.
    const int captionWidth = std::max(kLoginCaptionWidth, widest + 4);
    nameLabel.SetWindowPos(nullptr, nameRight - captionWidth, kLoginNameY + loginRowsExtra, captionWidth,
                           kLoginValueHeight, 0);
    nameLabel.ShowWindow(5);
    loginRowsExtra += FitLoginValue(nameValue, nameText, valueX, kLoginNameY + loginRowsExtra);
    nameValue.ShowWindow(5);
    dateLabel.SetWindowPos(nullptr, dateRight - captionWidth, kLoginDateY + loginRowsExtra, captionWidth,
                           kLoginValueHeight, 0);
    dateLabel.ShowWindow(5);
    loginRowsExtra += FitLoginValue(dateValue, dateText, valueX, kLoginDateY + loginRowsExtra);
    dateValue.ShowWindow(5);
    userPicture.ShowWindow(0);
}

// Width in pixels when drawn in the given font. Meant for catalogue captions: it converts with
// ToWx's default code page, unlike the ISO-8859-2 values in FitLoginValue.
int CSignDlg::TextWidth(const String& text, const wxFont& font)
{
    int width = 0, height = 0;
    GetTextExtent(CControlText::ToWx(text), &width, &height, nullptr, nullptr, &font);
    return width;
}

// Wraps the text to find its line count, sizes the control to match and returns the growth beyond
// one row, which the caller adds to loginRowsExtra. In a 450-pixel client area a value at x 171
// gets 269 pixels. Two lines with a line height of 15 make 17 + 17 = 34, so 17 is returned.
int CSignDlg::FitLoginValue(wxStaticTextEx& value, const String& text, int x, int y)
{
    // The value takes the room up to the window's right margin, and as
    // many lines as it needs there; the rows below move down by as much.
    const int width = GetClientSize().x - x - kLoginMargin;
    const wxFont font = CControlOps::DialogFont();
    const CTextWrap::Measure measure = [this, &font](const wxString& line) {
        int w = 0, h = 0;
        GetTextExtent(line, &w, &h, nullptr, nullptr, &font);
        return w;
    };
    const auto lines = CTextWrap::Lines(CControlText::ToWx(text, CodePage::Iso8859_2), width, measure);
    int lineHeight = 0, unused = 0;
    GetTextExtent("Ag", &unused, &lineHeight, nullptr, nullptr, &font);
    const int height = kLoginValueHeight + (static_cast<int>(lines.size()) - 1) * (lineHeight + 2);
    value.SetWindowPos(nullptr, x, y, width, height, 0);
    return height - kLoginValueHeight;
}

void CSignDlg::LayoutOrder()
{
    detailsButton.SetLabel(CControlText::ToWx(CMyString::Load(collapsed ? msg::sign::kExpand : msg::sign::kCollapse)));
    detailsButton.SetBitmap(wxBitmap(wxGFXRES(collapsed ? "icodown.png" : "icoup.png", 50)), wxRIGHT);
    detailsButton.ShowWindow(5);
    MoveToY(detailsButton, 0);
    // Folded, a batch's count takes the line's place.
    const bool batchShown = collapsed && orderCount > 1;
    batchText.ShowWindow(batchShown ? 5 : 0);
    detailsLine.ShowWindow(batchShown ? 0 : 5);
    const int c = collapsed ? Height(detailsButton) + 1 : Height(detailsButton) - 3;
    if (collapsed) {
        orderBox.ShowWindow(0);
        orderList.ShowWindow(0);
        formattedRadio.ShowWindow(0);
        signedRadio.ShowWindow(0);
        orderTextCtrl.ShowWindow(0);
    } else {
        MoveToY(orderBox, c + 2);
        orderBox.ShowWindow(5);
        MoveToY(formattedRadio, c + 20);
        formattedRadio.ShowWindow(5);
        MoveToY(signedRadio, c + 20);
        signedRadio.ShowWindow(5);
        const int a = c + Height(signedRadio) + 34;
        const bool asText = showSigned || multiline;
        ShowTextView(asText);
        ShowTable(!asText);
        MoveToY(orderList, a);
        // The text takes the table's place, leaving a row for the scroll
        // buttons under it.
        const wxRect table = orderList.GetRect();
        const int textHeight = table.height - kScrollRowHeight;
        orderTextCtrl.SetWindowPos(nullptr, table.x, a, table.width, textHeight, 0);
        MoveToY(scrollLeftButton, a + textHeight + 3);
        MoveToY(scrollRightButton, a + textHeight + 3);
    }
    nameLabel.ShowWindow(0);
    nameValue.ShowWindow(0);
    dateLabel.ShowWindow(0);
    dateValue.ShowWindow(0);
    ShowPasswordPrompt(msg::sign::kTypePin);
    messageText.ShowWindow(0);
}

void CSignDlg::ShowPasswordPrompt(int text)
{
    passwordPrompt = CMyString::Load(text);
    passwordLabel.SetWindowText(passwordPrompt);
}

void CSignDlg::ShowMembers()
{
    UpdateData(false);
    // The PIN stays in its field only.
    signing.password.clear();
}

// SetSize includes the window's frame, so SetClientSize follows to give the face itself the
// requested size. The cached best size makes later size queries return the same figures.
void CSignDlg::SetFaceSize(int width, int height)
{
    const wxSize size(width, height);
    SetSize(size);
    SetClientSize(size);
    CacheBestSize(size);
}

void CSignDlg::OnButtonChange(wxCommandEvent&)
{
    if (!signing.Expandable())
        return;
    collapsed = !collapsed;
    CWindowSettings::SetSigningUnfolded(!collapsed);
    UpdateData(true);
    OnCheck3();
    ShowMembers();
}

void CSignDlg::OnFormat(wxCommandEvent&)
{
    formattedRadio.SetValue(true);
    signedRadio.SetValue(false);
    scrollLeftButton.ShowWindow(0);
    scrollRightButton.ShowWindow(0);
    showSigned = false;
    UpdateData(true);
    ShowMembers();
    OnChangeFormat();
}

void CSignDlg::OnSign(wxCommandEvent&)
{
    scrollLeftButton.ShowWindow(5);
    scrollRightButton.ShowWindow(5);
    signedRadio.SetValue(true);
    formattedRadio.SetValue(false);
    showSigned = true;
    UpdateData(true);
    ShowMembers();
    OnChangeFormat();
}

void CSignDlg::OnChangeFormat()
{
    if (showSigned) {
        if (!multiline) {
            ShowTextView(true);
            orderList.ShowWindow(0);
            return;
        }
        ShowOrderText(orderText, true);
    } else {
        if (!multiline) {
            orderTextCtrl.ShowWindow(0);
            ShowTable(true);
            return;
        }
        ShowOrderText(multilineText, false);
    }
    UpdateData(true);
    ShowMembers();
}

void CSignDlg::OnLeft(wxCommandEvent&)
{
    if (scrollOffset > 0)
        --scrollOffset;
    ShowScrolledText();
}

void CSignDlg::OnRight(wxCommandEvent&)
{
    ++scrollOffset;
    ShowScrolledText();
}

void CSignDlg::ShowScrolledText()
{
    const size_t from = static_cast<size_t>(scrollOffset);
    ShowOrderText(from < orderText.size() ? String(orderText.substr(from)) : String(), true);
}

void CSignDlg::OnOK(wxCommandEvent&)
{
    UpdateData(true);
    if (signing.SignSelectedKey())
        EndModal(rc::kDialogOk);
}

void CSignDlg::OnCancel(wxCommandEvent& event)
{
    EndModal(rc::kDialogCancel);
    event.Skip();
}

void CSignDlg::OnKeyboard(wxCommandEvent&)
{
    CKeyboardDlg keyboard(this);
    if (keyboard.ShowModal() == rc::kDialogOk) {
        signing.password = keyboard.typedText;
        ShowMembers();
    }
}
