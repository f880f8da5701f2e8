/*
 * Turns the page's values into items that an operation reads by position. Both functions append
 * one item, so the order of the calls fixes the indexes for Text and Number.
 */
#include "bridge/CallArguments.h"

#include <cstring>
#include <new>
#include <utility>

bool CallArguments::AddText(const NPString& text)
{
    const char* bytes = text.UTF8Characters ? text.UTF8Characters : "";
    const size_t length = text.UTF8Characters ? text.UTF8Length : 0;
    std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
    if (!copy) {
        return false;
    }
    // A NUL inside the text ends it.
    const void* nul = std::memchr(bytes, '\0', length);
    // For the five bytes "ab", NUL, "cd" the search stops at offset 2 and only "ab" is kept.
    const size_t kept = nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : length;
    std::memcpy(copy.get(), bytes, kept);
    copy[kept] = '\0';
    m_items.push_back({std::move(copy), 0});
    return true;
}

void CallArguments::AddNumber(int32_t number)
{
    // The item has no text, so Text returns null for this index.
    m_items.push_back({nullptr, number});
}
