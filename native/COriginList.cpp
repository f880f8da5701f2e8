/*
 * Decides whether a page's URL belongs to a configured list. Load takes the list's text from the
 * environment or the file, the constructor reduces each word to an origin and drops words that
 * give none, and Allows reduces the page's URL in the same way. Both sides pass through OriginOf,
 * so a plain string comparison is enough.
 */
#include "native/COriginList.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string ConfigValue(const std::string& file, const std::string& key)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        // Searching backwards from position 0 tests the first character only, so a "#" later in a
        // line belongs to the value.
        if (Trim(line).rfind('#', 0) == 0 || equals == std::string::npos) {
            continue;
        }
        if (Trim(line.substr(0, equals)) == key) {
            // The first line with the key wins, even when its value is empty.
            return Trim(line.substr(equals + 1));
        }
    }
    return "";
}

}  // namespace

COriginList COriginList::Load(const std::string& configFile)
{
    const char* variable = std::getenv("QOMET_ALLOWED_ORIGINS");
    // A variable that is set but empty still overrides the file and allows no origin.
    return COriginList(variable ? variable : ConfigValue(configFile, "allowed_origins"));
}

COriginList::COriginList(const std::string& listed)
{
    std::istringstream words(listed);
    std::string word;
    while (words >> word) {
        const std::string origin = OriginOf(word);
        if (!origin.empty()) {
            m_origins.push_back(origin);
        }
    }
}

bool COriginList::Allows(const std::string& url) const
{
    const std::string origin = OriginOf(url);
    return !origin.empty() && std::find(m_origins.begin(), m_origins.end(), origin) != m_origins.end();
}

std::string COriginList::OriginOf(const std::string& url)
{
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0) {
        return "";
    }
    const std::string scheme = Lower(url.substr(0, schemeEnd));
    const size_t start = schemeEnd + 3;
    std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    authority = Lower(authority);
    const size_t colon = authority.rfind(':');
    // A colon inside brackets belongs to an IPv6 address: "[::1]" has no port, "[::1]:8443" has
    // port 8443.
    const bool hasPort = colon != std::string::npos && authority.find(']', colon) == std::string::npos;
    const std::string host = hasPort ? authority.substr(0, colon) : authority;
    const std::string port = hasPort ? authority.substr(colon + 1) : "";
    if (host.empty()) {
        return "";
    }
    const bool defaultPort = port.empty() || (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
    return scheme + "://" + host + (defaultPort ? "" : ":" + port);
}
