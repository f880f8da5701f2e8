/*
 * One pass over the order text moves a cursor from record to record and collects either table rows
 * or one joined text. Parse drops the results of an earlier run, lets ParseText do the pass, and
 * calls NameOrders last, because a heading needs the final number of orders. ParseRecord cuts out
 * name and value, AddValueRows splits the value into lines, and AddRow converts them for the
 * table.
 */
#include "ui/COrderParser.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "text/CConvert.h"
#include "text/CMyString.h"
#include "text/MessageId.h"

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
    // Both code pages use one byte per character, so the result is as long as the input. A failed
    // conversion gives an empty string.
    const CConvert::Text converted(CConvert::Win2ISO(text.data(), text.GetLength()));
    return converted ? String(converted.get(), text.size()) : String();
}

// The first `ch` in [from, to), or npos.
size_t Find(const String& text, char ch, size_t from, size_t to)
{
    // An empty or reversed range must stop here, or to - from would wrap round to a huge length.
    if (from >= to)
        return String::npos;
    const void* found = std::memchr(text.data() + from, ch, to - from);
    return found ? static_cast<size_t>(static_cast<const char*>(found) - text.data()) : String::npos;
}

}  // namespace

void COrderParser::Parse(const String& displayCopy, size_t dataLength)
{
    multiline_ = false;
    rows_.clear();
    headings_.clear();
    multilineText_.clear();

    const String text(displayCopy.c_str());  // ends at the first zero byte
    ParseText(text, std::min(dataLength, kValueLimit));
    NameOrders();
}

void COrderParser::ParseText(const String& text, size_t valueCapacity)
{
    const size_t lastColon = text.rfind(':');
    size_t cursor = 0;
    if (StartsWith(text, 0, kMultilinePrefix)) {
        multiline_ = true;
        cursor = std::strlen(kMultilinePrefix);
    }
    bool firstRecord = true;
    while (cursor < text.size()) {
        if (StartsWith(text, cursor, kOrderSeparator)) {
            cursor += std::strlen(kOrderSeparator);
            StartOrder();
            continue;
        }
        // Past the last colon no record can follow. Separators are tested earlier, so one at the
        // very end still starts an order.
        if (StartsWith(text, cursor, kEndOfShown) || lastColon == String::npos ||
            lastColon < cursor)
            return;
        // Each record is read only between its own bounds, so records that
        // run into each other cannot make one part of the text count twice.
        // The first record may carry bars before its first colon.
        const size_t recordEnd = text.find('|', firstRecord ? text.find(':', cursor) : cursor);
        // In "a|b:N:V|" the first record ends at the bar at 7, found from the colon at 3, and not
        // at the bar at 1.
        const size_t end = recordEnd == String::npos ? text.size() : recordEnd;
        const size_t firstColon = Find(text, ':', cursor, end);
        firstRecord = false;
        if (firstColon != String::npos)
            ParseRecord(text, firstColon, end, recordEnd != String::npos, valueCapacity);
        if (recordEnd == String::npos)
            return;
        cursor = recordEnd + 1;
    }
}

void COrderParser::StartOrder()
{
    if (multiline_) {
        multilineText_ += "-";
        return;
    }
    // Positions are kept, not pointers, because rows_ may move its rows as it grows.
    headings_.push_back(rows_.size());
    rows_.push_back(Row{});
}

void COrderParser::NameOrders()
{
    // The catalogue's heading is plain ASCII, the same in ISO-8859-2.
    const String format = CMyString::Load(msg::sign::kOrderHeading);
    for (size_t i = 0; i < headings_.size(); ++i)
        rows_[headings_[i]].parameter.Format(format.c_str(), static_cast<int>(i + 1),
                                             static_cast<int>(headings_.size()));
}

void COrderParser::ParseRecord(const String& text, size_t firstColon, size_t end, bool closed,
                               size_t valueCapacity)
{
    // Only the first two colons divide a record, so "1:N:10:30|" gives the name "N" and the value
    // "10:30". A record without a second colon or a closing bar is dropped.
    const size_t secondColon = Find(text, ':', firstColon + 1, end);
    if (secondColon == String::npos || !closed)
        return;
    const String name = text.substr(firstColon + 1, std::min(secondColon - firstColon - 1, kNameLimit));
    const String value = text.substr(secondColon + 1, std::min(end - secondColon - 1, valueCapacity));
    if (value.empty())
        return;
    if (multiline_)
        multilineText_ += value;
    else
        AddValueRows(name, value);
}

void COrderParser::AddValueRows(const String& name, const String& value)
{
    size_t start = 0;
    bool first = true;
    for (;;) {
        const size_t lineFeed = value.find('\n', start);
        size_t end = lineFeed == String::npos ? value.size() : lineFeed;
        // "a\r\nb" under the name N gives the rows (N, "a") and ("", "b"). A line feed at the very
        // end adds one more, empty row.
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
    // Only table rows are converted, and only after the length limits have been applied to the
    // original bytes.
    rows_.push_back(Row{Win2ISO(parameter), Win2ISO(value)});
}
