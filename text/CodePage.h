#pragma once

// The byte encodings a `String` can be in. Catalogue texts are UTF-8; the
// conversions of CConvert produce the three Central European code pages.
enum class CodePage {
    Utf8,
    Windows1250,
    Iso8859_2,
    MacCentralEurope,
};
