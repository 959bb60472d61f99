/*
 * Tests the command table and how a name and its JSON arguments are turned into a call through
 * TestApp::call and invoke_command. The table must hold 134 distinct names, each 8 to 39 bytes
 * long. Only an exact name dispatches; anything else gets the plain error "Command <name> not
 * found". Argument failures for save_preferences come back as plain-text errors in a fixed wording
 * that names the key and the command but never the value received. Unknown members are dropped,
 * and a bytes payload gets its own refusal text.
 */
#include <gtest/gtest.h>

#include "commands/command_names.h"
#include "test_app.h"

TEST(CommandSurface, TableHoldsTheFixedNamesOnce) {
  const auto& names = command_names();
  // A fixed count, so adding or removing any command makes this fail until the number is updated.
  EXPECT_EQ(names.size(), 134u);
  std::set<std::string_view> unique(names.begin(), names.end());
  EXPECT_EQ(unique.size(), names.size());
  // Every name must fit the 8 to 39 byte range; the longest unknown name below exceeds it.
  for (auto n : names) {
    EXPECT_GE(n.size(), 8u) << n;
    EXPECT_LE(n.size(), 39u) << n;
  }
}

TEST(CommandSurface, OnlyExactNamesAreHandled) {
  TestApp app;
  // Each entry misses by one thing: letter case, a trailing space, a missing underscore, empty,
  // too short, or far too long.
  const char* unknown[] = {"Database_health", "database_health ", "databasehealth", "", "x",
                           "a_name_that_is_much_longer_than_forty_bytes_in_all"};
  for (const char* name : unknown) {
    CommandOutcome o = app.call(name, "{}");
    EXPECT_EQ(o.kind, CommandOutcome::Kind::PlainError) << name;
    // The refusal quotes the name exactly as sent, so the empty name gives "Command  not found"
    // with two spaces.
    EXPECT_EQ(o.text, std::string("Command ") + name + " not found");
  }
  EXPECT_TRUE(app.call("database_health", "{}").is_ok());
}

TEST(CommandSurface, ArgumentErrorsNameKeyAndCommandInThePlainText) {
  TestApp app;
  struct Case {
    const char* args;
    const char* text;
  };
  // The cases cover a missing key, null, the wrong top-level type, the wrong type for a nested
  // field, and a field given twice; each one reports the key `preferences` and the command.
  const Case cases[] = {
      {"{}", "invalid args `preferences` for command `save_preferences`: command save_preferences missing required "
             "key preferences"},
      {R"({"preferences":null})",
       "invalid args `preferences` for command `save_preferences`: invalid type: null, expected struct Preferences"},
      {R"({"preferences":"en"})",
       "invalid args `preferences` for command `save_preferences`: invalid type: string, expected struct Preferences"},
      {R"({"preferences":{"locale":5}})",
       "invalid args `preferences` for command `save_preferences`: invalid type for field `locale`: integer, "
       "expected a string"},
      {R"({"preferences":{"locale":"en","locale":"zh-CN"}})",
       "invalid args `preferences` for command `save_preferences`: duplicate field `locale`"},
  };
  for (const Case& c : cases) {
    CommandOutcome o = app.call("save_preferences", c.args);
    EXPECT_EQ(o.kind, CommandOutcome::Kind::PlainError) << c.args;
    EXPECT_EQ(o.text, c.text);
  }
}

TEST(CommandSurface, ArgumentErrorNeverQuotesTheValueReceived) {
  TestApp app;
  // A distinctive number is sent so that searching the error text for it shows the value is not
  // echoed back.
  CommandOutcome o = app.call("save_preferences", R"({"preferences":{"currency":987654}})");
  EXPECT_EQ(o.kind, CommandOutcome::Kind::PlainError);
  EXPECT_EQ(o.text.find("987654"), std::string::npos) << o.text;
}

TEST(CommandSurface, UnknownMembersAreIgnored) {
  TestApp app;
  // "sparkles" is an unknown nested member and "extra" an unknown top-level one; neither causes an
  // error, and the saved result leaves out "sparkles".
  ojson r = app.ok("save_preferences", {{"preferences", {{"theme", "dark"}, {"sparkles", true}}}, {"extra", 1}});
  EXPECT_EQ(r["theme"], "dark");
  EXPECT_FALSE(r.contains("sparkles"));
}

TEST(CommandSurface, BytesPayloadIsRefusedWithItsOwnText) {
  TestApp app;
  Invoke inv;
  inv.command = "save_preferences";
  inv.bytes_payload = true;
  // invoke_command is called directly with no arguments at all, only the bytes_payload flag set.
  CommandContext ctx{*app.state, {}, nullptr};
  CommandOutcome o = invoke_command(ctx, inv);
  EXPECT_EQ(o.text,
            "invalid args `preferences` for command `save_preferences`: command save_preferences expected a value "
            "for key preferences but the IPC call used a bytes payload");
}
