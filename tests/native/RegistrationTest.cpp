// qomet-native install, --uninstall and doctor, as a user runs them, in a
// home folder of the test's own; and the extension's fixed Chromium ID.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "codes/Json.h"
#include "codes/JsonWriter.h"

namespace {

// The JSON of a file; a null document when it is none.
Json::Document ReadJson(const std::string& path)
{
    // A file that cannot be opened reads as empty text rather than stopping the test. The outcome
    // of the parse is not looked at here, so a caller that needs a real manifest asserts
    // IsObject() on the result.
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Json::Document document;
    Json::Error error;
    Json::Parse(text, document, error);
    return document;
}

// The texts of the list `name`; empty when there is no such list.
std::vector<std::string> Texts(const Json::Value& object, const char* name)
{
    std::vector<std::string> texts;
    const Json::Value* list = Json::Member(object, name);
    if (list && list->IsArray()) {
        for (const Json::Value& item : list->GetArray()) {
            // An item of another type keeps its place in the list under a marker, so a comparison
            // fails showing the odd item instead of passing over it.
            texts.emplace_back(item.IsString() ? Json::View(item) : "(not a text)");
        }
    }
    return texts;
}

// The text is copied out of the view, so the result may outlive the document. An absent member
// gives nullopt, which equals no text, not even an empty one; EXPECT_EQ against a literal
// therefore also checks that the member is there.
std::optional<std::string> Text(const Json::Value& object, const char* name)
{
    const std::optional<std::string_view> text = Json::String(object, name);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// How one run of the program ended: its exit code, or -1 when it did not end by an exit, and what
// it wrote to stdout and stderr, in one text.
struct Outcome {
    int status;
    std::string output;
};

// Each test gets a new fixture object and with it an empty home folder, so no test sees a manifest
// that another one installed.
class Registration : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the folder's name over the six X's, so this must be a writable array and
        // not a pointer to a literal. The result points into the array and is copied into `home`
        // before the array goes away.
        char pattern[] = "/tmp/qomet-registration-XXXXXX";
        home = mkdtemp(pattern);
    }
    // GoogleTest calls this also after an ASSERT_ has ended the test early, so the folder is
    // removed then too.
    void TearDown() override { std::system(("rm -rf '" + home + "'").c_str()); }

    // The default is read from the environment at each call. QOMET_NATIVE must be set, because a
    // std::string cannot be made from a null pointer.
    Outcome Run(const std::string& args, const std::string& program = std::getenv("QOMET_NATIVE"))
    {
        // The shell splits `args` into words, so a value in it must hold no spaces or shell
        // characters; the paths are quoted. XDG_CONFIG_HOME is <home>/config and not
        // <home>/.config, which is why the Chromium and Chrome paths below start with /config,
        // while Firefox's start with /.mozilla in HOME itself.
        const std::string command = "env HOME='" + home + "' XDG_CONFIG_HOME='" + home + "/config' '" + program +
                                    "' " + args + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        std::string output;
        char buffer[4096];
        size_t got;
        // The pipe is read to its end before pclose waits for the program; a program with more
        // output than the pipe holds would otherwise block.
        while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
            output.append(buffer, got);
        }
        // pclose gives a wait status and not the exit code: on Linux an exit with 2 arrives as
        // 512, and WEXITSTATUS makes it 2 again.
        const int status = pclose(pipe);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
    }

    Json::Document Manifest(const std::string& path) { return ReadJson(path); }

    std::string home;
};

// This must agree with two things at once: the origin that install writes, and the key in the
// extension's own manifest, from which the last test computes the ID anew.
const char kChromiumId[] = "oeeahbgnafjhmdpkcplijofojmdaoojd";

TEST_F(Registration, DoctorExplainsAMissingRegistrationAndInstallMendsIt)
{
    const Outcome before = Run("doctor");
    EXPECT_EQ(before.status, 1);
    EXPECT_NE(before.output.find("no host manifest in " + home + "/config/chromium/NativeMessagingHosts"),
              std::string::npos)
        << before.output;
    EXPECT_NE(before.output.find("run: qomet-native install --browser chromium"), std::string::npos);

    ASSERT_EQ(Run("install --browser all --user").status, 0);
    const Json::Document chromium = Manifest(home + "/config/chromium/NativeMessagingHosts/org.qomet.native.json");
    ASSERT_TRUE(chromium.IsObject());
    // The count makes an extra member fail; the five that are expected are compared one by one
    // below.
    EXPECT_EQ(chromium.MemberCount(), 5u);
    EXPECT_EQ(Text(chromium, "name"), "org.qomet.native");
    EXPECT_EQ(Text(chromium, "description"), "Qomet card component for the browser extension");
    // Compared as text, so QOMET_NATIVE has to be spelled just as install records the program's
    // path.
    EXPECT_EQ(Text(chromium, "path"), std::getenv("QOMET_NATIVE"));
    EXPECT_EQ(Text(chromium, "type"), "stdio");
    // The whole list is compared: a second origin, or one without the closing slash, fails.
    EXPECT_EQ(Texts(chromium, "allowed_origins"),
              std::vector<std::string>{std::string("chrome-extension://") + kChromiumId + "/"});
    // Firefox lists add-on IDs under allowed_extensions where Chromium lists origins. The ID is
    // the one the extension's manifest declares for gecko, checked in the last test.
    const Json::Document firefox = Manifest(home + "/.mozilla/native-messaging-hosts/org.qomet.native.json");
    EXPECT_EQ(Texts(firefox, "allowed_extensions"), std::vector<std::string>{"extension@qomet.org"});
    EXPECT_EQ(Text(firefox, "path"), std::getenv("QOMET_NATIVE"));
    EXPECT_TRUE(Manifest(home + "/config/google-chrome/NativeMessagingHosts/org.qomet.native.json").IsObject());

    const Outcome after = Run("doctor");
    EXPECT_EQ(after.status, 0) << after.output;
    // This machine's browsers have no extension installed for every profile
    // (the packages' test installs it): that is all the doctor still finds.
    std::istringstream lines(after.output);
    // Only lines marked [!!] are held to the one permitted finding. The exit status is expected to
    // be 0 even with such a line in the report.
    for (std::string line; std::getline(lines, line);) {
        if (line.find("[!!]") != std::string::npos) {
            EXPECT_NE(line.find("[!!] the extension is not installed (nothing of it in "), std::string::npos) << line;
        }
    }
    // Counts how often the text occurs, going on one character past each hit so that the same hit
    // is not found again. Three are expected, one for each manifest read back above.
    size_t starts = 0;
    for (size_t at = after.output.find("the host starts and answers"); at != std::string::npos;
         at = after.output.find("the host starts and answers", at + 1)) {
        ++starts;
    }
    EXPECT_EQ(starts, 3u) << after.output;
}

TEST_F(Registration, DoctorNamesWhatIsWrongWithAManifest)
{
    // Install runs first because it creates the folders; an ofstream would not.
    ASSERT_EQ(Run("install --browser chromium").status, 0);
    const std::string path = home + "/config/chromium/NativeMessagingHosts/org.qomet.native.json";
    ASSERT_TRUE(Manifest(path).IsObject());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // doctor runs. Name, description and type stay as install writes them; only the path and the
    // origin are wrong, and the origin is well formed but for another ID.
    std::ofstream(path) << JsonWriter()
                               .StartObject()
                               .Member("name", "org.qomet.native")
                               .Member("description", "Qomet card component for the browser extension")
                               .Member("path", "/nonexistent/qomet-native")
                               .Member("type", "stdio")
                               .Key("allowed_origins")
                               .StartArray()
                               .String("chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/")
                               .EndArray()
                               .EndObject()
                               .Text();
    const Outcome broken = Run("doctor");
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.output.find("[!!] host program /nonexistent/qomet-native cannot be run"), std::string::npos)
        << broken.output;
    EXPECT_NE(broken.output.find(std::string("[!!] does not allow the extension chrome-extension://") + kChromiumId),
              std::string::npos);
    std::ofstream(path) << "{ not json";
    EXPECT_NE(Run("doctor").output.find("the manifest is not JSON"), std::string::npos);
}

TEST_F(Registration, UninstallRemovesWhatInstallWrote)
{
    ASSERT_EQ(Run("install --browser firefox --user").status, 0);
    const std::string path = home + "/.mozilla/native-messaging-hosts/org.qomet.native.json";
    // Without this the check at the end, that the file is gone, would also pass if install had
    // written nothing.
    ASSERT_EQ(access(path.c_str(), F_OK), 0);
    EXPECT_EQ(access((home + "/config/chromium").c_str(), F_OK), -1);  // only the browser asked for
    const Outcome removed = Run("--uninstall --browser firefox");
    EXPECT_EQ(removed.status, 0);
    EXPECT_NE(removed.output.find("removed " + path), std::string::npos) << removed.output;
    EXPECT_EQ(access(path.c_str(), F_OK), -1);
    EXPECT_EQ(Run("--uninstall --browser firefox").status, 0);  // nothing left to remove is fine
    // A browser or an option it does not know ends with 2, apart from the 1 with which doctor
    // reports a fault.
    EXPECT_EQ(Run("install --browser opera").status, 2);
    EXPECT_EQ(Run("install --sideways").status, 2);
}

// A profile the user loaded the extension into counts for that profile; a
// browser from flatpak is named for what it is.
TEST_F(Registration, DoctorFindsTheExtensionInAProfileAndAConfinedBrowser)
{
    ASSERT_EQ(Run("install --browser all --user").status, 0);
    const std::string profile = home + "/config/chromium/Profile 1";
    ASSERT_EQ(std::system(("mkdir -p '" + profile + "' '" + home + "/.local/share/flatpak/app/org.mozilla.firefox'")
                              .c_str()),
              0);
    // The profile is made by hand: the ID is a key under extensions.settings in its Secure
    // Preferences. The folder's name holds a space, as Chromium's profile names do, so the path is
    // quoted for the shell above.
    std::ofstream(profile + "/Secure Preferences")
        << R"({"extensions":{"settings":{")" << kChromiumId << R"(":{"location":4}}}})";
    const Outcome doctor = Run("doctor");
    EXPECT_NE(doctor.output.find("[ok] the extension is in these profiles only: " + profile), std::string::npos)
        << doctor.output;
    EXPECT_NE(doctor.output.find("[!!] browser " + home + "/.local/share/flatpak/app/org.mozilla.firefox is a "
                                 "flatpak: it runs in its sandbox and cannot start"),
              std::string::npos)
        << doctor.output;
    EXPECT_NE(doctor.output.find("use Debian's package (apt install firefox-esr)"), std::string::npos);
}

// A package is built in a staging root: the manifests land in the browsers'
// system folders inside it and name the host as it will be installed.
TEST_F(Registration, RootTakesThePackagesStagingFolder)
{
    const std::string staging = home + "/staging";
    const std::string program = staging + "/usr/bin/qomet-native";
    ASSERT_EQ(std::system(("mkdir -p '" + staging + "/usr/bin' && cp '" + std::getenv("QOMET_NATIVE") + "' '" +
                           program + "'")
                              .c_str()),
              0);
    // The copy inside the staging root runs the install, and the root is given with a needless
    // "/./" at its end. The recorded path must still lose the whole root:
    // <staging>/usr/bin/qomet-native becomes /usr/bin/qomet-native.
    const Outcome installed = Run("install --system --browser all --root " + staging + "/./", program);
    ASSERT_EQ(installed.status, 0) << installed.output;
    for (const char* folder : {"/etc/chromium/native-messaging-hosts", "/etc/opt/chrome/native-messaging-hosts",
                               "/usr/lib/mozilla/native-messaging-hosts"}) {
        const Json::Document manifest = Manifest(staging + folder + "/org.qomet.native.json");
        EXPECT_EQ(Text(manifest, "path"), "/usr/bin/qomet-native") << folder;
    }
    EXPECT_EQ(access((home + "/config").c_str(), F_OK), -1);  // nothing for this user
}

// Chromium derives an unpacked extension's ID from the "key" in its
// manifest: the first 16 bytes of the SHA-256 of the key, each hex digit
// written as a letter from a to p.
TEST_F(Registration, HelpTellsTheCommandsAndWherePagesAreAllowed)
{
    const Outcome help = Run("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* part : {"usage: qomet-native install [--browser chromium|chrome|firefox|all] [--user|--system]",
                             "qomet-native --uninstall", "qomet-native doctor", "allowed_origins",
                             "/etc/qomet/qomet.conf", "QOMET_ALLOWED_ORIGINS"}) {
        EXPECT_NE(help.output.find(part), std::string::npos) << part << " in " << help.output;
    }
}

TEST(Extension, ManifestKeyGivesTheRegisteredId)
{
    const Json::Document manifest = ReadJson(std::string(std::getenv("QOMET_EXTENSION")) + "/manifest.json");
    ASSERT_TRUE(manifest.IsObject());
    // A missing key becomes an empty one, so the next line stops the test in both cases, before
    // the key's last characters are looked at.
    const std::string key = Text(manifest, "key").value_or("");
    ASSERT_FALSE(key.empty());
    std::vector<unsigned char> der(key.size());
    // Four base64 characters give three bytes, so a buffer as long as the key is ample. The result
    // is negative for bad input, and otherwise counts the padding as bytes too.
    const int decoded = EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(key.data()),
                                        static_cast<int>(key.size()));
    ASSERT_GT(decoded, 0);
    // Each "=" stands for one byte that is not part of the key: 8 characters ending in "==" decode
    // to 6 bytes, of which 4 count. Hashing the rest as well would give another ID.
    const size_t padding = std::count(key.end() - 2, key.end(), '=');
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der.data(), static_cast<size_t>(decoded) - padding, digest);
    std::string id;
    // The high half of each byte comes first: 0x3C gives 3 and 12, so "d" and "m". Sixteen bytes
    // make the 32 letters.
    for (int i = 0; i < 16; ++i) {
        id += static_cast<char>('a' + (digest[i] >> 4));
        id += static_cast<char>('a' + (digest[i] & 0x0F));
    }
    EXPECT_EQ(id, kChromiumId);
    const Json::Value* settings = Json::Member(manifest, "browser_specific_settings");
    ASSERT_NE(settings, nullptr);
    const Json::Value* gecko = Json::Member(*settings, "gecko");
    ASSERT_NE(gecko, nullptr);
    EXPECT_EQ(Text(*gecko, "id"), "extension@qomet.org");
    EXPECT_EQ(Json::Integer(manifest, "manifest_version"), 3);
}

}  // namespace
