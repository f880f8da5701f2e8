#pragma once

#include "keys/IMessages.h"

class wxWindow;

// The plug-in's message boxes over one owner window (null: none).
class CWxMessages : public IMessages {
public:
    explicit CWxMessages(wxWindow* owner = nullptr);
    void Show(int messageBase, MessageKind kind) override;

private:
    wxWindow* m_owner;
};
