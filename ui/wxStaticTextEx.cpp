/*
 * Sets the font before the text, so autosizing for the new label measures with that font.
 */
#include "ui/wxStaticTextEx.h"

#include <utility>

int wxStaticTextEx::SetWindowText(String text, CodePage page)
{
    SetFont(CControlOps::DialogFont());
    return CControlAdapter::SetWindowText(std::move(text), page);
}
