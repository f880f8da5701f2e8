/*
 * Ties a card session to a C++ scope by remembering the registry's session epoch, so that the
 * destructor closes only what is still its own.
 */
#include "keys/CCardSessionScope.h"

#include "codes/ResultCode.h"
#include "keys/CKeysStorage.h"

CCardSessionScope::CCardSessionScope(CKeysStorage& registry, const Where& where, bool open)
    : m_registry(registry)
{
    if (open) {
        m_registry.NoteSessionChanged();
        m_opened = m_registry.token.OpenSession(0, where.label, where.fingerprint, false,
                                                where.chooseReader, nullptr);
        m_owned = m_opened == rc::kOk;
    }
    // Read after the opening's own bump; taken earlier, it would make Replaced() true from the
    // start.
    m_epoch = m_registry.SessionEpoch();
}

CCardSessionScope::~CCardSessionScope()
{
    if (!m_owned || Replaced())
        return;
    m_registry.NoteSessionChanged();
    m_registry.token.CloseSession();
    m_registry.token.DeInit();
}

bool CCardSessionScope::Replaced() const
{
    return m_registry.SessionEpoch() != m_epoch;
}
