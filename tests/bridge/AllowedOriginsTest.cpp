// The origin of a page and the list of allowed origins.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/AllowedOrigins.h"
#include "platform/PluginFolder.h"

namespace {

// Each row pairs a URL with its normalised origin: scheme and host in lower case, user info, path,
// query and fragment cut off, and the scheme's default port dropped. Ports compare as numbers, so
// 0080 on http is 80 and disappears, while 443 on http stays.
TEST(AllowedOrigins, OriginOfAUrl)
{
    // The rows with @ decide which host counts. Before the path, text ahead of @ is user info, so
    // the host is evil.test; after #, or after a backslash, which ends the host like a slash, the
    // @ no longer matters. Ports outside 1 to 65535, such as 0 and 65536, give no origin at all.
    const struct {
        const char* url;
        const char* origin;  // "" for none
    } cases[] = {
        {"https://bank.example/qomet/index.html?session=1#top", "https://bank.example"},
        {"HTTPS://BANK.Example", "https://bank.example"},
        {"https://bank.example:443/", "https://bank.example"},
        {"http://bank.example:80/", "http://bank.example"},
        {"http://bank.example:0080/", "http://bank.example"},
        {"http://bank.example:443/", "http://bank.example:443"},
        {"https://bank.example:80/", "https://bank.example:80"},
        {"http://127.0.0.1:8765/bank/", "http://127.0.0.1:8765"},
        {"http://bank.example:/x", "http://bank.example"},
        {"http://[::1]:8080/x", "http://[::1]:8080"},
        {"http://[::1]/x", "http://[::1]"},
        {"https://jan:pw@bank.example/", "https://bank.example"},
        {"https://bank.example@evil.test/", "https://evil.test"},
        {"https://evil.test#@bank.example/", "https://evil.test"},
        {"https://evil.test\\@bank.example/", "https://evil.test"},
        {"https://bank.example?x=1", "https://bank.example"},
        {"file:///home/jan/page.html", "file://"},
        {"FILE://localhost/tmp/x", "file://"},
        {"https://bank.example:65536/", ""},
        {"https://bank.example:0/", ""},
        {"https://bank.example:8x/", ""},
        {"https://bank.example:123456/", ""},
        {"https:///path", ""},
        {"https://:443/", ""},
        {"https://bank example/", ""},
        {"https://bank.example/\x01", ""},
        {"https://bank.\xC4\x85.example/", ""},
        {"about:blank", ""},
        {"javascript:alert(1)", ""},
        {"data:text/html,x", ""},
        {"//bank.example/", ""},
        {"1http://bank.example/", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AllowedOrigins::OriginOf(c.url), c.origin) << c.url;
    }
}

TEST(AllowedOrigins, ListTakesBareOriginsOnly)
{
    const AllowedOrigins list("  http://127.0.0.1:8765\tHTTPS://Bank.Example:443/\n file:// "
                              "https://other.test/path not-an-origin https://x.test?q");
    // Six entries go in and three stay. A lone trailing slash is accepted, but a path, a query or
    // a missing scheme drops the entry.
    EXPECT_EQ(list.origins(), (std::set<std::string>{"http://127.0.0.1:8765", "https://bank.example", "file://"}));
    EXPECT_TRUE(list.Allows("https://bank.example/qomet/"));
    EXPECT_TRUE(list.Allows("http://127.0.0.1:8765/"));
    EXPECT_TRUE(list.Allows("file:///tmp/a.html"));
    EXPECT_FALSE(list.Allows("http://127.0.0.1:8766/"));
    // An entry with a path is not cut down to its origin, so even the very URL that was listed is
    // refused.
    EXPECT_FALSE(list.Allows("https://other.test/path"));
    EXPECT_FALSE(list.Allows("about:blank"));
    // Without a list, or with an empty one, nothing is allowed.
    EXPECT_FALSE(AllowedOrigins().Allows("https://bank.example/"));
    EXPECT_FALSE(AllowedOrigins("").Allows("https://bank.example/"));
}

TEST(AllowedOrigins, ValueOfAConfigurationKey)
{
    // The value ends at the # and loses its outer blanks and the carriage return, but keeps its
    // inner blanks, which separate the origins. The key must match whole: allowed_originsX is
    // another key.
    const std::string config =
        "# allowed_origins = https://commented.test\n"
        "other = 1\n"
        "  allowed_origins   =  https://a.test   https://b.test  # the two banks\r\n"
        "allowed_originsX = https://wrong.test\n";
    EXPECT_EQ(AllowedOrigins::ValueOf(config, "allowed_origins"), "https://a.test   https://b.test");
    EXPECT_EQ(AllowedOrigins::ValueOf(config, "other"), "1");
    EXPECT_EQ(AllowedOrigins::ValueOf(config, "missing"), "");
    // When a key is repeated, the last line wins.
    EXPECT_EQ(AllowedOrigins::ValueOf("allowed_origins = x\nallowed_origins = y\n", "allowed_origins"), "y");
}

TEST(AllowedOrigins, VariableWinsOverTheFile)
{
    // mkstemp writes the final name over the X's, so this must be a writable array.
    char path[] = "/tmp/qomet-conf-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // FromSettings reads it.
    std::ofstream(path) << "allowed_origins = https://file.test\n";

    // A value inherited from the environment would hide the file, so it goes first.
    unsetenv(AllowedOrigins::kVariable);
    EXPECT_TRUE(AllowedOrigins::FromSettings(path).Allows("https://file.test/"));
    EXPECT_TRUE(AllowedOrigins::FromSettings("/nonexistent/qomet.conf").origins().empty());

    setenv(AllowedOrigins::kVariable, "https://variable.test", 1);
    // The variable replaces the file's list; the two are not merged.
    EXPECT_FALSE(AllowedOrigins::FromSettings(path).Allows("https://file.test/"));
    EXPECT_TRUE(AllowedOrigins::FromSettings(path).Allows("https://variable.test/"));
    // Set but empty: nothing is allowed.
    setenv(AllowedOrigins::kVariable, "", 1);
    EXPECT_TRUE(AllowedOrigins::FromSettings(path).origins().empty());
    unsetenv(AllowedOrigins::kVariable);
    std::remove(path);
}

// The settings of an installation: beside its prefix, and in /etc for the
// packages' prefix /usr, whichever way the plug-in's folder names it.
TEST(AllowedOrigins, ConfigFileOfAnInstallation)
{
    // Three steps up from /usr/lib/mozilla/plugins lead to /usr, so that row gets the /etc file. A
    // path that merely ends in usr keeps its settings under its own prefix.
    const struct {
        const char* prefix;
        const char* file;
    } cases[] = {
        {"/usr", "/etc/qomet/qomet.conf"},
        {"/usr/", "/etc/qomet/qomet.conf"},
        {"/usr/lib/mozilla/plugins/../../..", "/etc/qomet/qomet.conf"},
        {"/usr/local", "/usr/local/etc/qomet/qomet.conf"},
        {"/home/jan/out", "/home/jan/out/etc/qomet/qomet.conf"},
        {"/home/jan/usr", "/home/jan/usr/etc/qomet/qomet.conf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ConfigFileOf(c.prefix), c.file) << c.prefix;
    }
}

}  // namespace
