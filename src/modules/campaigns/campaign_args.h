#pragma once
#include <optional>
#include <string_view>

#include "application/campaigns/struct_reader.h"
#include "commands/args.h"

// Reads one campaign argument record under `key` with a reader of
// application/campaigns (read_campaign_draft, read_campaign_query, ...).
// A failure answers the call with "invalid args `{key}` for command
// `{command}`: {message}" (a refused value, such as a text holding NUL, as a
// validation error instead). For the campaign commands of every module.
std::optional<CommandOutcome> read_campaign_arg(
    const Invoke& inv, std::string_view key,
    const std::function<std::optional<campaigns::ReadError>(const ojson&)>& read);

template <class T>
std::optional<CommandOutcome> read_campaign_arg(const Invoke& inv, std::string_view key, T& out,
                                                std::optional<campaigns::ReadError> (*read)(const ojson&, T&)) {
  return read_campaign_arg(inv, key, [&](const ojson& v) { return read(v, out); });
}
