/*
 * Checks one named argument of an IPC call, then hands its JSON value to a reader the caller
 * supplies, and turns any failure into the command's answer. The checks run in order: an earlier
 * parse error, a bytes payload, a duplicate field, a missing key, and finally the reader's own
 * error. nullopt means the reader filled its output.
 */
#include "modules/campaigns/campaign_args.h"

std::optional<CommandOutcome> read_campaign_arg(
    const Invoke& inv, std::string_view key,
    const std::function<std::optional<campaigns::ReadError>(const ojson&)>& read) {
  const std::string k(key);
  if (!inv.args_error.empty()) return CommandOutcome::plain(arg_error_text(inv, key, inv.args_error));
  if (inv.bytes_payload)
    return CommandOutcome::plain(arg_error_text(
        inv, key, "command " + inv.command + " expected a value for key " + k + " but the IPC call used a bytes payload"));
  if (auto dup = inv.duplicates.find(k); dup != inv.duplicates.end())
    return CommandOutcome::plain(arg_error_text(inv, key, "duplicate field `" + dup->second + "`"));
  auto it = inv.args.is_object() ? inv.args.find(k) : inv.args.end();
  if (!inv.args.is_object() || it == inv.args.end())
    return CommandOutcome::plain(arg_error_text(inv, key, "command " + inv.command + " missing required key " + k));
  if (auto e = read(*it)) {
    // A refused value becomes a validation error; any other reader error is a plain argument
    // error.
    if (e->refused_value) return CommandOutcome::service_error(AppError::validation(e->message));
    return CommandOutcome::plain(arg_error_text(inv, key, e->message));
  }
  return std::nullopt;
}
