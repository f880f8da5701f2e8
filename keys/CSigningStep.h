#pragma once

#include <vector>

#include "card/PKCS11/EKeyOperation.h"
#include "keys/PromptFunction.h"

class CKeysStorage;
class IMessages;

// The signing step, with no window of its own: opens the chosen key on the
// card (once for every attempt of one question) and runs the private-key
// operation under the retry rules. The signing dialog runs it from "&Sign";
// direct signing runs it alone, so that no dialog is built that is never shown.
class CSigningStep {
public:
    // `messages` (may be null) tells the customer what he can act on,
    // `prompt` asks for the PIN of each attempt; `keyOpened` and `signature`
    // belong to the caller and outlive the step.
    CSigningStep(CKeysStorage* registry, IMessages* messages, PromptFunction prompt,
                 bool& keyOpened, std::vector<unsigned char>& signature);

    // Signs `data` with the registry's entry `keyIndex`. ask: the PIN comes
    // from the prompt function, for every attempt; otherwise `pin`.
    // 1 without data, 5 without such an entry, else the operation's code.
    int Run(int keyIndex, EKeyOperation operation, bool ask, const char* pin,
            const unsigned char* data, int dataLength);

private:
    CKeysStorage* m_registry;
    IMessages* m_messages;
    PromptFunction m_prompt;
    bool& m_keyOpened;
    std::vector<unsigned char>& m_signature;
};
