/*
 * Builds the browser host on first use and gives each test a page in it: SetUp makes the instance,
 * then its object, which Call needs, and TearDown gives back what is left.
 */
#include "PluginHost.h"

#include <cstdlib>

CNpapiHost& PluginHost::Get()
{
    static CNpapiHost* host = [] {
        auto* created = new CNpapiHost;
        const char* path = std::getenv("QOMET_PLUGIN");
        std::string error;
        if (!path || !created->Load(path, error)) {
            ADD_FAILURE() << "cannot load the plug-in (QOMET_PLUGIN): " << error;
            // A recorded failure alone would let the tests go on with a host that has no plug-in.
            std::abort();
        }
        if (created->Initialize() != NPERR_NO_ERROR) {
            ADD_FAILURE() << "NP_Initialize failed";
            std::abort();
        }
        return created;
    }();
    return *host;
}

void PageFixture::SetUp()
{
    host.SetPage("https://bank.example/qomet/index.html");
    NPError created = NPERR_GENERIC_ERROR;
    instance = host.NewInstance(&created);
    ASSERT_EQ(created, NPERR_NO_ERROR);
    object = host.ScriptableObject(instance);
    ASSERT_NE(object, nullptr);
}

void PageFixture::TearDown()
{
    if (object) {
        host.browserFuncs().releaseobject(object);
    }
    // Null when a test has destroyed the page itself and cleared the pointer; without that it
    // would be destroyed twice. The object is still released above.
    if (instance) {
        host.DestroyInstance(instance);
    }
}

CNpapiHost::CallResult PageFixture::Call(const std::string& method, const std::vector<CNpapiHost::Value>& args)
{
    return host.Call(object, method, args);
}
