// main() for GoogleTest programs that open windows: starts wxWidgets as an
// application without running its main loop; dialogs run their own modal
// loops. Run under tests/support/with-xvfb.sh.
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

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

constexpr const char* kChild = "QOMET_WX_TEST_CHILD";

// The token layer loads the module by its bare name, which the loader looks
// up on the search path it read when the process started: start again with
// our module's folder on it.
int RestartWithModuleFolder(char** argv)
{
    std::string path = qomet::test::VirtualCard::ModuleFolder();
    if (const char* old = std::getenv("LD_LIBRARY_PATH"))
        path += std::string(":") + old;
    setenv("LD_LIBRARY_PATH", path.c_str(), 1);
    setenv(kChild, "1", 1);
    execv("/proc/self/exe", argv);
    return 127;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(TestApp);

int main(int argc, char** argv)
{
    if (!std::getenv(kChild))
        return RestartWithModuleFolder(argv);
    testing::InitGoogleTest(&argc, argv);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        return 1;
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
