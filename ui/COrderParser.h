#pragma once

#include <cstddef>
#include <vector>

#include "text/String.h"

// Splits an order text into the rows the signing dialog shows. No window is
// involved, so the parse can be checked on its own.
//
// The text is a sequence of records "identifier:name:value|". The separator
// "_ZLECENIE_|" starts the next of several orders, "_IDENTYFIKACJA" ends the
// part to show, and a leading "MULTILINE|" asks for the values as one text
// instead of a table.
class COrderParser {
public:
    struct Row {
        String parameter;  // ISO-8859-2
        String value;      // ISO-8859-2
    };

    static constexpr size_t kNameLimit = 127;
    static constexpr size_t kValueLimit = 64000;

    // `text` is the display copy (Windows-1250); the parse stops at its first
    // zero byte. Values are cut to `dataLength`, but never beyond kValueLimit.
    void Parse(const String& text, size_t dataLength);

    bool IsMultiline() const { return multiline_; }
    // The table rows (empty for a multiline order). Each order of several
    // starts with a heading row, "Order 1/5" in the current language.
    const std::vector<Row>& Rows() const { return rows_; }
    // How many orders the table holds: 0 for a text without a separator.
    size_t OrderCount() const { return headings_.size(); }
    // The values of a multiline order joined, "-" for every order separator;
    // Windows-1250, as in the text.
    const String& MultilineText() const { return multilineText_; }

private:
    // The record whose name starts after `firstColon` and whose text ends at
    // `end`; `closed` when a bar ends it there.
    void ParseText(const String& text, size_t valueCapacity);
    void StartOrder();
    // Once the orders are counted: each heading says which of how many.
    void NameOrders();
    void ParseRecord(const String& text, size_t firstColon, size_t end, bool closed, size_t valueCapacity);
    void AddValueRows(const String& name, const String& value);
    void AddRow(const String& parameter, const String& value);

    bool multiline_ = false;
    std::vector<Row> rows_;
    std::vector<size_t> headings_;  // the rows that start an order
    String multilineText_;
};
