#pragma once
// The page every list command answers with: "data", "total", "page" and
// "pageSize", in that order. Callers add their own members after these.
#include <utility>

#include "common/strict_json.h"

// `data` already written.
template <class Page>
ojson page_json(ojson data, const Page& p) {
  ojson j = ojson::object();
  j["data"] = std::move(data);
  j["total"] = p.total;
  j["page"] = p.page;
  j["pageSize"] = p.page_size;
  return j;
}

// `data` written from each item's own to_json (found next to the item's type).
template <class Page>
ojson page_json(const Page& p) {
  ojson data = ojson::array();
  for (const auto& item : p.data) data.push_back(to_json(item));
  return page_json(std::move(data), p);
}
