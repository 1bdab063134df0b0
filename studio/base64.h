// Standard Base64 (RFC 4648 alphabet, with padding) decoding of the images a recipe carries.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The decoded bytes, or nothing when the text is not standard Base64. Line breaks (CR, LF) are
// skipped; padding is required; unused trailing bits need not be zero. When the decoded length
// would exceed maxBytes, nothing is decoded or allocated and the result is empty as well.
std::optional<std::string> decodeBase64(std::string_view text, std::size_t maxBytes);
