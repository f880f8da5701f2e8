#pragma once

#include <optional>
#include <string>

namespace qomet::test {

// A settings folder of the test's own while it lives: XDG_CONFIG_HOME names a
// new empty folder, so that a choice one test leaves in the user's settings
// (the signing window's fold) does not reach the next; the variable's value
// before comes back and the folder goes at the end.
class FreshConfigHome {
public:
    FreshConfigHome();
    ~FreshConfigHome();
    FreshConfigHome(const FreshConfigHome&) = delete;
    FreshConfigHome& operator=(const FreshConfigHome&) = delete;

    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
    std::optional<std::string> m_before;
};

}  // namespace qomet::test
