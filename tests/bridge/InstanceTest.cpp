// Entry points and the life of a page instance, through the host.

#include <gtest/gtest.h>
#include <syslog.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PluginHost.h"
#include "host/CHostLog.h"

namespace {

using Fault = CNpapiHost::PageFault;

// The MIME description has the form type:extensions:description; the two colons in a row mean that
// no file extension is claimed. The library must not export NPP_New: the browser reaches such
// functions through the table.
TEST(EntryPoints, DescribeThePlugin)
{
    CNpapiHost& host = PluginHost::Get();
    EXPECT_STREQ(host.GetMIMEDescription(), "application/x-qomet-plugin::Qomet");
    const char* name = nullptr;
    const char* description = nullptr;
    EXPECT_EQ(host.GetPluginValue(NPPVpluginNameString, &name), NPERR_NO_ERROR);
    EXPECT_EQ(host.GetPluginValue(NPPVpluginDescriptionString, &description), NPERR_NO_ERROR);
    EXPECT_STREQ(name, "Qomet");
    ASSERT_NE(description, nullptr);
    EXPECT_GT(std::strlen(description), 0u);
    // The description must stay on a single line.
    EXPECT_EQ(std::strchr(description, '\n'), nullptr);
    EXPECT_FALSE(host.HasEntryPoint("main"));
    EXPECT_FALSE(host.HasEntryPoint("NPP_New"));
}

// The table filled by GetEntryPoints must hold the same functions as the one the host got at
// initialisation, so that it does not matter which of the two a browser uses.
TEST(EntryPoints, PluginTableFilledLikeGetEntryPoints)
{
    CNpapiHost& host = PluginHost::Get();
    // The table starts zeroed, so a non-null function pointer below can only come from the call.
    NPPluginFuncs table{};
    int marker = 0;
    // The address of a local variable serves as a mark: finding it again afterwards shows that the
    // plug-in left this field alone.
    table.javaClass = &marker;
    CHostLog::Clear();
    ASSERT_EQ(host.GetEntryPoints(table), NPERR_NO_ERROR);
    EXPECT_EQ(CHostLog::Count(LOG_DEBUG, "main: NP_GetEntryPoints"), 1);
    EXPECT_EQ(table.version, 11);
    EXPECT_EQ(table.size, sizeof(NPPluginFuncs));
    EXPECT_EQ(table.javaClass, &marker);
    const NPPluginFuncs& fromInitialize = host.pluginFuncs();
    EXPECT_EQ(fromInitialize.version, 11);
    EXPECT_NE(table.newp, nullptr);
    EXPECT_EQ(table.newp, fromInitialize.newp);
    EXPECT_EQ(table.destroy, fromInitialize.destroy);
    EXPECT_EQ(table.getvalue, fromInitialize.getvalue);
    EXPECT_EQ(table.setvalue, fromInitialize.setvalue);
    EXPECT_NE(table.setwindow, nullptr);
    EXPECT_NE(table.newstream, nullptr);
    EXPECT_NE(table.destroystream, nullptr);
    EXPECT_NE(table.asfile, nullptr);
    EXPECT_NE(table.writeready, nullptr);
    EXPECT_NE(table.write, nullptr);
    EXPECT_NE(table.print, nullptr);
    EXPECT_NE(table.event, nullptr);
    EXPECT_NE(table.urlnotify, nullptr);
    EXPECT_EQ(table.gotfocus, nullptr);
}

using InstanceTest = PageFixture;

// Asking for the scriptable object hands the caller a reference of its own, which the caller must
// release. The count goes from 2 to 3 and back to 2.
TEST_F(InstanceTest, ScriptableObjectRetainedPerRequest)
{
    const int count = host.ReferenceCount(object);  // the page's and ours
    EXPECT_EQ(count, 2);
    CHostLog::Clear();
    NPObject* again = host.ScriptableObject(instance);
    EXPECT_EQ(again, object);
    EXPECT_EQ(host.ReferenceCount(object), count + 1);
    EXPECT_EQ(CHostLog::Count(LOG_DEBUG, "main: main"), 1);
    host.browserFuncs().releaseobject(again);

    // Any of these other variables gives an error and must not retain the object; the count after
    // the loop would show a stray reference.
    for (NPPVariable other : {NPPVpluginNameString, NPPVpluginNeedsXEmbed, NPPVpluginWindowBool,
                              NPPVpluginScriptableInstance}) {
        NPObject* none = nullptr;
        EXPECT_EQ(host.pluginFuncs().getvalue(instance, other, &none), NPERR_GENERIC_ERROR);
    }
    EXPECT_EQ(host.ReferenceCount(object), count);
}

// Goes through the callbacks that have little to do for this plug-in. They must still return the
// agreed values, since a browser acts on them.
TEST_F(InstanceTest, OtherCallbacks)
{
    const NPPluginFuncs& f = host.pluginFuncs();
    EXPECT_EQ(f.setwindow(instance, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(f.setvalue(instance, NPNVprivateModeBool, nullptr), NPERR_GENERIC_ERROR);
    EXPECT_EQ(f.event(instance, nullptr), 0);
    NPStream stream{};
    // Starts as another value than the expected one, so the check below proves that the callback
    // set it.
    uint16_t type = NP_NORMAL;
    EXPECT_EQ(f.newstream(instance, nullptr, &stream, 0, &type), NPERR_NO_ERROR);
    // With this type the browser delivers the stream as a file instead of pushing its bytes, which
    // is why writeready and write both answer 0.
    EXPECT_EQ(type, NP_ASFILEONLY);
    EXPECT_EQ(f.writeready(instance, &stream), 0);
    char data[4] = {1, 2, 3, 4};
    EXPECT_EQ(f.write(instance, &stream, 0, 4, data), 0);
    f.asfile(instance, &stream, "/nonexistent");
    EXPECT_EQ(f.destroystream(instance, &stream, 0), NPERR_NO_ERROR);
    f.urlnotify(instance, "https://bank.example/", 0, nullptr);
    EXPECT_TRUE(CHostLog::HasPrefix(LOG_DEBUG, "main: NPP_NewStream"));
}

// Two references keep the object alive here: the instance's, dropped by DestroyInstance, and the
// one ScriptableObject gave the test. Only the release of the second may free the object.
TEST(Instance, DestroyReleasesThePagesReference)
{
    CNpapiHost& host = PluginHost::Get();
    host.SetPage("https://bank.example/a");
    // Both counts are compared with their values before the instance was made, so the test does
    // not depend on what the process already holds.
    const int objectsBefore = host.LivePluginObjects();
    const size_t blocksBefore = host.LiveBlocks();
    NPError created = NPERR_GENERIC_ERROR;
    NPP instance = host.NewInstance(&created);
    ASSERT_EQ(created, NPERR_NO_ERROR);
    EXPECT_EQ(host.LivePluginObjects(), objectsBefore + 1);
    NPObject* object = host.ScriptableObject(instance);
    testing::internal::CaptureStdout();
    EXPECT_EQ(host.DestroyInstance(instance), NPERR_NO_ERROR);
    const std::string destroyed = testing::internal::GetCapturedStdout();
    EXPECT_NE(destroyed.find("Release object"), std::string::npos);
    EXPECT_EQ(destroyed.find("Deallocate"), std::string::npos);  // our reference keeps it
    // The pointer is cleared on destruction, so the instance no longer leads to an object it has
    // given up.
    EXPECT_EQ(instance->pdata, nullptr);
    // The page's object still answers through the reference we hold.
    EXPECT_EQ(host.Call(object, "TestComponent").text, "OK|1,3,0,65");
    // A second capture starts here so that "Deallocate" can only come from this last release.
    testing::internal::CaptureStdout();
    host.browserFuncs().releaseobject(object);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Deallocate"), std::string::npos);
    EXPECT_EQ(host.LivePluginObjects(), objectsBefore);
    EXPECT_EQ(host.LiveBlocks(), blocksBefore);
}

// Pages open side by side, each reads its own URL (the one of another
// origin is refused between two allowed ones); closing them gives back
// everything the host made for them.
TEST(Instance, EachPageReadsItsOwnURL)
{
    CNpapiHost& host = PluginHost::Get();
    const size_t blocksBefore = host.LiveBlocks();
    const int objectsBefore = host.LivePluginObjects();
    const int badBefore = host.badReleases();
    CHostLog::Clear();
    struct Page {
        std::string url;
        bool allowed;
    };
    const Page pages[] = {{"https://bank.example/a?x=1", true},
                          {"https://other.example/b", false},
                          {"https://BANK.example:443/c", true}};
    // All instances exist before the first is used, so a URL or object shared between them would
    // show up.
    std::vector<NPP> made;
    for (const Page& page : pages) {
        NPError created = NPERR_GENERIC_ERROR;
        made.push_back(host.NewInstance(page.url, &created));
        // Two booleans are compared, so a page wrongly let in fails here just as a page wrongly
        // refused does.
        EXPECT_EQ(created == NPERR_NO_ERROR, page.allowed) << page.url;
    }
    // The first and third page count together: the upper-case host and the port 443 normalise to
    // the same origin.
    EXPECT_EQ(CHostLog::Count(LOG_DEBUG, "page origin: https://bank.example"), 2);
    EXPECT_EQ(CHostLog::Count(LOG_ERR, "main: origin not allowed: https://other.example"), 1);
    for (size_t i = 0; i < made.size(); ++i) {
        NPObject* object = host.ScriptableObject(made[i]);
        // A refused page has no object to hand out, yet its instance is still destroyed below like
        // the others.
        ASSERT_EQ(object != nullptr, pages[i].allowed) << pages[i].url;
        if (object) {
            EXPECT_EQ(host.Call(object, "TestComponent").text, "OK|1,3,0,65");
            host.browserFuncs().releaseobject(object);
        }
        EXPECT_EQ(host.DestroyInstance(made[i]), NPERR_NO_ERROR);
    }
    EXPECT_EQ(host.LivePluginObjects(), objectsBefore);
    EXPECT_EQ(host.LiveBlocks(), blocksBefore);
    EXPECT_EQ(host.badReleases(), badBefore);
}

// An instance whose pdata is null, as after a refused NPP_New, can be destroyed; no release may be
// attempted for the object it does not have.
TEST(Instance, DestroyWithoutObjectOnlyUnregisters)
{
    CNpapiHost& host = PluginHost::Get();
    NPP_t bare{};
    const int releases = host.releases();
    EXPECT_EQ(host.DestroyInstance(&bare), NPERR_NO_ERROR);
    EXPECT_EQ(host.releases(), releases);
}

// Three ways NPP_New can fail: no instance, no object from the browser, no memory for the object.
// Each has its own log line, and the instance that is left can still be destroyed.
TEST(Instance, NewFailures)
{
    CNpapiHost& host = PluginHost::Get();
    CHostLog::Clear();
    EXPECT_EQ(host.pluginFuncs().newp(nullptr, nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr),
              NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(CHostLog::Count(LOG_ERR, "invalid instance"), 1);

    host.RefuseObjectCreation(true);
    // Starts as success, so the error checked below must have been written by the call.
    NPError created = NPERR_NO_ERROR;
    NPP refused = host.NewInstance(&created);
    // The refusal is lifted before anything is checked, so that it covers this one creation only.
    host.RefuseObjectCreation(false);
    EXPECT_EQ(created, NPERR_OUT_OF_MEMORY_ERROR);
    EXPECT_EQ(refused->pdata, nullptr);
    EXPECT_EQ(CHostLog::Count(LOG_ERR, "cannot create plugin instance"), 1);
    EXPECT_EQ(host.DestroyInstance(refused), NPERR_NO_ERROR);

    // The object's own memory cannot be had: allocate fails, so does NPP_New.
    const size_t blocks = host.LiveBlocks();
    // Here the browser does ask the plug-in for an object, and it is the plug-in's own allocation
    // that fails, hence the different log line for the same error code.
    host.RefuseAllAllocations(true);
    NPP starved = host.NewInstance(&created);
    host.RefuseAllAllocations(false);
    EXPECT_EQ(created, NPERR_OUT_OF_MEMORY_ERROR);
    EXPECT_EQ(CHostLog::Count(LOG_ERR, "plugin: cannot allocate memory for new instance"), 1);
    EXPECT_EQ(host.LiveBlocks(), blocks);
    host.DestroyInstance(starved);
}

// Each way window.location.href can fail to come: one error line of its
// own, then the refusal (a page of no known origin gets no object), every
// reference released once. A page that can be read logs its origin only.
TEST(PageURL, EachFailureLogsItsLineAndReleasesEverything)
{
    CNpapiHost& host = PluginHost::Get();
    // The session number in the query and the path give the log checks something to find if more
    // than the origin were written.
    const std::string href = "https://bank.example/qomet/login?session=4711&lang=pl";
    // The rows follow the order of the reading: window, location identifier, location, href
    // identifier, href. The further a fault lies down this chain, the more references there are to
    // give back.
    const struct {
        Fault fault;
        const char* line;
    } cases[] = {
        {Fault::WindowValueFails, "cannot get window object"},
        {Fault::WindowNull, "cannot get window object"},
        {Fault::NoLocationId, "cannot get \"location\" string identifier"},
        {Fault::LocationFails, "cannot get window location property"},
        {Fault::LocationNotObject, "location is not an object"},
        {Fault::LocationNullObject, "cannot get window location object"},
        {Fault::NoHrefId, "cannot get \"href\" string identifier"},
        {Fault::HrefFails, "cannot get window location href property"},
        {Fault::HrefNotString, "href is not a string"},
        {Fault::None, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "no fault");
        host.SetPage(href, c.fault);
        // These counters are read after SetPage and before NewInstance, so the differences below
        // belong to the plug-in's work alone.
        const size_t blocks = host.LiveBlocks();
        const int retains = host.retains();
        const int releases = host.releases();
        const int objects = host.LivePluginObjects();
        CHostLog::Clear();
        testing::internal::CaptureStdout();
        NPError created = NPERR_GENERIC_ERROR;
        NPP instance = host.NewInstance(&created);
        const std::string out = testing::internal::GetCapturedStdout();

        int errors = 0;
        for (const auto& line : CHostLog::Lines()) {
            // The comparison adds 1 for an error line and 0 for any other. The checks on the text
            // apply to every level, debug lines included.
            errors += line.level == LOG_ERR;
            EXPECT_EQ(line.text.find("session"), std::string::npos) << line.text;
            EXPECT_EQ(line.text.find("/qomet"), std::string::npos) << line.text;
        }
        EXPECT_EQ(out.find("session"), std::string::npos) << out;
        if (c.line) {
            EXPECT_EQ(created, NPERR_GENERIC_ERROR);
            EXPECT_EQ(instance->pdata, nullptr);
            EXPECT_EQ(host.LivePluginObjects(), objects);
            // One line for the fault and one for the refusal; a third would mean that the reading
            // went on after it had failed.
            EXPECT_EQ(errors, 2);
            EXPECT_EQ(CHostLog::Count(LOG_ERR, c.line), 1);
            EXPECT_EQ(CHostLog::Count(LOG_ERR, "main: origin not allowed: (none)"), 1);
            EXPECT_EQ(CHostLog::Count(LOG_DEBUG, "page origin: (none)"), 1);
            EXPECT_EQ(host.LiveBlocks(), blocks);
        } else {
            EXPECT_EQ(created, NPERR_NO_ERROR);
            EXPECT_NE(instance->pdata, nullptr);
            EXPECT_EQ(errors, 0);
            EXPECT_NE(out.find("tNativeLogic::Init https://bank.example,"), std::string::npos) << out;
            EXPECT_EQ(CHostLog::Count(LOG_DEBUG, "page origin: https://bank.example"), 1);
            EXPECT_EQ(host.LiveBlocks(), blocks + 1);  // the new object itself
        }
        // Window and location are back at the page's own reference; every
        // retain the plug-in got was released; the href copy and the URL
        // buffer are gone.
        EXPECT_EQ(host.ReferenceCount(host.windowObject()), 1);
        EXPECT_EQ(host.ReferenceCount(host.locationObject()), 1);
        EXPECT_EQ(host.badReleases(), 0);
        // A refused page's object is released too.
        EXPECT_EQ(host.retains() - retains + (c.line ? 1 : 0), host.releases() - releases);
        // Destroying releases the page's object, so it has to come after the reference counts are
        // compared. For the accepted page it brings the blocks from one more back to the starting
        // number.
        host.DestroyInstance(instance);
        EXPECT_EQ(host.LiveBlocks(), blocks);
    }
    host.SetPage(href);
}

// Sets the allowed origins for one test and puts the old value back.
class AllowedOriginsScope {
public:
    // A null list removes the variable, while "" sets it to an empty list. The two differ: only
    // without the variable does the configuration file count.
    explicit AllowedOriginsScope(const char* list)
    {
        const char* old = std::getenv("QOMET_ALLOWED_ORIGINS");
        m_had = old != nullptr;
        // The text is copied because setenv may invalidate the pointer that getenv returned.
        m_old = old ? old : "";
        if (list) {
            setenv("QOMET_ALLOWED_ORIGINS", list, 1);
        } else {
            unsetenv("QOMET_ALLOWED_ORIGINS");
        }
    }
    // Runs at the end of the enclosing block, also when a failed ASSERT leaves the test early.
    ~AllowedOriginsScope()
    {
        if (m_had) {
            setenv("QOMET_ALLOWED_ORIGINS", m_old.c_str(), 1);
        } else {
            unsetenv("QOMET_ALLOWED_ORIGINS");
        }
    }

private:
    // Tells a variable that was unset from one that was empty; m_old is "" in both cases.
    bool m_had = false;
    std::string m_old;
};

// Which pages get an object: the variable's list when it is set, else the
// installed configuration file's (the demo bank only). A refused page logs
// its origin without path or query, and leaves nothing behind.
TEST(PageURL, OnlyAllowedOriginsGetAnObject)
{
    CNpapiHost& host = PluginHost::Get();
    // The whole origin has to match: another port, http instead of https, or a longer host that
    // merely begins with the allowed one is refused. In the row with @ the allowed name is only
    // user info, and the host is evil.test.
    const struct {
        const char* list;  // null: the variable unset
        const char* href;
        bool allowed;
        const char* origin;
    } cases[] = {
        {"https://bank.example", "https://bank.example/qomet/?t=1", true, "https://bank.example"},
        {"https://bank.example", "HTTPS://Bank.Example:443/x", true, "https://bank.example"},
        {"https://bank.example", "https://bank.example:8443/x", false, "https://bank.example:8443"},
        {"https://bank.example", "http://bank.example/x", false, "http://bank.example"},
        {"https://bank.example", "https://bank.example.evil.test/x?k=secret", false, "https://bank.example.evil.test"},
        {"https://bank.example", "https://bank.example@evil.test/x", false, "https://evil.test"},
        {"https://bank.example", "file:///home/jan/bank.html", false, "file://"},
        {"https://bank.example", "about:blank", false, "(none)"},
        {"https://bank.example", "", false, "(none)"},
        {"", "https://bank.example/x", false, "https://bank.example"},
        {"http://a.test https://bank.example/ file://", "file:///tmp/page.html", true, "file://"},
        {"http://a.test https://bank.example/", "https://bank.example/x", true, "https://bank.example"},
        {nullptr, "http://127.0.0.1:8765/bank/", true, "http://127.0.0.1:8765"},
        {nullptr, "https://bank.example/x", false, "https://bank.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list ? c.list : "(unset)") + " / " + c.href);
        // Set before the instance is made, because that is when the page is judged, and put back
        // at the end of each round.
        const AllowedOriginsScope origins(c.list);
        host.SetPage(c.href);
        const size_t blocks = host.LiveBlocks();
        const int objects = host.LivePluginObjects();
        CHostLog::Clear();
        NPError created = NPERR_NO_ERROR;
        NPP instance = host.NewInstance(&created);
        // The origin is logged for accepted and refused pages alike, in its normalised form.
        EXPECT_EQ(CHostLog::Count(LOG_DEBUG, std::string("page origin: ") + c.origin), 1);
        if (c.allowed) {
            EXPECT_EQ(created, NPERR_NO_ERROR);
            NPObject* object = host.ScriptableObject(instance);
            // Stops the test here, since the next line would release a null object.
            ASSERT_NE(object, nullptr);
            host.browserFuncs().releaseobject(object);
        } else {
            EXPECT_EQ(created, NPERR_GENERIC_ERROR);
            EXPECT_EQ(instance->pdata, nullptr);
            EXPECT_EQ(host.ScriptableObject(instance), nullptr);
            EXPECT_EQ(CHostLog::Count(LOG_ERR, std::string("main: origin not allowed: ") + c.origin), 1);
            EXPECT_EQ(host.LivePluginObjects(), objects);
            EXPECT_EQ(host.LiveBlocks(), blocks);
        }
        // One of the refused addresses carries "secret" in its query; no line of any level may
        // repeat it.
        for (const auto& line : CHostLog::Lines()) {
            EXPECT_EQ(line.text.find("secret"), std::string::npos) << line.text;
        }
        host.DestroyInstance(instance);
    }
    host.SetPage("https://bank.example/qomet/index.html");
}

// A page in a frame: its own origin and that of every frame above it must
// be allowed, and the browser must tell them (location.ancestorOrigins);
// every reference the reading took is released.
TEST(PageURL, AFramedPageNeedsEveryFrameAboveAllowed)
{
    CNpapiHost& host = PluginHost::Get();
    const AllowedOriginsScope origins("https://bank.example https://pay.bank.example");
    // One bad frame anywhere in the chain is enough. With evil.test outermost and bank.example
    // directly above the page, the page is refused although both it and its parent are allowed.
    // "null" is what a browser reports for an origin it will not name, and it is logged as (none).
    const struct {
        std::vector<std::string> ancestors;  // outermost first
        Fault fault;
        const char* refusal;                 // null: allowed
    } cases[] = {
        {{}, Fault::None, nullptr},
        {{"https://bank.example"}, Fault::None, nullptr},
        {{"https://pay.bank.example", "https://bank.example"}, Fault::None, nullptr},
        {{"https://evil.test"}, Fault::None, "main: origin not allowed: https://bank.example in a frame of https://evil.test"},
        {{"https://evil.test", "https://bank.example"}, Fault::None,
         "main: origin not allowed: https://bank.example in a frame of https://evil.test"},
        {{"https://bank.example", "http://bank.example"}, Fault::None,
         "main: origin not allowed: https://bank.example in a frame of http://bank.example"},
        {{"null"}, Fault::None, "main: origin not allowed: https://bank.example in a frame of (none)"},
        {{}, Fault::NoAncestorOrigins, "main: the frames above a page of https://bank.example cannot be told: refused"},
        {{"https://bank.example"}, Fault::AncestorNotString,
         "main: the frames above a page of https://bank.example cannot be told: refused"},
    };
    for (const auto& c : cases) {
        // The page is the same in each row, so the frames above it are what tells a failing row
        // apart.
        std::string trace;
        for (const std::string& a : c.ancestors) {
            trace += a + " > ";
        }
        SCOPED_TRACE(trace);
        host.SetPage("https://bank.example/qomet/sign", c.fault, c.ancestors);
        const size_t blocks = host.LiveBlocks();
        const int objects = host.LivePluginObjects();
        CHostLog::Clear();
        NPError created = NPERR_NO_ERROR;
        NPP instance = host.NewInstance(&created);
        if (!c.refusal) {
            EXPECT_EQ(created, NPERR_NO_ERROR);
            EXPECT_NE(instance->pdata, nullptr);
        } else {
            EXPECT_EQ(created, NPERR_GENERIC_ERROR);
            EXPECT_EQ(instance->pdata, nullptr);
            EXPECT_EQ(CHostLog::Count(LOG_ERR, c.refusal), 1);
            EXPECT_EQ(host.LivePluginObjects(), objects);
            EXPECT_EQ(host.LiveBlocks(), blocks);
        }
        // Window, location and the list of ancestors must be back at one reference each, whether
        // the page was accepted or refused.
        EXPECT_EQ(host.ReferenceCount(host.windowObject()), 1);
        EXPECT_EQ(host.ReferenceCount(host.locationObject()), 1);
        EXPECT_EQ(host.ReferenceCount(host.ancestorOriginsObject()), 1);
        EXPECT_EQ(host.badReleases(), 0);
        host.DestroyInstance(instance);
        EXPECT_EQ(host.LiveBlocks(), blocks);
    }
    host.SetPage("https://bank.example/qomet/index.html");
}

// Memory for the copy of the URL cannot be had. A page whose address could not be kept counts as
// one without an origin and is refused.
TEST(PageURL, BufferUnavailable)
{
    CNpapiHost& host = PluginHost::Get();
    const std::string href = "https://bank.example/qomet/this-url-has-a-length-of-sixty-one-bytes";
    host.SetPage(href);
    // Only a request of exactly this size fails, the URL with its closing zero byte, so the
    // reading gets as far as the buffer before it breaks off.
    host.RefuseAllocationSize(static_cast<uint32_t>(href.size() + 1));
    CHostLog::Clear();
    const size_t blocks = host.LiveBlocks();
    NPError created = NPERR_GENERIC_ERROR;
    NPP instance = host.NewInstance(&created);
    // Size 0 lifts the refusal again, so that later allocations of this size succeed.
    host.RefuseAllocationSize(0);
    EXPECT_EQ(created, NPERR_GENERIC_ERROR);  // no URL, no origin
    EXPECT_EQ(CHostLog::Count(LOG_ERR, "cannot allocate " + std::to_string(href.size() + 1) + " bytes"), 1);
    // The references taken on the way to href are given back on this path too.
    EXPECT_EQ(host.ReferenceCount(host.windowObject()), 1);
    EXPECT_EQ(host.ReferenceCount(host.locationObject()), 1);
    EXPECT_EQ(host.LiveBlocks(), blocks);
    host.DestroyInstance(instance);
}

}  // namespace
