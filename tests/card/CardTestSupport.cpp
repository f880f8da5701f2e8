/*
 * Gives the card tests their own view of a token and its output, apart from the code under test.
 * Object counts and token labels come straight from the PKCS#11 module already loaded in the
 * process, signatures are checked with OpenSSL, and certificates and pkcs11-tool calls go through
 * a shell command whose output is returned as text. The module queries work only once something
 * else has loaded that module, while the fault hook loads it itself and so can be set beforehand.
 * Failures come back as null, -1, false or empty text, not as exceptions.
 */
#include "tests/card/CardTestSupport.h"

#include <dlfcn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

#include "codes/Hex.h"
#include "tests/support/VirtualCard.h"

namespace cardtest {

CK_FUNCTION_LIST* LoadedModule()
{
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so this returns
    // null before the token layer has loaded it and never brings in a fresh, uninitialised module.
    // A successful call still raises the reference count, which the dlclose below gives back.
    void* handle = dlopen("libpkcs11.dylib", RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return nullptr;
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList"));
    CK_FUNCTION_LIST* list = nullptr;
    if (getList == nullptr || getList(&list) != CKR_OK)
        list = nullptr;
    dlclose(handle);  // the token layer keeps its own reference
    return list;
}

// Returns -1 when the search could not be done, which keeps it apart from 0, no match. A null
// label counts all objects of the class. The session must come from this same loaded module.
int CountObjects(CK_SESSION_HANDLE session, CK_OBJECT_CLASS objectClass, const std::string* label)
{
    CK_FUNCTION_LIST* module = LoadedModule();
    if (module == nullptr)
        return -1;
    CK_ATTRIBUTE criteria[2] = {{CKA_CLASS, &objectClass, sizeof objectClass}, {CKA_LABEL, nullptr, 0}};
    CK_ULONG count = 1;
    if (label != nullptr) {
        criteria[1].pValue = const_cast<char*>(label->data());
        criteria[1].ulValueLen = label->size();
        count = 2;
    }
    if (module->C_FindObjectsInit(session, criteria, count) != CKR_OK)
        return -1;
    // One fetch of at most 1000 handles, so a larger set would be reported as 1000.
    std::array<CK_OBJECT_HANDLE, 1000> found;
    CK_ULONG n = 0;
    const CK_RV rv = module->C_FindObjects(session, found.data(), found.size(), &n);
    // Ends the search before the result is looked at, even after an error: a search left active
    // would make the next C_FindObjectsInit on this session fail.
    module->C_FindObjectsFinal(session);
    return rv == CKR_OK ? static_cast<int>(n) : -1;
}

std::string TokenLabel(CK_SLOT_ID slot)
{
    CK_FUNCTION_LIST* module = LoadedModule();
    CK_TOKEN_INFO info = {};
    if (module == nullptr || module->C_GetTokenInfo(slot, &info) != CKR_OK)
        return std::string();
    // The label field is 32 bytes padded with blanks and has no terminating null, so its length
    // must be given. For "Jan" the last non-blank is at 2 and erase(3) drops the 29 blanks; an
    // all-blank label gives npos + 1 = 0 and becomes empty.
    std::string label(reinterpret_cast<const char*>(info.label), sizeof info.label);
    label.erase(label.find_last_not_of(' ') + 1);
    return label;
}

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Builds a public key from a big-endian modulus, with the exponent fixed at 65537, so signatures
// of a key with another exponent will not verify. The builder only refers to n and e until
// OSSL_PARAM_BLD_to_param, so they must live at least that long. A failure gives a null Key, which
// Verify answers with false.
Key RsaKey(const std::vector<unsigned char>& modulus)
{
    BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM* e = BN_new();
    BN_set_word(e, 65537);
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata_init(context) != 1 || EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
        key = nullptr;
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_free(e);
    BN_free(n);
    return Key(key);
}

// Takes the message itself, not its digest. With no padding set, an RSA key is checked with PKCS#1
// v1.5. Only a result of 1 counts, as OpenSSL reports a mismatch and an error with other values.
bool Verify(EVP_PKEY* key, const std::vector<unsigned char>& data, const std::vector<unsigned char>& signature)
{
    if (key == nullptr)
        return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool ok = EVP_DigestVerifyInit(context, nullptr, EVP_sha1(), nullptr, key) == 1
        && EVP_DigestVerify(context, signature.data(), signature.size(), data.data(), data.size()) == 1;
    EVP_MD_CTX_free(context);
    return ok;
}

}  // namespace

bool VerifySha1(const std::vector<unsigned char>& modulus, const std::vector<unsigned char>& data,
                const std::vector<unsigned char>& signature)
{
    return Verify(RsaKey(modulus).get(), data, signature);
}

bool VerifySha1Pem(const std::string& publicKeyPem, const std::vector<unsigned char>& data,
                   const std::vector<unsigned char>& signature)
{
    BIO* bio = BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size()));
    Key key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return Verify(key.get(), data, signature);
}

std::vector<unsigned char> FromHex(const std::string& hex)
{
    // Text that Hex::Decode refuses becomes an empty vector, so the caller cannot tell it from
    // empty data.
    return Hex::Decode(hex).value_or(std::vector<unsigned char>());
}

std::string ToHex(const std::vector<unsigned char>& bytes)
{
    return Hex::Encode(bytes);
}

std::string Sha1Hex(const std::vector<unsigned char>& bytes)
{
    std::vector<unsigned char> digest(20);
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha1(), nullptr);
    return ToHex(digest);
}

std::string Run(const std::string& command, int* status)
{
    std::string output;
    // The redirection is appended to the text, so in a list such as "a; b" it catches the error
    // output of b only.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr)
            *status = -1;
        return output;
    }
    char buffer[4096];
    size_t n;
    // Reads to the end before pclose, so that a command with much output is not cut off or left
    // blocked on a full pipe.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int raw = pclose(pipe);
    if (status != nullptr)
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

// Makes one shell word of any text: a quote inside closes the string, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string IssueCertificate(const std::string& folder, const std::string& requestPem)
{
    const std::string ca = folder + "/ca";
    struct stat st;
    // The test CA is made on the first call for a folder and reused afterwards, so certificates
    // from one folder share an issuer.
    if (stat((ca + ".pem").c_str(), &st) != 0)
        Run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + Quote(ca + ".key") + " -out " + Quote(ca + ".pem")
            + " -subj '/CN=Test Bank CA' -days 2");
    // Counts across all folders of the process, so no two calls in it use the same serial number.
    static int serial = 1;
    const std::string request = folder + "/request.pem";
    const std::string certificate = folder + "/certificate.pem";
    WriteFile(request, requestPem);
    Run("openssl x509 -req -in " + Quote(request) + " -CA " + Quote(ca + ".pem") + " -CAkey " + Quote(ca + ".key")
        + " -set_serial " + std::to_string(serial++) + " -days 2 -out " + Quote(certificate));
    return ReadFile(certificate);
}

// Label and PIN are quoted here, but args goes to the shell as it is: it can hold several options,
// and the caller must quote its values.
std::string Pkcs11Tool(const std::string& tokenLabel, const std::string& pin, const std::string& args)
{
    return Run(qomet::test::VirtualCard::ExternalCommandPrefix() + "pkcs11-tool --module " + Quote(qomet::test::VirtualCard::ModulePath()) + " --token-label "
               + Quote(tokenLabel) + " --login --pin " + Quote(pin) + " " + args);
}

// Replaces the whole earlier setting; empty text removes the variable instead of leaving it set
// but empty.
void SetFault(const std::string& faults)
{
    if (faults.empty())
        unsetenv("QOMET_FAULT");
    else
        setenv("QOMET_FAULT", faults.c_str(), 1);
}

namespace {

// The one slot for the current action. The module's hook is a plain function pointer and cannot
// carry captured state, so RunFaultAction fetches the action from here.
std::function<void()>& FaultAction()
{
    static std::function<void()> action;
    return action;
}

void RunFaultAction(const char*)
{
    if (FaultAction())
        FaultAction()();
}

}  // namespace

bool SetFaultHook(std::function<void()> action)
{
    // The fault module stays loaded (nodelete), so the token layer binds
    // this same copy later.
    void* handle = dlopen("libpkcs11.dylib", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    using SetHook = void (*)(void (*)(const char*));
    auto setHook = reinterpret_cast<SetHook>(dlsym(handle, "qomet_fault_set_hook"));
    if (setHook != nullptr) {
        // Stored before the hook is set, so the hook finds the new action from its first call. An
        // empty action passes nullptr to the module instead of RunFaultAction. If the module has
        // no such symbol, the earlier action stays and the answer is false.
        FaultAction() = std::move(action);
        setHook(FaultAction() ? RunFaultAction : nullptr);
    }
    dlclose(handle);
    return setHook != nullptr;
}

}  // namespace cardtest
