/*
 * Lets a test play the customer: Wire points the key dialogs at one object, and each window that
 * asks something goes through Next, which logs the window's name, takes the front answer and runs
 * its callback before handing it back. The PIN methods copy the typed texts out or report a
 * cancel, while the two signing windows share Sign, which makes a signature through CSigningStep
 * with the typed PIN. The prompt function is a plain function, so it finds its object through a
 * file-wide pointer that the constructor sets and the destructor clears.
 */
#include "tests/keys/ScriptedWindows.h"

#include "keys/CKeysStorage.h"
#include "keys/CSigningStep.h"
#include "tests/keys/TestSupport.h"

#include <cstring>

namespace {
ScriptedWindows* g_keyPinScript = nullptr;
}  // namespace

ScriptedWindows::Answer ScriptedWindows::Typed(std::vector<std::string> texts,
                                               std::function<void()> during)
{
    return {true, std::move(texts), std::move(during)};
}

ScriptedWindows::Answer ScriptedWindows::Cancelled(std::function<void()> during)
{
    return {false, {}, std::move(during)};
}

ScriptedWindows::ScriptedWindows()
{
    g_keyPinScript = this;
}

ScriptedWindows::~ScriptedWindows()
{
    // With two objects alive the newer one holds the pointer, so the older one must not clear it
    // on its way out.
    if (g_keyPinScript == this)
        g_keyPinScript = nullptr;
}

void ScriptedWindows::Wire(KeyDialogs& dialogs)
{
    dialogs.messages = this;
    dialogs.pinPrompt = this;
    dialogs.pinChange = this;
    dialogs.cardInitialisation = this;
    dialogs.signingDialog = this;
    dialogs.promptFunction = KeyPin;
}

ScriptedWindows::Answer ScriptedWindows::Next(const std::string& name)
{
    shown.push_back(name);
    if (answers.empty())
        return Cancelled();
    Answer answer = std::move(answers.front());
    // The answer leaves the queue before its callback runs, so a window opened from inside the
    // callback takes the following answer, not this one again.
    answers.pop_front();
    if (answer.during)
        answer.during();
    return answer;
}

void ScriptedWindows::Show(int messageBase, MessageKind)
{
    shown.push_back("message " + std::to_string(messageBase));
}

void ScriptedWindows::AskPin(const Try& tryPin)
{
    // A cancel reaches tryPin as null, and it is tryPin that decides whether to ask again; once
    // the script is empty, each further round is a cancel.
    for (bool again = true; again;) {
        const Answer answer = Next("pin");
        const CSecretString pin(answer.texts.empty() ? "" : answer.texts[0].c_str());
        again = tryPin(answer.confirmed ? &pin : nullptr);
    }
}

bool ScriptedWindows::AskPinChange(const PinRule&, CSecretString& current, CSecretString& next)
{
    const Answer answer = Next("pin-change");
    if (!answer.confirmed || answer.texts.size() != 2)
        return false;
    current = answer.texts[0].c_str();
    next = answer.texts[1].c_str();
    return true;
}

bool ScriptedWindows::AskFirstPin(const PinRule&, CSecretString& pin)
{
    const Answer answer = Next("first-pin");
    if (!answer.confirmed || answer.texts.empty())
        return false;
    pin = answer.texts[0].c_str();
    return true;
}

int ScriptedWindows::KeyPin(int, char*, char* out)
{
    if (!g_keyPinScript)
        return 2;
    const Answer answer = g_keyPinScript->Next("key-pin");
    if (!answer.confirmed || answer.texts.empty())
        return 2;
    std::strncpy(out, answer.texts[0].c_str(), kPromptBufferSize - 1);
    return 1;
}

void ScriptedWindows::SignOrder(CKeysStorage& registry, const char* orderHex, const char*,
                                const char* preferredKey, SigningOutcome& outcome)
{
    Sign("sign-order", registry, preferredKey, keystest::Unhex(orderHex), outcome);
}

void ScriptedWindows::SignLogin(CKeysStorage& registry, const LoginToSign& login,
                                SigningOutcome& outcome)
{
    Sign("sign-login", registry, login.preferredKey,
         std::vector<unsigned char>(login.data, login.data + login.dataLength), outcome);
}

void ScriptedWindows::Sign(const std::string& window, CKeysStorage& registry,
                           const char* preferredKey, const std::vector<unsigned char>& data,
                           SigningOutcome& outcome)
{
    // Set before the answer is known, so a cancelled window still reports the preferred key.
    outcome.chosenKey = preferredKey;
    const Answer answer = Next(window);
    if (!answer.confirmed || answer.texts.empty())
        return;
    outcome.confirmed = true;
    bool keyOpened = false;
    CSigningStep step(&registry, this, nullptr, keyOpened, outcome.signature);
    outcome.result = step.Run(registry.FindKey(preferredKey), KeyOpSign, false,
                              answer.texts[0].c_str(), data.data(), static_cast<int>(data.size()));
}
