// main() for GoogleTest programs that open windows: starts wxWidgets as an
// application without running its main loop; dialogs run their own modal
// loops. Each test has a settings folder of its own. Run under
// tests/support/with-xvfb.sh.
#include <gtest/gtest.h>

#include <optional>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include "tests/support/FreshConfigHome.h"
#include "tests/support/VirtualCard.h"

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override
    {
        wxInitAllImageHandlers();
        return true;
    }
};

// What a test leaves in the user's settings ends with it.
class FreshConfigEachTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { config.emplace(); }
    void OnTestEnd(const testing::TestInfo&) override { config.reset(); }

    std::optional<qomet::test::FreshConfigHome> config;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(TestApp);

int main(int argc, char** argv)
{
    if (!qomet::test::VirtualCard::OnModuleSearchPath(argv))
        return 127;
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshConfigEachTest);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        return 1;
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
