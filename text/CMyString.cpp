#include "text/CMyString.h"

int CMyString::m_iType = 0;

bool CMyString::LoadString(int base)
{
    m_str.LoadString(base + m_iType);
    return true;
}

String CMyString::Load(int base)
{
    CMyString text;
    text.LoadString(base);
    return text.m_str;
}
