#pragma once
// Raw bytes as the bank receives and stores them.
#include <vector>

namespace qomet::bank {

using Bytes = std::vector<unsigned char>;

}  // namespace qomet::bank
