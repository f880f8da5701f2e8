#include "keys/CSigningStep.h"

#include "keys/CKeysStorage.h"
#include "codes/ResultCode.h"
#include "keys/CSignRetry.h"

CSigningStep::CSigningStep(CKeysStorage* registry, IMessages* messages, PromptFunction prompt,
                           bool& keyOpened, std::vector<unsigned char>& signature)
    : m_registry(registry),
      m_messages(messages),
      m_prompt(prompt),
      m_keyOpened(keyOpened),
      m_signature(signature)
{
}

int CSigningStep::Run(int keyIndex, EKeyOperation operation, bool ask, const char* pin,
                      const unsigned char* data, int dataLength)
{
    m_signature.clear();
    if (dataLength < 1)
        return rc::kBadArgument;
    if (!m_registry || keyIndex < 0 || keyIndex >= m_registry->keys.GetSize() ||
        !m_registry->keys[keyIndex])
        return rc::kKindCannotOpen;
    CKeyStorage* const entry = m_registry->keys[keyIndex];
    // A call the page made while a window waited may have opened another
    // key; the operation must run with ours.
    if (m_keyOpened && m_registry->current != entry)
        m_keyOpened = false;
    if (!m_keyOpened) {
        const String name = entry->name;
        const int opened = m_registry->Init(name.c_str(), m_messages);
        if (opened != 0)
            return opened;
    }
    m_keyOpened = true;
    const int result = CSignRetry::Operation(
        [&] {
            m_signature.clear();
            return m_registry->ProcessOperation(operation, ask ? 1 : 0, ask ? nullptr : pin, data,
                                                dataLength, m_signature, m_messages, m_prompt);
        },
        ask);
    if (!CSignRetry::KeepsKeyOpen(result))
        m_keyOpened = false;
    return result;
}
