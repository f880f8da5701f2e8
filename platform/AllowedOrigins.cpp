/*
 * Decides whether a page's URL belongs to a configured list of origins. List entries and page URLs
 * both go through splitOrigin, which reduces them to one normal form, so that Allows needs only an
 * exact lookup in a set. FromSettings picks the source of the list, the environment variable
 * before the file, and ValueOf extracts the list from the file's text. Whatever cannot be parsed
 * yields no origin and is therefore not allowed.
 */
#include "platform/AllowedOrigins.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

constexpr unsigned long kMaxPort = 65535;

std::string lowered(std::string text)
{
    // The cast matters: std::tolower is undefined for negative values, which a plain char above
    // 0x7F can have.
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string trimmed(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool validScheme(const std::string& scheme)
{
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) {
        return false;
    }
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

bool visibleAscii(const std::string& text)
{
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F) {
            return false;
        }
    }
    return true;
}

// The port's digits as the normal form's suffix (":8765", or "" for the
// scheme's default); false when they are no port.
bool normalPort(const std::string& scheme, const std::string& digits, std::string& suffix)
{
    suffix.clear();
    if (digits.empty()) {
        return true;
    }
    // Five digits at most keep strtoul far from overflow; 65536 to 99999 still get through and are
    // refused by the range check below.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long port = std::strtoul(digits.c_str(), nullptr, 10);
    if (port == 0 || port > kMaxPort) {
        return false;
    }
    if ((scheme == "http" && port == 80) || (scheme == "https" && port == 443)) {
        return true;
    }
    // Printing the number again drops leading zeros, so "08765" and "8765" both become ":8765".
    suffix = ":" + std::to_string(port);
    return true;
}

// Splits `url` into its origin's normal form and what follows the
// authority; false when it has no origin.
bool splitOrigin(const std::string& url, std::string& origin, std::string& rest)
{
    if (!visibleAscii(url)) {
        return false;
    }
    const size_t colon = url.find("://");
    if (colon == std::string::npos) {
        return false;
    }
    const std::string scheme = lowered(url.substr(0, colon));
    if (!validScheme(scheme)) {
        return false;
    }
    const size_t start = colon + 3;
    const size_t end = url.find_first_of("/?#\\", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    rest = end == std::string::npos ? std::string() : url.substr(end);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    if (scheme == "file") {
        // All local files are one origin, whatever host the URL names.
        origin = "file://";
        return true;
    }
    std::string host = authority;
    std::string digits;
    const size_t bracket = authority.rfind(']');
    const size_t portColon = authority.rfind(':');
    // Colons inside brackets belong to an IPv6 address: "[::1]:8765" splits at the last colon,
    // while "[::1]" has no port.
    if (portColon != std::string::npos && (bracket == std::string::npos || portColon > bracket)) {
        host = authority.substr(0, portColon);
        digits = authority.substr(portColon + 1);
    }
    std::string suffix;
    if (host.empty() || !normalPort(scheme, digits, suffix)) {
        return false;
    }
    origin = scheme + "://" + lowered(host) + suffix;
    return true;
}

}  // namespace

AllowedOrigins::AllowedOrigins(const std::string& list)
{
    std::istringstream entries(list);
    std::string entry;
    while (entries >> entry) {
        std::string origin;
        std::string rest;
        // An entry with a path, query or fragment is dropped whole, not shortened to its origin; a
        // lone "/" is accepted.
        if (splitOrigin(entry, origin, rest) && (rest.empty() || rest == "/")) {
            m_origins.insert(origin);
        }
    }
}

AllowedOrigins AllowedOrigins::FromSettings(const std::string& configFile)
{
    // Being set is enough: an empty variable gives an empty list, and the file is not read.
    if (const char* variable = std::getenv(kVariable)) {
        return AllowedOrigins(variable);
    }
    std::ifstream file(configFile);
    if (!file) {
        return AllowedOrigins();
    }
    std::ostringstream text;
    text << file.rdbuf();
    return AllowedOrigins(ValueOf(text.str(), kKey));
}

std::string AllowedOrigins::ValueOf(const std::string& config, const std::string& key)
{
    std::istringstream lines(config);
    std::string line;
    std::string value;
    while (std::getline(lines, line)) {
        line = line.substr(0, line.find('#'));
        const size_t equals = line.find('=');
        if (equals != std::string::npos && trimmed(line.substr(0, equals)) == key) {
            // No early exit, so the last line with the key wins, even when its value is empty.
            value = trimmed(line.substr(equals + 1));
        }
    }
    return value;
}

std::string AllowedOrigins::OriginOf(const std::string& url)
{
    std::string origin;
    std::string rest;
    return splitOrigin(url, origin, rest) ? origin : std::string();
}

bool AllowedOrigins::Allows(const std::string& url) const
{
    const std::string origin = OriginOf(url);
    return !origin.empty() && m_origins.count(origin) > 0;
}
