/*
 * Inputs and the output record of the lead source operations; to_json writes a LeadSourceDto with
 * camelCase keys and null for a missing source key.
 */
#pragma once
#include <optional>
#include <string>

#include "common/strict_json.h"

struct SaveLeadSourceInput {
  std::optional<std::string> id;
  std::string name;
};

struct LeadSourceActionInput {
  std::string id;
  bool confirmed = false;
};

struct LeadSourceDto {
  std::string id;
  std::string name;
  std::optional<std::string> source_key;
  bool is_builtin = false;
  bool is_archived = false;
};

ojson to_json(const LeadSourceDto& s);
