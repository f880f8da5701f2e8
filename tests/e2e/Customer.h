#pragma once
// What the customer does at the plug-in's dialogs, step by step, from the
// driver thread. Each throws XUser::Failure when the expected window does not
// come (or does not go).

#include <set>
#include <string>

#include "tests/e2e/XUser.h"

namespace e2e {

// Types the PIN into the password prompt and confirms it.
void EnterPin(XUser& user, const std::string& pin, const std::string& shot = "");
// Cancels the password prompt.
void CancelPin(XUser& user);
// Confirms the message box that opens over the windows in `known`; its
// screenshot under `shot`.
void ConfirmBox(XUser& user, const std::set<std::string>& known, const std::string& shot);
// Gives a blank card its first PIN in "Card initialization".
void InitialiseCard(XUser& user, const std::string& pin, const std::string& shot = "");
// Changes the PIN in "Change password".
void ChangePin(XUser& user, const std::string& current, const std::string& fresh, const std::string& shot = "");
// Picks row `row` in "Select reader" and confirms.
void ChooseReader(XUser& user, int row, const std::string& shot = "");

}  // namespace e2e
