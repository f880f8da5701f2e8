#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GuiDriver.h"
#include "KeyboardLayout.h"
#include "ui/ShowPassDlg.h"
#include "ui/CKeyboardDlg.h"
#include "ui/CPasswordDialog.h"

namespace {

// Gives null as long as no such dialog is on the screen, which is what the waiting conditions test
// for.
template <typename T>
T* OpenDialog()
{
    return GuiDriver::OnScreenOf<T>(true);
}

// The caller's zeroed 1024-byte buffer, followed by guard bytes.
class PromptBuffer {
public:
    static constexpr std::size_t kGuard = 64;
    PromptBuffer() : bytes_(kPromptBufferSize + kGuard, '\0')
    {
        // The guard is filled with a value other than zero, so a stray terminator written past the
        // end shows up as well.
        std::memset(bytes_.data() + kPromptBufferSize, 0x5A, kGuard);
    }
    char* data() { return bytes_.data(); }
    // Reads up to the first zero byte, as a caller treating the buffer as a C string would.
    std::string Text() const { return std::string(bytes_.data()); }
    bool GuardIntact() const
    {
        for (std::size_t i = kPromptBufferSize; i < bytes_.size(); ++i) {
            if (bytes_[i] != 0x5A)
                return false;
        }
        return true;
    }

private:
    std::vector<char> bytes_;
};

class ShowPassDlgTest : public testing::Test {
protected:
    // Types `text` into the prompt and ends it with `button` (1 OK, 2 Cancel).
    void Answer(const std::string& text, int button)
    {
        // Only queues the steps and returns, so it has to come before the call to ShowPassDlg. The
        // text and the button are captured by value because Answer's parameters are gone when the
        // steps run.
        driver.RunWhen([]() { return OpenDialog<CPasswordDialog>() != nullptr; },
                       [this, text, button]() {
                           CPasswordDialog& dialog = *OpenDialog<CPasswordDialog>();
                           // Copied now, since the dialog belongs to ShowPassDlg and the test gets
                           // no pointer to it.
                           subject = dialog.subject;
                           size = dialog.GetClientSize();
                           driver.Focus(dialog);
                           driver.ClickControl(dialog.passwordEdit);
                           driver.Type(text);
                           driver.ClickControl(button == 1 ? static_cast<wxWindow&>(dialog.okButton)
                                                           : dialog.cancelButton);
                       });
    }

    GuiDriver driver;
    String subject;
    wxSize size;
};

TEST_F(ShowPassDlgTest, ConfirmedPinLandsInTheBuffer)
{
    Answer("4321", 1);
    PromptBuffer out;
    char label[] = "Klucz podpisu";
    EXPECT_EQ(ShowPassDlg(10, label, out.data()), 1);
    EXPECT_EQ(out.Text(), "4321");
    EXPECT_EQ(subject, "Klucz podpisu");
    EXPECT_EQ(size, wxSize(288, 132));
    EXPECT_TRUE(out.GuardIntact());
}

TEST_F(ShowPassDlgTest, ConfirmedEmptyFieldGivesAnEmptyText)
{
    Answer("", 1);
    PromptBuffer out;
    char label[] = "k";
    EXPECT_EQ(ShowPassDlg(10, label, out.data()), 1);
    EXPECT_EQ(out.Text(), "");
}

// What was typed into the entry itself is dropped on Cancel, unlike text confirmed on the
// keyboard, which the next test covers.
TEST_F(ShowPassDlgTest, CancelReturnsTwoAndAnEmptyText)
{
    Answer("4321", 2);
    PromptBuffer out;
    char label[] = "k";
    EXPECT_EQ(ShowPassDlg(10, label, out.data()), 2);
    EXPECT_EQ(out.Text(), "");
}

TEST_F(ShowPassDlgTest, CancelAfterTheKeyboardHandsBackTheKeyboardText)
{
    driver.RunWhen([]() { return OpenDialog<CPasswordDialog>() != nullptr; },
                   [this]() {
                       CPasswordDialog& dialog = *OpenDialog<CPasswordDialog>();
                       driver.ClickControlNoWait(dialog.keyboardButton);
                       driver.RunWhen([]() { return OpenDialog<CKeyboardDlg>() != nullptr; },
                                      [this]() {
                                          CKeyboardDlg& keyboard = *OpenDialog<CKeyboardDlg>();
                                          driver.Click(keyboard, KeyCentre("8"));
                                          driver.Click(keyboard, KeyCentre("Enter"));
                                          driver.RunWhen(GuiDriver::NoneOf<CKeyboardDlg>, [this]() {
                                              driver.ClickControl(OpenDialog<CPasswordDialog>()->cancelButton);
                                          });
                                      });
                   });
    PromptBuffer out;
    char label[] = "k";
    EXPECT_EQ(ShowPassDlg(10, label, out.data()), 2);
    EXPECT_EQ(out.Text(), "8");
}

TEST_F(ShowPassDlgTest, TextIsCutToTheBuffer)
{
    struct Case {
        std::size_t typed;
        std::size_t kept;
    };
    // The buffer has 1024 bytes and one goes to the terminator, so 1023 characters fit exactly,
    // 1024 lose one and 1300 lose 277.
    for (const Case& c : {Case{1023, 1023}, Case{1024, 1023}, Case{1300, 1023}}) {
        SCOPED_TRACE(c.typed);
        std::string text;
        // The running alphabet makes a shifted or wrongly cut text visible: the last character
        // kept, at index 1022, has to be i.
        for (std::size_t i = 0; i < c.typed; ++i)
            text += static_cast<char>('a' + i % 26);
        Answer(text, 1);
        PromptBuffer out;
        char label[] = "k";
        EXPECT_EQ(ShowPassDlg(10, label, out.data()), 1);
        EXPECT_EQ(out.Text(), text.substr(0, c.kept));
        EXPECT_EQ(out.data()[kPromptBufferSize - 1], '\0');
        EXPECT_TRUE(out.GuardIntact());
    }
}

}  // namespace
