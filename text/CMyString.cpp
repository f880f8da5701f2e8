/*
 * Turns a message base and the shared m_iType into a String through MessageText.
 */
#include "text/CMyString.h"

int CMyString::m_iType = 0;

bool CMyString::LoadString(int base)
{
    if (const char* text = MessageText(base, m_iType))
        m_str = String(text);
    return true;
}

String CMyString::Load(int base)
{
    CMyString text;
    text.LoadString(base);
    return text.m_str;
}
