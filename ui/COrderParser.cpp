#include "ui/COrderParser.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "text/CConvert.h"

namespace {

constexpr char kMultilinePrefix[] = "MULTILINE|";
constexpr char kOrderSeparator[] = "_ZLECENIE_|";
constexpr char kEndOfShown[] = "_IDENTYFIKACJA";

bool StartsWith(const String& text, size_t at, const char* prefix)
{
    return text.compare(at, std::strlen(prefix), prefix) == 0;
}

String Win2ISO(const String& text)
{
    const CConvert::Text converted(CConvert::Win2ISO(text.data(), text.GetLength()));
    return converted ? String(converted.get(), text.size()) : String();
}

}  // namespace

void COrderParser::Parse(const String& displayCopy, size_t dataLength)
{
    multiline_ = false;
    rows_.clear();
    multilineText_.clear();

    const String text(displayCopy.c_str());  // ends at the first zero byte
    const size_t valueCapacity = std::min(dataLength, kValueLimit);
    size_t cursor = 0;
    if (StartsWith(text, 0, kMultilinePrefix)) {
        multiline_ = true;
        cursor = std::strlen(kMultilinePrefix);
    }
    bool firstRecord = true;
    int orderNumber = 0;
    while (cursor < text.size()) {
        if (StartsWith(text, cursor, kOrderSeparator)) {
            cursor += std::strlen(kOrderSeparator);
            if (multiline_) {
                multilineText_ += "-";
            } else {
                String heading;
                heading.Format("ZLECENIE %d", ++orderNumber);
                AddRow(heading, String());
            }
            continue;
        }
        if (StartsWith(text, cursor, kEndOfShown))
            return;
        const size_t firstColon = text.find(':', cursor);
        if (firstColon == String::npos)
            return;
        String name;
        String value;
        const size_t secondColon = text.find(':', firstColon + 1);
        if (secondColon != String::npos) {
            name = text.substr(firstColon + 1, std::min(secondColon - firstColon - 1, kNameLimit));
            const size_t bar = text.find('|', secondColon + 1);
            if (bar != String::npos)
                value = text.substr(secondColon + 1, std::min(bar - secondColon - 1, valueCapacity));
        }
        if (!value.empty()) {
            if (multiline_)
                multilineText_ += value;
            else
                AddValueRows(name, value);
        }
        const size_t recordEnd = text.find('|', firstRecord ? firstColon : cursor);
        firstRecord = false;
        if (recordEnd == String::npos)
            return;
        cursor = recordEnd + 1;
    }
}

void COrderParser::AddValueRows(const String& name, const String& value)
{
    size_t start = 0;
    bool first = true;
    for (;;) {
        const size_t lineFeed = value.find('\n', start);
        size_t end = lineFeed == String::npos ? value.size() : lineFeed;
        if (lineFeed != String::npos && end > start && value[end - 1] == '\r')
            --end;
        AddRow(first ? name : String(), value.substr(start, end - start));
        first = false;
        if (lineFeed == String::npos)
            return;
        start = lineFeed + 1;
    }
}

void COrderParser::AddRow(const String& parameter, const String& value)
{
    rows_.push_back(Row{Win2ISO(parameter), Win2ISO(value)});
}
