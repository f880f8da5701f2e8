#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/intl.h>

#include "CRealInput.h"
#include "CUiScript.h"
#include "DialogTestSupport.h"
#include "ui/CPinPukDlg.h"
#include "ui/sample.h"

namespace {

// The test support itself: a step that never comes true must not hang the
// test, also while a message box runs its loop above the dialog.
TEST(UiScriptTest, TimeoutEndsNestedDialogsAndFails)
{
    CPinPukDlg dlg(nullptr, 10000, _("PinPukDlg"), wxPoint(0, 0), wxDefaultSize,
                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    CRealInput input;
    CUiScript script(1000);
    script.WaitShown(dlg)
        .Then([&] { input.ClickCentre(dlg.newField); })
        .Then([&] { input.Type("1"); })
        .WaitUntil([&] { return dlg.newField.GetValue() == "1"; }, "typed")
        .Then([&] { input.ClickCentre(dlg.okButton); })
        .WaitUntil([] { return CUiScript::ShownDialog(CLASSINFO(sample)) != nullptr; }, "message box")
        .WaitUntil([] { return false; }, "never")
        .Start();
    int result = 0;
    EXPECT_NONFATAL_FAILURE(result = dlg.ShowModal(), "timed out waiting for: never");
    EXPECT_EQ(result, wxID_ABORT);
    EXPECT_FALSE(script.Succeeded());
    EXPECT_EQ(script.Failure(), "timed out waiting for: never");
    EXPECT_EQ(CUiScript::ShownDialog(CLASSINFO(sample)), nullptr);
}

}  // namespace
