// The scriptable object's invoke as a hostile page drives it: names real
// and near-miss, any number of arguments of any kind and length. The
// plug-in is loaded through the NPAPI host, without a display, so that no
// method opens a window; AddCardModel (its list grows with every call) and
// CheckCardStatus (it asks the card) are left out. Every answer must come
// from the browser's allocator and no block may stay behind.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/CHostLog.h"
#include "host/CNpapiHost.h"

namespace {

using Value = CNpapiHost::Value;

const char* const kMethods[] = {
    "TestComponent", "ShowKeyboard", "SetLanguage", "SetKey", "Sign", "RemoveKey", "RegisterCert",
    "Sign2", "ChangePIN", "Login", "ReLogin", "GenerateNewRequest", "InsertNewCertificate",
    "GenerateRequest", "InsertCertificate", "SetSignDialogType",
};
constexpr size_t kMethodCount = sizeof(kMethods) / sizeof(kMethods[0]);
constexpr size_t kMaxArguments = 8;

CNpapiHost* host = nullptr;
NPObject* page = nullptr;

// Reads the input front to back; past its end, zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Done() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::string Bytes(size_t count)
    {
        const size_t kept = std::min(count, m_size - std::min(m_at, m_size));
        std::string bytes(reinterpret_cast<const char*>(m_data + m_at), kept);
        m_at += kept;
        return bytes;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// A method's name, or a near miss: one byte changed, cut short or extended.
std::string Name(Input& in)
{
    const uint8_t pick = in.Byte();
    std::string name = kMethods[pick % kMethodCount];
    switch (pick / kMethodCount % 4) {
    case 1:
        name[in.Byte() % name.size()] = static_cast<char>(in.Byte());
        break;
    case 2:
        name.resize(in.Byte() % name.size());
        break;
    case 3:
        name += static_cast<char>(in.Byte());
        break;
    default:
        break;
    }
    return name;
}

// Short texts mostly, now and then a long one made of a repeated piece.
std::string Text(Input& in)
{
    const uint8_t length = in.Byte();
    if (length < 0xF0) {
        return in.Bytes(length);
    }
    const std::string piece = in.Bytes(1 + in.Byte() % 16);
    std::string text;
    const size_t repeat = (static_cast<size_t>(length - 0xF0) + 1) * 4096;
    while (text.size() < repeat) {
        text += piece.empty() ? std::string("A") : piece;
    }
    return text;
}

Value Argument(Input& in)
{
    switch (in.Byte() % 7) {
    case 0: return Value::Void();
    case 1: return Value::Null();
    case 2: return Value::Bool(in.Byte() & 1);
    case 3: {
        int32_t number = 0;
        for (int i = 0; i < 4; ++i) {
            number = static_cast<int32_t>(static_cast<uint32_t>(number) << 8 | in.Byte());
        }
        return Value::Int(number);
    }
    case 4: {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            bits = bits << 8 | in.Byte();
        }
        double number;
        std::memcpy(&number, &bits, sizeof(number));
        return Value::Double(number);
    }
    case 5: return Value::Object(host->windowObject());
    default: return Value::Str(Text(in));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("QOMET_ALLOWED_ORIGINS", "https://bank.example", 1);
    host = new CNpapiHost;
    std::string error;
    if (!host->Load(QOMET_FUZZ_PLUGIN, error) || host->Initialize() != NPERR_NO_ERROR) {
        std::abort();
    }
    host->SetPage("https://bank.example/qomet/");
    NPP instance = host->NewInstance();
    page = host->ScriptableObject(instance);
    if (!page) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    for (int call = 0; call < 4 && !in.Done(); ++call) {
        std::string name = Name(in);
        std::vector<Value> arguments(in.Byte() % (kMaxArguments + 1));
        for (Value& argument : arguments) {
            argument = Argument(in);
        }
        if (name == "SetKey" && !arguments.empty() && arguments[0].type == NPVariantType_String) {
            // A bounded number of key names: the registry keeps every one.
            arguments[0].text.resize(std::min<size_t>(arguments[0].text.size(), 1));
        }
        const size_t blocks = host->LiveBlocks();
        const CNpapiHost::CallResult result = host->Call(page, name, arguments);
        assert(result.type == NPVariantType_String || result.type == NPVariantType_Void);
        assert(result.ok || result.text.empty());
        assert(result.text.empty() || result.textFromAllocator);
        assert(host->LiveBlocks() == blocks);
        CHostLog::Clear();
    }
    return 0;
}
