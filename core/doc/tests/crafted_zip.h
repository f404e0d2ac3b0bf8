// ZIP packages written byte by byte, for the tests of the readers' limits:
// an entry may declare a size other than its data's, and a deflated entry of
// a gigabyte is made in milliseconds because its data repeats one
// compressed block.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velloran_core::doc::testing {

struct CraftedEntry {
  std::string name;
  std::string prefix = {};       // the entry's first bytes
  std::uint64_t spaces = 0;      // followed by this many spaces
  std::string suffix = {};       // and these last bytes
  // The uncompressed size written in the headers; the true one when unset.
  std::optional<std::uint32_t> declared_size = {};
};

namespace crafted {

inline void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Raw deflate of `input`, ended by a full flush (or the final block), so
// that the same input always gives the same bytes and pieces concatenate.
inline std::string deflate_piece(z_stream& z, const std::string& input, int flush) {
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  char buffer[65536];
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    deflate(&z, flush);
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (z.avail_out == 0);
  return out;
}

struct Deflated {
  std::string data;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

inline Deflated deflate_entry(const CraftedEntry& entry) {
  constexpr std::uint64_t kChunk = 1 << 20;
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  Deflated out;
  out.size = entry.prefix.size() + entry.spaces + entry.suffix.size();
  out.crc = crc32(0, reinterpret_cast<const Bytef*>(entry.prefix.data()),
                  static_cast<uInt>(entry.prefix.size()));
  out.data = deflate_piece(z, entry.prefix, Z_FULL_FLUSH);

  const std::string chunk(kChunk, ' ');
  const uLong chunk_crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), kChunk);
  std::string repeated;
  for (std::uint64_t left = entry.spaces / kChunk; left > 0; --left) {
    // After a full flush the compressor starts afresh, so every chunk
    // compresses to the same bytes.
    if (repeated.empty()) repeated = deflate_piece(z, chunk, Z_FULL_FLUSH);
    out.data += repeated;
    out.crc = static_cast<std::uint32_t>(crc32_combine(out.crc, chunk_crc, kChunk));
  }
  const std::string rest = std::string(entry.spaces % kChunk, ' ') + entry.suffix;
  out.crc = static_cast<std::uint32_t>(
      crc32(out.crc, reinterpret_cast<const Bytef*>(rest.data()), static_cast<uInt>(rest.size())));
  out.data += deflate_piece(z, rest, Z_FINISH);
  deflateEnd(&z);
  return out;
}

}  // namespace crafted

// The whole package: local headers with their data, the central directory
// and its end record (no ZIP64, so sizes stay below 4 GiB).
inline std::string crafted_package(const std::vector<CraftedEntry>& entries) {
  using crafted::put16;
  using crafted::put32;
  std::string out;
  std::string directory;
  for (const CraftedEntry& entry : entries) {
    const crafted::Deflated data = crafted::deflate_entry(entry);
    const std::uint32_t size = entry.declared_size.value_or(static_cast<std::uint32_t>(data.size));
    const auto offset = static_cast<std::uint32_t>(out.size());
    const auto fields = [&](std::string& to) {
      put16(to, 20);  // version needed
      put16(to, 0);   // flags
      put16(to, 8);   // deflate
      put16(to, 0);   // time
      put16(to, 0x21);  // date: 1980-01-01
      put32(to, data.crc);
      put32(to, static_cast<std::uint32_t>(data.data.size()));
      put32(to, size);
      put16(to, static_cast<std::uint32_t>(entry.name.size()));
      put16(to, 0);  // extra field length
    };
    put32(out, 0x04034b50);
    fields(out);
    out += entry.name;
    out += data.data;

    put32(directory, 0x02014b50);
    put16(directory, 20);  // version made by
    fields(directory);
    put16(directory, 0);  // comment length
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += entry.name;
  }
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

}  // namespace velloran_core::doc::testing
