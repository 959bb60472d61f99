/*
 * Readers shared by template commands. Each field list names the keys a record may carry, and its
 * reader copies them into the input struct: required values through str and boolean, optional ones
 * through opt_str and opt_raw. A key added to a list needs a matching line in its reader, or it is
 * accepted and then ignored.
 */
#pragma once
#include "application/templates/template_types.h"
#include "commands/args.h"

// The fields of SaveReplyTemplateInput in declaration order, and a reader that
// fills the record from them: shared with the WhatsApp submission command,
// whose input nests one.
inline const Fields kSaveReplyTemplateFields = {"id",       "accountId",           "kind",        "name",
                                                "shortcut", "category",            "body",        "missingValueBehavior",
                                                "attachmentId", "isActive",        "reviewStatus", "language",
                                                "metaTemplateConfig"};

inline void read_save_reply_template(Record& r, SaveReplyTemplateInput& in) {
  in.id = r.opt_str("id");
  in.account_id = r.opt_str("accountId");
  in.kind = r.str("kind");
  in.name = r.str("name");
  in.shortcut = r.opt_str("shortcut");
  in.category = r.str("category");
  in.body = r.str("body");
  in.missing_value_behavior = r.str("missingValueBehavior");
  in.attachment_id = r.opt_str("attachmentId");
  in.is_active = r.boolean("isActive");
  in.review_status = r.opt_str("reviewStatus");
  in.language = r.opt_str("language");
  // metaTemplateConfig is kept as raw JSON rather than parsed into fields.
  in.meta_template_config = r.opt_raw("metaTemplateConfig");
}

// Fields of the archive action: which template, its kind, and the user's confirmation.
inline const Fields kReplyTemplateActionFields = {"id", "kind", "confirmed"};

inline void read_reply_template_action(Record& r, ReplyTemplateActionInput& in) {
  in.id = r.str("id");
  in.kind = r.str("kind");
  in.confirmed = r.boolean("confirmed");
}
