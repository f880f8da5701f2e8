/*
 * Describes every script method by one table row and adapts the uniform call to the differing
 * signatures of the peer. The page's values pass through Fits, then Copy, and the row's check and
 * operation read the copies by position. A row's kinds, its check and its adapter must therefore
 * agree on the type at each index. The position in the table is the method's number: RegisterCert
 * has no operation but fills slot 6, which keeps Sign2 at 7.
 */
#include "bridge/MethodTable.h"

#include "bridge/NPVariantToInt.h"
#include "bridge/nsScriptablePeer.h"
#include "codes/ResultCode.h"
#include "text/CConvert.h"

// Only 'n' takes a value of any type. SetLanguage ("n") thus accepts the number 5 as well as the
// text "5", while SetSignDialogType ("i") accepts "5" and refuses the number 5.
bool MethodRule::Fits(const NPVariant* args, uint32_t argCount) const
{
    if (count < 0) {
        return true;
    }
    if (argCount != static_cast<uint32_t>(count)) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (kinds[i] != 'n' && args[i].type != NPVariantType_String) {
            return false;
        }
    }
    return true;
}

// Call this only after Fits has agreed: it reads count values without knowing how many there are,
// and takes the string member for 's' without testing the type. For a count of -1 the loop does
// not run, so arguments stays empty and such an operation must not read from it.
bool MethodRule::Copy(const NPVariant* args, CallArguments& arguments) const
{
    for (int i = 0; i < count; ++i) {
        if (kinds[i] == 's') {
            if (!arguments.AddText(args[i].value.stringValue)) {
                return false;
            }
        } else {
            arguments.AddNumber(NPVariant_To_Int(args[i]));
        }
    }
    return true;
}

namespace {

using A = const CallArguments&;
using P = nsScriptablePeer&;

void TestComponent(P peer, A, CSecretString& answer) { peer.TestComponent(answer); }
void ShowKeyboard(P peer, A, CSecretString& answer) { peer.ShowKeyboard(answer); }
// The answer is left untouched, which goes with answersVoid in this method's row.
void SetLanguage(P peer, A a, CSecretString&) { peer.SetLanguage(a.Number(0)); }
// The fourth argument was stored as a number, so it has to be read with Number; Text(3) would be
// null.
void SetKey(P peer, A a, CSecretString& answer) { peer.SetKey(a.Text(0), a.Text(1), a.Text(2), a.Number(3), answer); }
void Sign(P peer, A a, CSecretString& answer) { peer.Sign(a.Text(0), a.Text(1), a.Text(2), answer); }
void RemoveKey(P peer, A a, CSecretString& answer) { peer.RemoveKey(a.Text(0), answer); }
void Sign2(P peer, A a, CSecretString& answer) { peer.Sign2(a.Text(0), a.Text(1), answer); }
void AddCardModel(P peer, A a, CSecretString& answer) { peer.AddCardModel(a.Text(0), answer); }
void ChangePIN(P peer, A, CSecretString& answer) { peer.ChangePIN(answer); }
void Login(P peer, A a, CSecretString& answer)
{
    peer.Login(a.Text(0), a.Text(1), a.Text(2), a.Text(3), a.Text(4), a.Text(5), answer);
}
void ReLogin(P peer, A a, CSecretString& answer) { peer.ReLogin(a.Text(0), a.Text(1), answer); }
void CheckCardStatus(P peer, A, CSecretString& answer) { peer.CheckCardStatus(answer); }
void GenerateNewRequest(P peer, A a, CSecretString& answer) { peer.GenerateNewRequest(a.Text(0), a.Text(1), answer); }
void InsertNewCertificate(P peer, A a, CSecretString& answer)
{
    peer.InsertNewCertificate(a.Text(0), a.Text(1), a.Text(2), answer);
}
void GenerateRequest(P peer, A, CSecretString& answer) { peer.GenerateRequest(answer); }
void InsertCertificate(P peer, A a, CSecretString& answer)
{
    peer.InsertCertificate(a.Text(0), a.Text(1), a.Text(2), a.Text(3), a.Text(4), a.Text(5), answer);
}
void SetSignDialogType(P peer, A a, CSecretString& answer) { peer.SetSignDialogType(a.Number(0), answer); }

// The text is decoded in full and the bytes are dropped; only the return code matters, with 0 for
// success.
bool isHex(const char* text)
{
    CConvert::Bytes bytes;
    int count = 0;
    return CConvert::Hex2Bin(text, bytes, &count) == 0;
}

// Login (login, name) and GenerateNewRequest (the name parts) decode two
// hex texts before they open any window.
int CheckHexPair(A a, size_t first)
{
    // Login passes 2, so its third and fourth arguments are tested; GenerateNewRequest passes 0
    // for its first two. The second text is decoded only if the first one was good.
    return isHex(a.Text(first)) && isHex(a.Text(first + 1)) ? rc::kOk : rc::kBadArgument;
}
int CheckLogin(A a) { return CheckHexPair(a, 2); }
int CheckGenerateNewRequest(A a) { return CheckHexPair(a, 0); }

}  // namespace

// In the order of the method numbers pages have always used.
const MethodRule methodRules[kMethodCount] = {
    {"TestComponent", -1, "", false, false, &TestComponent, nullptr},
    {"ShowKeyboard", -1, "", true, false, &ShowKeyboard, nullptr},
    {"SetLanguage", 1, "n", false, true, &SetLanguage, nullptr},
    {"SetKey", 4, "sssn", false, false, &SetKey, nullptr},
    {"Sign", 3, "sss", true, false, &Sign, nullptr},
    {"RemoveKey", 1, "s", false, false, &RemoveKey, nullptr},
    {"RegisterCert", -1, "", false, false, nullptr, nullptr},
    {"Sign2", 2, "ss", true, false, &Sign2, nullptr},
    {"AddCardModel", 1, "s", false, false, &AddCardModel, nullptr},
    {"ChangePIN", -1, "", true, false, &ChangePIN, nullptr},
    {"Login", 6, "ssssss", true, false, &Login, &CheckLogin},
    {"ReLogin", 2, "ss", true, false, &ReLogin, nullptr},
    {"CheckCardStatus", -1, "", false, false, &CheckCardStatus, nullptr},
    {"GenerateNewRequest", 2, "ss", true, false, &GenerateNewRequest, &CheckGenerateNewRequest},
    {"InsertNewCertificate", 3, "sss", true, false, &InsertNewCertificate, nullptr},
    {"GenerateRequest", -1, "", true, false, &GenerateRequest, nullptr},
    {"InsertCertificate", 6, "ssssss", true, false, &InsertCertificate, nullptr},
    {"SetSignDialogType", 1, "i", false, false, &SetSignDialogType, nullptr},
};
