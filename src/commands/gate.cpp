#include "commands/registry.h"

// Every call passes here before the dispatcher. The app-lock check is added by
// the security session; until then every call goes straight through.
CommandOutcome invoke_command(CommandContext& ctx, const Invoke& inv) { return dispatch(ctx, inv); }
