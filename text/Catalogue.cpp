#include "text/CMyString.h"

const char* CMyString::Text(int id)
{
    return id == 200 ? "General" : nullptr;
}
