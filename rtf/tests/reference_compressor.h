// The compressor as it was before its match finder was made fast, kept
// only to check the product against: the binary tree walked from the root
// for every position, over the 4096-byte ring with its 17-byte mirror. Any
// difference in the bytes it gives is a fault of the fast one.
#pragma once

#include <string>
#include <string_view>

namespace rtftest {

// Header and data of input compressed as "LZFu", in one piece.
std::string ReferenceCompress(std::string_view input);

}  // namespace rtftest
