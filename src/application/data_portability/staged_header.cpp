#include "application/data_portability/staged_header.h"

#include <cstdint>
#include <cstring>
#include <fstream>

namespace portability {

namespace {

uint32_t be16(const unsigned char* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t be32(const unsigned char* p) { return (be16(p) << 16) | be16(p + 2); }

std::string damaged(const std::string& what) { return "the staged database's header is damaged: " + what; }

}  // namespace

std::optional<std::string> staged_header_problem(const std::filesystem::path& database) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(database, ec);
  // SQLite reads an empty file as an empty database: the schema check
  // refuses it as a database of another application.
  if (!ec && size == 0) return std::nullopt;
  unsigned char h[100] = {};
  std::ifstream in(database, std::ios::binary);
  if (ec || !in.read(reinterpret_cast<char*>(h), sizeof h) || std::memcmp(h, "SQLite format 3", 16) != 0)
    return std::string("the staged database is not a database file");
  const uint32_t page_size = be16(h + 16) == 1 ? 65536 : be16(h + 16);
  if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0)
    return damaged("page size " + std::to_string(page_size));
  for (int at : {18, 19})
    if (h[at] != 1 && h[at] != 2) return damaged("file format version " + std::to_string(h[at]));
  if (h[20] != 0) return damaged(std::to_string(h[20]) + " reserved bytes per page");
  if (h[21] != 64 || h[22] != 32 || h[23] != 32) return damaged("payload fractions");
  if (size % page_size != 0) return damaged("the file is not a whole number of pages");
  // SQLite trusts the stored page count only while the change counter it was
  // written with is current; then it must be the file's.
  const uint32_t pages = be32(h + 28);
  if (pages != 0 && be32(h + 92) == be32(h + 24) && pages != size / page_size)
    return damaged("page count " + std::to_string(pages) + " for a file of " + std::to_string(size / page_size) +
                   " pages");
  const uint32_t schema_format = be32(h + 44);
  if (schema_format < 1 || schema_format > 4) return damaged("schema format " + std::to_string(schema_format));
  if (be32(h + 56) != 1) return damaged("text encoding " + std::to_string(be32(h + 56)));
  return std::nullopt;
}

}  // namespace portability
