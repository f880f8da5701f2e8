#pragma once

#include <string>
#include <vector>

// The origins (scheme, host, port) whose pages may use the card: the
// environment variable QOMET_ALLOWED_ORIGINS when it is set, else the key
// allowed_origins of the configuration file; both blank-separated.
class COriginList {
public:
    static COriginList Load(const std::string& configFile);
    explicit COriginList(const std::string& listed);

    bool Allows(const std::string& url) const;
    const std::vector<std::string>& origins() const { return m_origins; }

    // "scheme://host[:port]" of a URL, lower case, without a default port;
    // empty when the URL has no host.
    static std::string OriginOf(const std::string& url);

private:
    std::vector<std::string> m_origins;
};
