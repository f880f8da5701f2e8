#pragma once

#include <p11-kit/pkcs11.h>

#include <utility>

// The module's extension: the card signs the SHA-1 of (modulus || 01 00 01)
// of `publicKey` with its own attestation key into 128 bytes. 0 on success.
typedef CK_RV (*ObjectSignKeyFunction)(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey,
                                       unsigned char* signature128);

// The token layer's only way into the module: every call runs here, its
// return value is read as a result code by one table, and the function that
// failed last is kept by name. The layer writes no log, so the name stays
// here for a caller or a test to read.
class CCardDoor {
public:
    struct Failure {
        const char* function = "";
        CK_RV value = CKR_OK;
    };

    // C_GetFunctionList through `getFunctionList`; false unless it gives a list.
    bool Bind(CK_C_GetFunctionList getFunctionList, ObjectSignKeyFunction signKey);
    void Unbind();

    // The return value itself, for the callers that read it their own way.
    template <typename Function, typename... Args>
    CK_RV Raw(const char* name, Function CK_FUNCTION_LIST::*function, Args&&... args)
    {
        return Record(name, (m_functions->*function)(std::forward<Args>(args)...));
    }

    // The return value as a result code, with the PIN flag set.
    template <typename Function, typename... Args>
    int Mapped(const char* name, Function CK_FUNCTION_LIST::*function, Args&&... args)
    {
        return Map(Raw(name, function, std::forward<Args>(args)...), true);
    }

    template <typename Function, typename... Args>
    int MappedWithPinFlag(bool pinFlag, const char* name, Function CK_FUNCTION_LIST::*function, Args&&... args)
    {
        return Map(Raw(name, function, std::forward<Args>(args)...), pinFlag);
    }

    // Calls made once the answer is decided: finalising the module, ending a
    // session or a search whose handles are already read, destroying the
    // objects of a failed key generation or of a replaced key. A failure is
    // kept as the last one but changes no result, so that the outcome the
    // caller reports is that of the operation itself.
    template <typename Function, typename... Args>
    void Tidy(const char* name, Function CK_FUNCTION_LIST::*function, Args&&... args)
    {
        Raw(name, function, std::forward<Args>(args)...);
    }

    // The extension "object_SignKey"; its own value, unmapped.
    CK_RV SignKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey, unsigned char* signature128);

    // PKCS#11 return value -> result code; the PIN flag tells apart a PIN
    // asked for (56, 64) from one being changed (130, 131).
    static int Map(CK_RV value, bool pinFlag);

    const Failure& LastFailure() const { return m_lastFailure; }

private:
    CK_RV Record(const char* name, CK_RV value);

    CK_FUNCTION_LIST_PTR m_functions = nullptr;
    ObjectSignKeyFunction m_signKey = nullptr;
    Failure m_lastFailure;
};
