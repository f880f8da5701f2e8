#pragma once

#include <p11-kit/pkcs11.h>

#include <functional>
#include <string>
#include <vector>

namespace cardtest {

// The module as this process already has it loaded (the token layer's copy),
// for looking at what the layer did; null when it is not loaded.
CK_FUNCTION_LIST* LoadedModule();

// Objects of `objectClass` visible on `session` (optionally with this label).
int CountObjects(CK_SESSION_HANDLE session, CK_OBJECT_CLASS objectClass, const std::string* label = nullptr);

// The token label (blanks removed) of a slot.
std::string TokenLabel(CK_SLOT_ID slot);

// PKCS#1 v1.5 SHA-1 verification of `signature` over `data` with the RSA key
// (modulus, 65537).
bool VerifySha1(const std::vector<unsigned char>& modulus, const std::vector<unsigned char>& data,
                const std::vector<unsigned char>& signature);
// The same with a PEM public key.
bool VerifySha1Pem(const std::string& publicKeyPem, const std::vector<unsigned char>& data,
                   const std::vector<unsigned char>& signature);

std::vector<unsigned char> FromHex(const std::string& hex);
std::string ToHex(const std::vector<unsigned char>& bytes);
std::string Sha1Hex(const std::vector<unsigned char>& bytes);

// Runs a shell command; its standard output, exit status in `status`.
std::string Run(const std::string& command, int* status = nullptr);
std::string Quote(const std::string& text);

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

// A CA in `folder` (made once per folder) issues a certificate for the PEM
// request; the armoured certificate text.
std::string IssueCertificate(const std::string& folder, const std::string& requestPem);

// OpenSC's pkcs11-tool, an independent client, on our module, logged in to
// the token with that label; its output.
std::string Pkcs11Tool(const std::string& tokenLabel, const std::string& pin, const std::string& args);

// Sets QOMET_FAULT for the fault-injecting module; empty clears it.
void SetFault(const std::string& faults);

// What the fault-injecting module runs for a call whose fault is "hook",
// before the call goes on; empty clears it. False when no such module is
// on the loader's path.
bool SetFaultHook(std::function<void()> action);

}  // namespace cardtest
