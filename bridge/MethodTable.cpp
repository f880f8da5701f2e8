#include "bridge/MethodTable.h"

#include "bridge/NPVariantToInt.h"
#include "bridge/nsScriptablePeer.h"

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

void TestComponent(P peer, A, String& answer) { peer.TestComponent(answer); }
void ShowKeyboard(P peer, A, String& answer) { peer.ShowKeyboard(answer); }
void SetLanguage(P peer, A a, String&) { peer.SetLanguage(a.Number(0)); }
void SetKey(P peer, A a, String& answer) { peer.SetKey(a.Text(0), a.Text(1), a.Text(2), a.Number(3), answer); }
void Sign(P peer, A a, String& answer) { peer.Sign(a.Text(0), a.Text(1), a.Text(2), answer); }
void RemoveKey(P peer, A a, String& answer) { peer.RemoveKey(a.Text(0), answer); }
void Sign2(P peer, A a, String& answer) { peer.Sign2(a.Text(0), a.Text(1), answer); }
void AddCardModel(P peer, A a, String& answer) { peer.AddCardModel(a.Text(0), answer); }
void ChangePIN(P peer, A, String& answer) { peer.ChangePIN(answer); }
void Login(P peer, A a, String& answer)
{
    peer.Login(a.Text(0), a.Text(1), a.Text(2), a.Text(3), a.Text(4), a.Text(5), answer);
}
void ReLogin(P peer, A a, String& answer) { peer.ReLogin(a.Text(0), a.Text(1), answer); }
void CheckCardStatus(P peer, A, String& answer) { peer.CheckCardStatus(answer); }
void GenerateNewRequest(P peer, A a, String& answer) { peer.GenerateNewRequest(a.Text(0), a.Text(1), answer); }
void InsertNewCertificate(P peer, A a, String& answer)
{
    peer.InsertNewCertificate(a.Text(0), a.Text(1), a.Text(2), answer);
}
void GenerateRequest(P peer, A, String& answer) { peer.GenerateRequest(answer); }
void InsertCertificate(P peer, A a, String& answer)
{
    peer.InsertCertificate(a.Text(0), a.Text(1), a.Text(2), a.Text(3), a.Text(4), a.Text(5), answer);
}
void SetSignDialogType(P peer, A a, String& answer) { peer.SetSignDialogType(a.Number(0), answer); }

}  // namespace

// In the order of the method numbers pages have always used.
const MethodRule methodRules[kMethodCount] = {
    {"TestComponent", -1, "", false, false, &TestComponent},
    {"ShowKeyboard", -1, "", true, false, &ShowKeyboard},
    {"SetLanguage", 1, "n", false, true, &SetLanguage},
    {"SetKey", 4, "sssn", false, false, &SetKey},
    {"Sign", 3, "sss", true, false, &Sign},
    {"RemoveKey", 1, "s", false, false, &RemoveKey},
    {"RegisterCert", -1, "", false, false, nullptr},
    {"Sign2", 2, "ss", true, false, &Sign2},
    {"AddCardModel", 1, "s", false, false, &AddCardModel},
    {"ChangePIN", -1, "", true, false, &ChangePIN},
    {"Login", 6, "ssssss", true, false, &Login},
    {"ReLogin", 2, "ss", true, false, &ReLogin},
    {"CheckCardStatus", -1, "", false, false, &CheckCardStatus},
    {"GenerateNewRequest", 2, "ss", true, false, &GenerateNewRequest},
    {"InsertNewCertificate", 3, "sss", true, false, &InsertNewCertificate},
    {"GenerateRequest", -1, "", true, false, &GenerateRequest},
    {"InsertCertificate", 6, "ssssss", true, false, &InsertCertificate},
    {"SetSignDialogType", 1, "i", false, false, &SetSignDialogType},
};
