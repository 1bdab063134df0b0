// ByteReader: bounds-checked reads of little- and big-endian integers and sub-ranges of a byte
// buffer, for the file-format parsers. A read past the end is "not enough bytes", told by an
// empty optional: never an exception and never a read outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

class ByteReader {
 public:
  constexpr ByteReader() = default;
  constexpr explicit ByteReader(std::string_view data) : data_(data) {}

  constexpr std::size_t size() const { return data_.size(); }
  constexpr std::string_view data() const { return data_; }
  // The first byte (valid only when size() > 0, for bulk work on a range already checked).
  const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(data_.data()); }

  // True when the n bytes at `at` lie inside the buffer.
  constexpr bool has(std::size_t at, std::size_t n) const { return at <= data_.size() && n <= data_.size() - at; }

  std::optional<std::uint8_t> u8(std::size_t at) const {
    if (!has(at, 1)) return std::nullopt;
    return byte(at);
  }
  std::optional<std::uint16_t> le16(std::size_t at) const {
    if (!has(at, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(byte(at) | byte(at + 1) << 8);
  }
  std::optional<std::uint16_t> be16(std::size_t at) const {
    if (!has(at, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(byte(at) << 8 | byte(at + 1));
  }
  std::optional<std::uint32_t> le32(std::size_t at) const {
    if (!has(at, 4)) return std::nullopt;
    return std::uint32_t{byte(at)} | std::uint32_t{byte(at + 1)} << 8 | std::uint32_t{byte(at + 2)} << 16 |
           std::uint32_t{byte(at + 3)} << 24;
  }
  std::optional<std::uint32_t> be32(std::size_t at) const {
    if (!has(at, 4)) return std::nullopt;
    return std::uint32_t{byte(at)} << 24 | std::uint32_t{byte(at + 1)} << 16 | std::uint32_t{byte(at + 2)} << 8 |
           std::uint32_t{byte(at + 3)};
  }

  // The n bytes at `at`, as text or as a reader of their own.
  std::optional<std::string_view> text(std::size_t at, std::size_t n) const {
    if (!has(at, n)) return std::nullopt;
    return data_.substr(at, n);
  }
  std::optional<ByteReader> sub(std::size_t at, std::size_t n) const {
    if (!has(at, n)) return std::nullopt;
    return ByteReader(data_.substr(at, n));
  }
  // The bytes from `at` to the end; empty when `at` lies past the end.
  ByteReader from(std::size_t at) const { return at <= data_.size() ? ByteReader(data_.substr(at)) : ByteReader(); }

 private:
  std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(data_[at]); }

  std::string_view data_;
};
