/*
 * Plain records that the template service takes in and returns, with their to_json declarations.
 * The input records carry optionals that save fills with defaults. ReplyTemplateDto mirrors one
 * row of the template select, with attachment set only when a reusable attachment is joined.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/strict_json.h"

// The records of message templates and reusable attachments as the template
// service takes and returns them.

struct ReusableAttachmentDto {
  std::string id;
  std::string file_name;
  std::string mime_type;
  // This is signed here, but RegisterReusableAttachmentInput carries it unsigned.
  int64_t byte_size = 0;
  std::string kind;  // "image", "video", "document" or "voice"
  int64_t created_at = 0;
};

struct ReplyTemplateDto {
  std::string id;
  std::string kind;  // always "template"
  std::string name;
  std::string category;
  std::string body;
  // These are the names parsed from the stored JSON array, in stored order.
  std::vector<std::string> variables;
  std::string missing_value_behavior;
  std::optional<ReusableAttachmentDto> attachment;
  std::string review_status;  // "draft", "pending" or "reviewed"
  std::string language;
  ojson meta_template_config;  // the stored configuration, as stored
  std::optional<std::string> account_id;
  // meta_template_id, meta_status and meta_synced_at are read from nullable columns and stay empty
  // when those columns are NULL.
  std::optional<std::string> meta_template_id;
  std::optional<std::string> meta_status;
  std::optional<int64_t> meta_synced_at;
  std::string meta_source;  // "local" or "meta"
  int64_t created_at = 0;
  int64_t updated_at = 0;
  std::optional<int64_t> archived_at;
};

struct SaveReplyTemplateInput {
  // When absent, save creates a row with a new id. When present, the row must already exist, or
  // save returns NOT_FOUND.
  std::optional<std::string> id;
  // When absent on an update, the stored account is kept and is also the account used for the
  // name-uniqueness check.
  std::optional<std::string> account_id;
  std::string kind;
  std::string name;
  std::optional<std::string> shortcut;  // read, never stored
  std::string category;
  std::string body;
  std::string missing_value_behavior;
  std::optional<std::string> attachment_id;
  bool is_active = true;  // read, never stored
  // When absent, save uses "draft".
  std::optional<std::string> review_status;
  // When absent, save uses "en_US"; a given value is trimmed before validation.
  std::optional<std::string> language;
  std::optional<ojson> meta_template_config;  // absent or null: the default configuration
};

struct ReplyTemplateQuery {
  std::string kind;
  std::optional<std::string> account_id;
  std::optional<std::string> search;
  std::optional<std::string> category;
  bool include_archived = false;
  uint32_t page = 1;
  uint32_t page_size = 25;
};

struct ReplyTemplatePage {
  std::vector<ReplyTemplateDto> data;
  int64_t total = 0;
  uint32_t page = 1;
  uint32_t page_size = 25;
  std::vector<std::string> categories;
};

struct ReplyTemplateActionInput {
  std::string id;
  std::string kind;
  bool confirmed = false;
};

struct PreviewReplyTemplateInput {
  std::string body;
  std::string missing_value_behavior;
  std::optional<std::string> account_id;
  std::optional<std::string> contact_id;
  std::optional<std::string> attachment_id;
};

struct ReplyTemplatePreviewDto {
  std::string rendered_text;
  std::vector<std::string> variables;
  std::vector<std::string> missing_variables;
  std::vector<std::string> unknown_variables;
  std::vector<std::string> block_reasons;
  bool attachment_supported = true;
  bool can_use = true;
};

struct RegisterReusableAttachmentInput {
  std::string original_filename;
  std::string safe_relative_path;
  std::string mime_type;
  std::string kind;
  uint64_t byte_size = 0;
};

ojson to_json(const ReusableAttachmentDto& a);
ojson to_json(const ReplyTemplateDto& t);
ojson to_json(const ReplyTemplatePage& p);
ojson to_json(const ReplyTemplatePreviewDto& p);
