/*
 * Converts between ISO-8859-2 and UTF-8 by two routes: CCodePageDecoder towards UTF-8 and iconv
 * back.
 */
#include "bank/Latin2.h"

#include <iconv.h>

#include "text/CCodePageDecoder.h"

#include <cerrno>
#include <memory>
#include <stdexcept>

namespace qomet::bank {
namespace {

struct IconvClose {
  void operator()(void* descriptor) const { iconv_close(static_cast<iconv_t>(descriptor)); }
};

std::optional<std::string> Convert(const char* to, const char* from, const std::string& input)
{
  iconv_t opened = iconv_open(to, from);
  // iconv_open reports failure as -1, not null, so this is checked before the handle takes over
  // and would close it.
  if (opened == reinterpret_cast<iconv_t>(-1))
    throw std::runtime_error("iconv has no ISO-8859-2");
  const std::unique_ptr<void, IconvClose> descriptor(opened);

  // Four bytes of room per input byte is more than ISO-8859-2 needs, at one byte per character, so
  // the output cannot run full.
  std::string output(input.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char* out = output.data();
  size_t outLeft = output.size();
  // iconv stops at the first bad or incomplete sequence; the part converted so far is dropped.
  if (iconv(opened, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1))
    return std::nullopt;
  output.resize(output.size() - outLeft);
  return output;
}

}  // namespace

std::string Latin2::ToUtf8(const std::string& latin2)
{
  return CCodePageDecoder::ToUtf8(latin2.data(), latin2.size(), CodePage::Iso8859_2);
}

std::optional<std::string> Latin2::FromUtf8(const std::string& utf8)
{
  return Convert("ISO-8859-2", "UTF-8", utf8);
}

}  // namespace qomet::bank
