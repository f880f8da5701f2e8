/*
 * Drives the plug-in as a web page would: Open() loads and initializes it, creates an instance and
 * fetches its scriptable object, and the later calls go to that object. RegisterKey() must succeed
 * before Sign2(), which refers to the key by the name "bench".
 */
#include "bench/BenchHost.h"

#include <cstdlib>

#include "bench/BenchCard.h"
#include "text/CConvert.h"

namespace {
constexpr const char* kPage = "https://bank.example/qomet/index.html";
constexpr const char* kOrigin = "https://bank.example";
}  // namespace

BenchHost::BenchHost() = default;

BenchHost::~BenchHost()
{
    // The object belongs to the instance, so it is released first. After a partly failed Open()
    // only what was obtained is cleaned up.
    if (m_object)
        m_host.browserFuncs().releaseobject(m_object);
    if (m_instance)
        m_host.DestroyInstance(m_instance);
}

std::string BenchHost::Open()
{
    ::setenv("QOMET_ALLOWED_ORIGINS", kOrigin, 0);
    std::string error;
    if (!m_host.Load(QOMET_BENCH_PLUGIN, error))
        return "cannot load " QOMET_BENCH_PLUGIN ": " + error;
    if (m_host.Initialize() != NPERR_NO_ERROR)
        return "NP_Initialize failed";
    m_host.SetPage(kPage);
    m_instance = m_host.NewInstance();
    m_object = m_instance ? m_host.ScriptableObject(m_instance) : nullptr;
    return m_object ? std::string() : "the page got no scriptable object";
}

std::string BenchHost::Call(const std::string& method, const std::vector<CNpapiHost::Value>& args)
{
    const CNpapiHost::CallResult result = m_host.Call(m_object, method, args);
    // A failed call gives an empty text, which both RegisterKey() and Sign2() take as failure.
    return result.ok ? result.text : std::string();
}

bool BenchHost::RegisterKey(const BenchCard& card)
{
    using V = CNpapiHost::Value;
    const std::string label = CConvert::ToHex(reinterpret_cast<const unsigned char*>(card.label.data()),
                                              card.label.size());
    return Call("SetKey", {V::Str("bench"), V::Str(label), V::Str(card.fingerprint), V::Int(10)}) == "0";
}

bool BenchHost::Sign2(const std::string& orderHex)
{
    using V = CNpapiHost::Value;
    // Only a match at position 0 counts: "0|AB" succeeds, "10|AB" does not.
    return Call("Sign2", {V::Str(orderHex), V::Str("bench")}).rfind("0|", 0) == 0;
}
