#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <wx/intl.h>

#include "GuiDriver.h"
#include "KeyboardLayout.h"
#include "text/CMyString.h"
#include "ui/CKeyboardDlg.h"
#include "ui/CPasswordDialog.h"

namespace {

// The order follows the language numbers 0, 1 and 2 of CMyString, as the number is the subscript.
const char* const kLanguages[] = {"pl", "en", "de"};

// For "password" and language 2 the file is password_de.png in the screenshot directory.
std::string ShotPath(const std::string& name, int language)
{
    return std::string(QOMET_SCREENSHOT_DIR) + "/" + name + "_" + kLanguages[language] + ".png";
}

class ScreenshotTest : public testing::Test {
protected:
    void TearDown() override { CMyString::m_iType = 0; }
    GuiDriver driver;
};

TEST_F(ScreenshotTest, PasswordDialogAndKeyboardInEveryLanguage)
{
    for (int language : {0, 1, 2}) {
        SCOPED_TRACE(kLanguages[language]);
        CMyString::m_iType = language;

        CPasswordDialog password(nullptr, 201, wxGetTranslation("PASSWORD"), wxDefaultPosition,
                                 wxSize(180, 40),
                                 wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxDIALOG_NO_PARENT);
        driver.RunModal(password, [&]() {
            driver.Focus(password);
            driver.ClickControl(password.passwordEdit);
            driver.Type("1234");
            GuiDriver::Screenshot(ShotPath("password", language));
        });

        CKeyboardDlg keyboard(nullptr);
        driver.RunModal(keyboard, [&]() {
            for (const char* key : {"a", "b", "CpLk", "Shift"})
                driver.Click(keyboard, KeyCentre(key));
            driver.Press(keyboard, KeyCentre("q"));
            GuiDriver::Screenshot(ShotPath("keyboard", language));
            driver.Release();
        });
        EXPECT_EQ(keyboard.typedText.view(), "abq");
    }
}

}  // namespace
