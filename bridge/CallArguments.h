#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/NPAPI.h"

// The arguments of one call as the operation receives them: texts copied
// and NUL-terminated, numbers read by the integer rule.
class CallArguments {
public:
    // False when a copy cannot be allocated.
    bool AddText(const NPString& text);
    void AddNumber(int32_t number);

    const char* Text(size_t index) const { return m_items[index].text.get(); }
    int32_t Number(size_t index) const { return m_items[index].number; }

private:
    struct Item {
        std::unique_ptr<char[]> text;
        int32_t number = 0;
    };
    std::vector<Item> m_items;
};
