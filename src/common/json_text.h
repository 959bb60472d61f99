#pragma once
// JSON written out of the core (command answers, job payloads, manifests,
// exported files). Text the database hands back is not always valid UTF-8 (a
// restored or foreign file may hold any bytes), and nlohmann's default writer
// throws on such a string, failing the whole answer for one value: here the
// bytes it cannot encode become U+FFFD instead.
#include <string>

#include <nlohmann/json.hpp>

template <class Json>
std::string json_text(const Json& j, int indent = -1) {
  return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}
