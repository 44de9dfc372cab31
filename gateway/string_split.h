// The gateway's string splitter, shared by the message flow (X.400
// domains) and setup (the site's directory name).
#pragma once

#include <string_view>
#include <vector>

// Parts of text between separators; runs of separators and separators at
// either end make no empty parts.
std::vector<std::string_view> SplitString(std::string_view text, std::string_view separators);
