/*
 * Checks that a secret put into a password entry through CControlText::SetSecret is shown and read
 * back byte for byte, and that GetSecret also reads text set on the entry directly. Both tests run
 * once per UTF-8 parameter, the empty string included.
 */
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include "text/CSecretString.h"
#include "ui/CControlText.h"

namespace {

class ControlSecretTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "secret", wxPoint(100, 100), wxSize(300, 100));
        entry = new wxTextCtrl(frame, wxID_ANY, "", wxPoint(10, 10), wxSize(200, 30), wxTE_PASSWORD);
        frame->Show();
    }
    void TearDown() override { frame->Destroy(); }

    wxFrame* frame = nullptr;
    wxTextCtrl* entry = nullptr;
};

TEST_P(ControlSecretTest, ShownAndReadBackAsTheSameBytes)
{
    const CSecretString pin(GetParam());
    CControlText::SetSecret(*entry, pin);
    // Reading through GetValue checks the write on its own, so matching mistakes in SetSecret and
    // GetSecret cannot cancel each other out.
    EXPECT_EQ(entry->GetValue(), wxString::FromUTF8(GetParam()));
    // The value is the only copy the control holds.
    EXPECT_TRUE(entry->GetLabel().empty());
    EXPECT_EQ(CControlText::GetSecret(*entry), pin);
}

TEST_P(ControlSecretTest, ReadsTheEntrysValue)
{
    entry->SetValue(wxString::FromUTF8(GetParam()));
    EXPECT_EQ(CControlText::GetSecret(*entry).view(), GetParam());
}

// An empty entry, digits, and letters of the three languages (UTF-8).
INSTANTIATE_TEST_SUITE_P(Pins, ControlSecretTest,
                         testing::Values("", "4711", "Has\xC5\x82o-\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \xC3\x9F\xC3\xBC"));

}  // namespace
