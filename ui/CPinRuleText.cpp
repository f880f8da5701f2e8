/*
 * Words the PIN length rule for display and tests a new PIN against it, using the same `rule` for
 * both so that the warning states the limits actually applied.
 */
#include "ui/CPinRuleText.h"

#include "text/CMyString.h"
#include "text/MessageId.h"
#include "ui/WxMessageBox.h"

namespace {
constexpr int kStyle = 3;
}  // namespace

String CPinRuleText::Text(const PinRule& rule)
{
    String text;
    text.Format(CMyString::Load(msg::common::kPinRule).c_str(), static_cast<int>(rule.minLength),
                static_cast<int>(rule.maxLength));
    return text;
}

bool CPinRuleText::Check(wxWindow& owner, const PinRule& rule, const CSecretString& pin)
{
    // An accepted PIN returns without showing anything.
    if (rule.Allows(pin.size()))
        return true;
    WxMessageBox(&owner, Text(rule).c_str(), CMyString::Load(msg::common::kBankTitle).c_str(), kStyle,
                 MessageKind::Warning);
    return false;
}
