#include "text/CMyString.h"

int CMyString::m_iType = 0;

bool CMyString::LoadString(int base)
{
    m_str.LoadString(base + m_iType);
    return true;
}
