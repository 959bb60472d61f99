// Messaging accounts, their sending health and the active-account context.
#include "application/account_context/account_context_service.h"
#include "application/accounts/account_service.h"
#include "application/sending_health/sending_health_service.h"
#include "commands/args.h"
#include "modules/module_registry.h"

namespace {

// Shared by the connect, reconnect, disconnect and diagnostics commands. Each takes an
// AccountActionInput under "input" that carries only accountId. A returned outcome is the argument
// error to answer with; nullopt means `in` was filled.
std::optional<CommandOutcome> read_action(const Invoke& inv, AccountActionInput& in) {
  return read_record(inv, "input", "AccountActionInput", [&](Record& r) { in.account_id = r.str("accountId"); });
}

// Turns a single-account service result into JSON. The create and connection commands share it.
CommandOutcome account_result(const Result<MessagingAccountDto>& r) {
  return respond(r, [](const MessagingAccountDto& a) { return to_json(a); });
}

// Takes no arguments, so the Invoke is ignored.
CommandOutcome list_messaging_accounts(CommandContext& ctx, const Invoke&) {
  return respond(AccountService::list_accounts(ctx.state),
                 [](const std::vector<MessagingAccountDto>& l) { return to_json(l); });
}

CommandOutcome create_messaging_account(CommandContext& ctx, const Invoke& inv) {
  CreateMessagingAccountInput in;
  // read_record returns an outcome only when reading fails. That outcome is answered as is, before
  // the service is called.
  if (auto e = read_record(inv, "input", "CreateMessagingAccountInput", [&](Record& r) {
        in.display_name = r.str("displayName");
        in.transport_type = r.str("transportType");
      }))
    return *e;
  return account_result(AccountService::create_account(ctx.state, in));
}

CommandOutcome create_meta_cloud_account(CommandContext& ctx, const Invoke& inv) {
  CreateMetaCloudAccountInput in;
  if (auto e = read_record(inv, "input", "CreateMetaCloudAccountInput", [&](Record& r) {
        in.display_name = r.str("displayName");
        in.waba_id = r.str("wabaId");
        in.phone_number_id = r.str("phoneNumberId");
        // The token goes straight into SecretText, and the whole input is then moved into the
        // service call.
        in.access_token = SecretText(r.str("accessToken"));
      }))
    return *e;
  return account_result(AccountService::create_meta_cloud_account(ctx.state, std::move(in)));
}

CommandOutcome connect_messaging_account(CommandContext& ctx, const Invoke& inv) {
  AccountActionInput in;
  if (auto e = read_action(inv, in)) return *e;
  return account_result(AccountService::connect_account(ctx.state, in));
}

CommandOutcome reconnect_messaging_account(CommandContext& ctx, const Invoke& inv) {
  AccountActionInput in;
  if (auto e = read_action(inv, in)) return *e;
  return account_result(AccountService::reconnect_account(ctx.state, in));
}

CommandOutcome disconnect_messaging_account(CommandContext& ctx, const Invoke& inv) {
  AccountActionInput in;
  if (auto e = read_action(inv, in)) return *e;
  return account_result(AccountService::disconnect_account(ctx.state, in));
}

CommandOutcome remove_messaging_account(CommandContext& ctx, const Invoke& inv) {
  RemoveMessagingAccountInput in;
  if (auto e = read_record(inv, "input", "RemoveMessagingAccountInput", [&](Record& r) {
        in.account_id = r.str("accountId");
        in.confirmed = r.boolean("confirmed");
      }))
    return *e;
  // A successful removal answers with no payload, through respond_void.
  return respond_void(AccountService::remove_account(ctx.state, in));
}

CommandOutcome messaging_account_diagnostics(CommandContext& ctx, const Invoke& inv) {
  AccountActionInput in;
  if (auto e = read_action(inv, in)) return *e;
  return respond(AccountService::diagnostics(ctx.state, in), [](const AccountDiagnosticsDto& d) { return to_json(d); });
}

CommandOutcome list_account_sending_health(CommandContext& ctx, const Invoke&) {
  // list_messaging_accounts converts its whole vector with one to_json call. Here each health
  // entry is converted on its own and pushed into a JSON array.
  return respond(SendingHealthService::list(ctx.state), [](const std::vector<AccountSendingHealthDto>& l) {
    ojson out = ojson::array();
    for (const auto& d : l) out.push_back(to_json(d));
    return out;
  });
}

CommandOutcome save_account_context(CommandContext& ctx, const Invoke& inv) {
  SaveAccountContextInput in;
  if (auto e = read_record(inv, "input", "SaveAccountContextInput", [&](Record& r) {
        // activeAccountId may be absent because it is read with opt_str, while accountScope is
        // required.
        in.active_account_id = r.opt_str("activeAccountId");
        in.account_scope = r.str("accountScope");
      }))
    return *e;
  return respond(AccountContextService::save(ctx.state, in), [](const AccountContextDto& d) { return to_json(d); });
}

}  // namespace

// The connection commands wait on the Graph API (up to 10 s to connect and
// 20 s a request), so the desktop runs them off the window's thread.
void register_accounts(ModuleRegistry& m) {
  // Only the five commands given kRemote run in the background. Listing, creating a plain account,
  // diagnostics, sending health and the account context run with default options.
  constexpr CommandOptions kRemote{.background = true};
  m.add("list_messaging_accounts", list_messaging_accounts);
  m.add("create_messaging_account", create_messaging_account);
  // Creating a Meta Cloud account takes kRemote, unlike create_messaging_account above.
  m.add("create_meta_cloud_account", create_meta_cloud_account, kRemote);
  m.add("connect_messaging_account", connect_messaging_account, kRemote);
  m.add("reconnect_messaging_account", reconnect_messaging_account, kRemote);
  m.add("disconnect_messaging_account", disconnect_messaging_account, kRemote);
  m.add("remove_messaging_account", remove_messaging_account, kRemote);
  m.add("messaging_account_diagnostics", messaging_account_diagnostics);
  m.add("list_account_sending_health", list_account_sending_health);
  m.add("save_account_context", save_account_context);
}
