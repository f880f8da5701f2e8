/*
 * Makes a new folder, points XDG_CONFIG_HOME at it and undoes both in the destructor. Nested
 * instances must end in reverse order, since each puts back the value it found.
 */
#include "tests/support/FreshConfigHome.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace qomet::test {

FreshConfigHome::FreshConfigHome()
{
    if (const char* before = std::getenv("XDG_CONFIG_HOME"))
        m_before = before;
    const std::string pattern = std::filesystem::temp_directory_path().string() + "/qomet-config-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, zero-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("no settings folder could be made under " + pattern);
    m_folder = name.data();
    setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
}

FreshConfigHome::~FreshConfigHome()
{
    if (m_before)
        setenv("XDG_CONFIG_HOME", m_before->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

}  // namespace qomet::test
