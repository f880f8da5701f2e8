#pragma once

#include "keys/KeyDialogs.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

// Every window of the key services, answered from a script instead of by a
// customer: each window that opens takes the next answer and is recorded in
// `shown` ("pin", "pin-change", "first-pin", "key-pin", "sign-order",
// "sign-login", and "message N" for a message box), so a test reads the
// sequence of windows an operation showed.
class ScriptedWindows : public IMessages,
                        public IPinPrompt,
                        public IPinChange,
                        public ICardInitialisation,
                        public ISigningDialog {
public:
    // What the customer does in a window: the texts he types (the current
    // and the new PIN for a PIN change, else one PIN), or cancel. `during`
    // runs while the window is open, as a call the page makes meanwhile.
    struct Answer {
        bool confirmed = false;
        std::vector<std::string> texts;
        std::function<void()> during;
    };
    static Answer Typed(std::vector<std::string> texts, std::function<void()> during = {});
    static Answer Cancelled(std::function<void()> during = {});

    ScriptedWindows();
    ~ScriptedWindows() override;
    ScriptedWindows(const ScriptedWindows&) = delete;
    ScriptedWindows& operator=(const ScriptedWindows&) = delete;

    // Wires every window; the key operation's prompt function answers from
    // the script of the last object constructed.
    void Wire(KeyDialogs& dialogs);

    void Show(int messageBase, MessageKind kind) override;
    void AskPin(const Try& tryPin) override;
    bool AskPinChange(const PinRule& rule, CSecretString& current, CSecretString& next) override;
    bool AskFirstPin(const PinRule& rule, CSecretString& pin) override;
    // The signing dialogs sign with the preferred key and the PIN typed.
    void SignOrder(CKeysStorage& registry, const char* orderHex, const char* acceptableKeys,
                   const char* preferredKey, SigningOutcome& outcome) override;
    void SignLogin(CKeysStorage& registry, const LoginToSign& login,
                   SigningOutcome& outcome) override;

    std::deque<Answer> answers;
    std::vector<std::string> shown;

private:
    static int KeyPin(int kind, char* label, char* out);
    // The next answer for the window `name` (cancel when the script ran out).
    Answer Next(const std::string& name);
    void Sign(const std::string& window, CKeysStorage& registry, const char* preferredKey,
              const std::vector<unsigned char>& data, SigningOutcome& outcome);
};
