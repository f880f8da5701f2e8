#pragma once

#include <set>
#include <string>

// The origins (scheme, host, port) whose pages may use the plug-in. An
// origin is written "scheme://host" or "scheme://host:port", scheme and host
// in lower case, the port only when it is not the scheme's default (80 for
// http, 443 for https). Local files have the one origin "file://".
class AllowedOrigins {
public:
    // The variable that, when set, replaces the configured list.
    static constexpr const char* kVariable = "QOMET_ALLOWED_ORIGINS";
    // The configuration file's key of the list.
    static constexpr const char* kKey = "allowed_origins";

    AllowedOrigins() = default;
    // A blank-separated list; entries that are not bare origins are ignored.
    explicit AllowedOrigins(const std::string& list);

    // The list from kVariable when it is set, else from the file at
    // `configFile` (no file or no key: nothing allowed).
    static AllowedOrigins FromSettings(const std::string& configFile);
    // The value of `key` in a configuration text of "key = value" lines
    // ('#' starts a comment); empty when the key is missing.
    static std::string ValueOf(const std::string& config, const std::string& key);

    // The normal form of the origin of `url`; empty when it has none
    // (no scheme or host, a bad port, blanks or control characters).
    static std::string OriginOf(const std::string& url);

    bool Allows(const std::string& url) const;
    const std::set<std::string>& origins() const { return m_origins; }

private:
    std::set<std::string> m_origins;
};
