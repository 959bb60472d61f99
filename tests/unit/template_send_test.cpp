// The per-recipient parts of a WhatsApp template send, and the storage of a
// campaign's variant plan.
#include <gtest/gtest.h>

#include "application/audiences/template_send.h"
#include "application/audiences/variant_plan.h"
#include "audience_fixture.h"

using campaigns::MetaTemplateButtonConfig;
using campaigns::MetaTemplateConfig;
using campaigns::prepare_template_send;

namespace {

// Builds a config in "numbered" format with the body mappings kept exactly in the given order,
// duplicates and odd keys included, so the tests can see how prepare_template_send reorders them.
MetaTemplateConfig numbered(std::vector<std::pair<std::string, std::string>> mappings) {
  MetaTemplateConfig c;
  c.parameter_format = "numbered";
  for (auto& [k, v] : mappings) c.body_parameters.push_back({k, v});
  return c;
}

// Collects the prepared body values in their final order, so a single vector comparison checks
// both the ordering and the substitution.
std::vector<std::string> texts(const campaigns::PreparedTemplateSend& p) {
  std::vector<std::string> out;
  for (const auto& x : p.body_parameters) out.push_back(x.value);
  return out;
}

// Gives an empty string on success and the error detail otherwise, so one EXPECT_EQ covers both
// accepted and refused inputs.
std::string failure(const Result<campaigns::PreparedTemplateSend>& r) { return r.ok() ? "" : r.error().detail; }

}  // namespace

TEST(TemplateSend, VariablesMustBeAnObjectOfTexts) {
  // Covers a JSON array, a non-string value, text that is not JSON, and a null value. All four
  // give the same Internal error, so the variables must parse as a JSON object whose values are
  // all strings.
  for (const char* vars : {"[]", "{\"a\":1}", "nope", "{\"a\":null}"}) {
    auto r = prepare_template_send(numbered({{"1", "{{a}}"}}), "Hi {{1}}", vars);
    ASSERT_FALSE(r.ok()) << vars;
    EXPECT_EQ(r.error().kind, ErrorKind::Internal);
    EXPECT_EQ(r.error().detail, "campaign template variables are invalid");
  }
}

TEST(TemplateSend, BodyParametersFollowTheFormat) {
  const std::string vars = R"({"first_name":"Pat","city":"Ipoh"})";
  auto sorted = prepare_template_send(
      numbered({{"2", "two"}, {"1", "one-a"}, {"x", "last"}, {"+3", "three"}, {"1", "one-b"}, {" 4", "spaced"}}), "",
      vars);
  ASSERT_TRUE(sorted.ok());
  EXPECT_EQ(texts(*sorted), (std::vector<std::string>{"one-a", "one-b", "two", "three", "last", "spaced"}));
  // Numbered parameters carry no parameter_name. Only the named format fills it.
  EXPECT_FALSE(sorted->body_parameters[0].parameter_name.has_value());

  MetaTemplateConfig named;
  named.parameter_format = "named";
  named.body_parameters = {{"name ", "{{first_name}}"}, {"city", "in {{city}}"}};
  auto n = prepare_template_send(named, "", vars);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(texts(*n), (std::vector<std::string>{"Pat", "in Ipoh"}));
  EXPECT_EQ(n->body_parameters[0].parameter_name, "name ");

  EXPECT_EQ(failure(prepare_template_send(numbered({{"1", "{{last_name}}"}}), "", vars)),
            "a required Meta template parameter is missing");
  EXPECT_EQ(failure(prepare_template_send(numbered({{"1", "  "}}), "", vars)),
            "a required Meta template parameter is missing");
  // A mapping with no placeholder is sent as literal text, even when the variables object is
  // empty.
  auto literal = prepare_template_send(numbered({{"1", "Literal"}}), "", "{}");
  ASSERT_TRUE(literal.ok());
  EXPECT_EQ(texts(*literal), (std::vector<std::string>{"Literal"}));

  // Without mappings the body's own placeholders are used, unchecked.
  auto own = prepare_template_send(MetaTemplateConfig{}, "Hi {{First_Name}} and {{first_name}}", vars);
  ASSERT_TRUE(own.ok());
  // With no mappings, field lookup ignores case: {{First_Name}} and {{first_name}} both resolve to
  // "Pat".
  EXPECT_EQ(texts(*own), (std::vector<std::string>{"Pat", "Pat"}));
  auto none = prepare_template_send(MetaTemplateConfig{}, "Hi {{first_name}}", "{}");
  ASSERT_TRUE(none.ok());
  // In this unchecked path a missing field gives an empty value rather than an error.
  EXPECT_EQ(texts(*none), (std::vector<std::string>{""}));
  // A numbered placeholder in the body is refused when there are no mappings, because only
  // {{field_name}} names can be looked up.
  EXPECT_EQ(failure(prepare_template_send(MetaTemplateConfig{}, "Hi {{1}}", vars)),
            "campaign variables must use {{field_name}} syntax");
}

TEST(TemplateSend, HeaderParts) {
  // "blank" is a single space. The location and text header cases below treat it differently.
  const std::string vars = R"({"lat":"3.1","blank":" ","name":"Shop"})";
  MetaTemplateConfig loc;
  loc.header.type = "location";
  loc.header.latitude = "{{lat}}";
  loc.header.longitude = "{{blank}}";
  loc.header.location_name = "{{name}}";
  // A location value without a placeholder passes through as written.
  loc.header.location_address = "Main street";
  auto l = prepare_template_send(loc, "", vars);
  ASSERT_TRUE(l.ok());
  ASSERT_TRUE(l->header.has_value());
  const auto& place = std::get<LocationTemplateHeader>(*l->header);
  EXPECT_EQ(place.latitude, "3.1");
  EXPECT_EQ(place.longitude, " ");
  EXPECT_EQ(place.name, "Shop");
  EXPECT_EQ(place.address, "Main street");
  // One unresolved placeholder in any location field fails the whole send.
  loc.header.location_address = "{{street}}";
  EXPECT_EQ(failure(prepare_template_send(loc, "", vars)), "the Meta template location has missing values");

  MetaTemplateConfig text;
  text.parameter_format = "named";
  text.header.type = "text";
  // A text header with a parameter mapping yields a TextTemplateHeader that holds the resolved
  // value and the mapping's name.
  text.header.parameter = campaigns::MetaTemplateParameterMapping{"shop", "{{name}}"};
  auto t = prepare_template_send(text, "", vars);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(std::get<TextTemplateHeader>(*t->header).value, "Shop");
  EXPECT_EQ(std::get<TextTemplateHeader>(*t->header).parameter_name, "shop");
  // Unlike a location value, a text header parameter that resolves to whitespace only is refused.
  text.header.parameter->value = "{{blank}}";
  EXPECT_EQ(failure(prepare_template_send(text, "", vars)), "the Meta template header parameter is missing");

  // Each of these header types produces no prepared header part.
  for (const char* type : {"none", "image", "video", "document"}) {
    MetaTemplateConfig media;
    media.header.type = type;
    auto m = prepare_template_send(media, "", vars);
    ASSERT_TRUE(m.ok());
    EXPECT_FALSE(m->header.has_value()) << type;
  }
  // A text header with fixed text and no parameter needs nothing per recipient, so no header part
  // is produced.
  MetaTemplateConfig plain_text;
  plain_text.header.type = "text";
  plain_text.header.text = "Welcome";
  EXPECT_FALSE(prepare_template_send(plain_text, "", vars)->header.has_value());
}

// Five buttons are configured and four are prepared. The phone_number button at position 0 is
// dropped, but it still counts, so the url button keeps index 1 and quick_reply keeps index 2.
TEST(TemplateSend, ButtonsCountEveryConfiguredButton) {
  const std::string vars = R"({"code":"SAVE20","slug":"spring","long":"ABCDEFGHIJKLMNOPQRSTU","id":"42"})";
  auto button = [](std::string type, std::string value) {
    MetaTemplateButtonConfig b;
    b.type = std::move(type);
    b.text = "Tap";
    b.value = std::move(value);
    return b;
  };
  MetaTemplateConfig c;
  c.buttons.push_back(button("phone_number", "+60123456789"));
  auto url = button("url", "{{slug}}");
  // A dynamic url button has its value resolved from the variables ({{slug}} becomes "spring").
  url.url_type = "dynamic";
  c.buttons.push_back(url);
  c.buttons.push_back(button("quick_reply", "yes"));
  auto call = button("voice_call", "");
  call.ttl_minutes = 60;
  c.buttons.push_back(call);
  auto flow = button("flow", "start");
  // The surrounding spaces are tolerated. The text is parsed as a JSON object, and placeholders
  // inside its string values are resolved, so "{{id}}" becomes "42".
  flow.flow_action_data = R"( {"user":"{{id}}"} )";
  c.buttons.push_back(flow);
  auto p = prepare_template_send(c, "", vars);
  ASSERT_TRUE(p.ok()) << failure(p);
  ASSERT_EQ(p->buttons.size(), 4u);
  EXPECT_EQ(p->buttons[0].index, 1u);
  EXPECT_EQ(p->buttons[0].value, "spring");
  EXPECT_EQ(p->buttons[1].index, 2u);
  EXPECT_EQ(p->buttons[2].sub_type, "voice_call");
  EXPECT_EQ(p->buttons[2].value, "");
  EXPECT_EQ(p->buttons[2].ttl_minutes, 60u);
  EXPECT_EQ(p->buttons[3].flow_action_data, nlohmann::json({{"user", "42"}}));
  // Buttons that are not flow buttons carry no flow_action_data.
  EXPECT_FALSE(p->buttons[0].flow_action_data.has_value());

  struct Case {
    MetaTemplateButtonConfig b;
    const char* error;  // nullptr: accepted
  };
  auto with_data = [&](std::string data) {
    auto f = button("flow", "go");
    f.flow_action_data = std::move(data);
    return f;
  };
  const Case cases[] = {
      {button("copy_code", "ABCDEFGHIJKLMNOPQRST"), nullptr},
      {button("copy_code", "{{long}}"), "a Meta copy offer code exceeds 20 characters"},
      {button("copy_code", "{{missing}}"), "a Meta template button value is missing"},
      {button("quick_reply", ""), "a Meta template button value is missing"},
      {with_data(""), nullptr},
      {with_data("[1]"), "Meta Flow action data must be a JSON object"},
      {with_data("{\"a\":\"{{missing}}\"}"), "Meta Flow action data has a missing value"},
  };
  for (const auto& k : cases) {
    MetaTemplateConfig one;
    one.buttons.push_back(k.b);
    auto r = prepare_template_send(one, "", vars);
    // Streams the button type, value and flow data so a failing row can be identified.
    EXPECT_EQ(failure(r), k.error ? k.error : "") << k.b.type << " " << k.b.value << " " << k.b.flow_action_data;
    if (k.b.type == "flow" && r.ok()) {
      EXPECT_EQ(r->buttons[0].flow_action_data, nlohmann::json::object());
    }
  }
}

// Checks that re-saving a plan updates the surviving rows: created_at keeps its first value while
// updated_at, sort_order, body and allocation change.
TEST(VariantPlanStorage, ResavingUpdatesRowsInPlace) {
  TestApp t;
  add_account(t);
  using campaigns::CampaignVariantInput;
  auto plan = [](std::vector<CampaignVariantInput> v) {
    // Each plan here must pass validation. The test fails at once otherwise, and the valid plan is
    // moved out.
    auto p = VariantPlan::prepare("weighted", v);
    EXPECT_TRUE(p.ok()) << p.error().detail;
    return std::move(p).value();
  };
  auto persist = [&](const VariantPlan& p, int64_t now) {
    return t.state->db.with([&](Connection& c) {
      Transaction tx(c);
      VariantPlan::persist(p, c, "camp", now);
      tx.commit();
    });
  };
  // The parent campaign row is inserted directly with SQL before any plan is saved.
  t.db([](Connection& c) {
    return c.execute("INSERT INTO campaigns(id, workspace_id, account_id, name, status, variant_mode, created_at,"
                     " updated_at) VALUES ('camp', 'local', 'acc', 'C', 'scheduled', 'weighted', 1, 1)");
  });
  // Ids and names are stored trimmed (" a " becomes 'a', " Alpha " becomes 'Alpha'), but the body
  // keeps its trailing space. sort_order is the list position, and an empty segment is stored as
  // NULL.
  ASSERT_TRUE(persist(plan({{" a ", " Alpha ", "A body ", 50, {}}, {"b", "Beta", "B", 30, {}}, {"c", "Gamma", "C", 20, {}}}),
                      100)
                  .ok());
  EXPECT_EQ(t.count("SELECT count(*) FROM campaign_variants WHERE campaign_id = 'camp' AND id = 'a' AND name = 'Alpha'"
                    " AND body = 'A body ' AND sort_order = 0 AND created_at = 100 AND updated_at = 100"
                    " AND segment_id IS NULL"),
            1);
  // A snapshot recipient points at variant "a" (the snapshot is immutable).
  t.db([](Connection& c) {
    return c.execute("INSERT INTO campaign_recipients(id, campaign_id, destination_normalized, consent_snapshot, status,"
                     " variant_id) VALUES ('r1', 'camp', '+60123456789', 'opted_in', 'pending', 'a')");
  });
  // Re-saved with the variants reordered and "c" removed.
  auto again = persist(plan({{"b", "Beta", "B2", 40, {}}, {"a", "Alpha", "A2", 60, {}}}), 200);
  ASSERT_TRUE(again.ok()) << again.error().detail;
  // Variant 'c' was left out of the new plan, so its row is removed and two rows remain.
  EXPECT_EQ(t.count("SELECT count(*) FROM campaign_variants WHERE campaign_id = 'camp'"), 2);
  // Variant 'a' moves to position 1 and takes its new body and allocation. It keeps created_at 100
  // and gets updated_at 200.
  EXPECT_EQ(t.count("SELECT count(*) FROM campaign_variants WHERE id = 'a' AND sort_order = 1 AND body = 'A2'"
                    " AND allocation = 60 AND created_at = 100 AND updated_at = 200"),
            1);
  EXPECT_EQ(t.count("SELECT count(*) FROM campaign_variants WHERE id = 'b' AND sort_order = 0"), 1);
  EXPECT_EQ(t.count("SELECT count(*) FROM campaign_recipients WHERE variant_id = 'a'"), 1);

  // An id that another campaign uses fails on the primary key.
  t.db([](Connection& c) {
    // Another campaign now owns variant id 'taken'.
    c.execute("INSERT INTO campaigns(id, workspace_id, account_id, name, status, created_at, updated_at)"
              " VALUES ('other', 'local', 'acc', 'O', 'draft', 1, 1)");
    return c.execute("INSERT INTO campaign_variants(id, campaign_id, name, body, allocation, created_at, sort_order)"
                     " VALUES ('taken', 'other', 'T', 't', 50, 1, 0)");
  });
  // Saving a plan that reuses that id fails with DATABASE_ERROR rather than moving the row to this
  // campaign.
  auto clash = persist(plan({{"taken", "T", "t", 50, {}}, {"a", "Alpha", "A", 50, {}}}), 300);
  ASSERT_FALSE(clash.ok());
  EXPECT_STREQ(clash.error().code(), "DATABASE_ERROR");

  // A single-message plan removes the rows that no recipient needs.
  t.db([](Connection& c) { return c.execute("DELETE FROM campaign_recipients"); });
  // A default plan has no variants. Once no recipient refers to a variant, saving it deletes all
  // of the campaign's rows.
  ASSERT_TRUE(persist(VariantPlan{}, 400).ok());
  EXPECT_EQ(t.count("SELECT count(*) FROM campaign_variants WHERE campaign_id = 'camp'"), 0);
}

TEST(VariantPlanStorage, PrepareRefusesBadPlansWithTheirMessages) {
  using campaigns::CampaignVariantInput;
  auto v = [](std::string id, std::string name, std::string body, int64_t alloc,
              std::optional<std::string> seg = std::nullopt) {
    return CampaignVariantInput{std::move(id), std::move(name), std::move(body), alloc, std::move(seg)};
  };
  // A 40-character name and a 4096-character body sit exactly at the accepted limits.
  const std::string n40(40, 'n'), b4096(4096, 'b');
  struct Case {
    std::string mode;
    std::vector<CampaignVariantInput> variants;
    const char* error;
  };
  // Mode names are case-sensitive ("Weighted" is refused), and "segment" is refused too. Ids are
  // trimmed before the uniqueness check but compared case-sensitively, while names are compared
  // ignoring case. A body of 4096 characters plus a space is over the limit, so the trailing space
  // counts. An empty segment string is refused under weighted mode, and three allocations of 30
  // total 90, not 100.
  const Case cases[] = {
      {"single", {}, nullptr},
      {"single", {v("a", "A", "x", 100)}, "single-message campaigns cannot contain variants"},
      {"Weighted", {}, "invalid campaign variant mode"},
      {"segment", {}, "invalid campaign variant mode"},
      {"weighted", {v("a", "A", "x", 100)}, "variant campaigns require two or three variants"},
      {"weighted", {v("a", "A", "x", 25), v("b", "B", "x", 25), v("c", "C", "x", 25), v("d", "D", "x", 25)},
       "variant campaigns require two or three variants"},
      {"weighted", {v(" a ", "A", "x", 50), v("a", "B", "x", 50)},
       "variant ids must be unique and contain at most 128 characters"},
      {"weighted", {v("A", "A", "x", 50), v("a", "B", "x", 50)}, nullptr},
      {"weighted", {v(std::string(129, 'i'), "A", "x", 50), v("a", "B", "x", 50)},
       "variant ids must be unique and contain at most 128 characters"},
      {"weighted", {v("a", "Offer", "x", 50), v("b", "offer", "x", 50)},
       "variant names must be unique and contain 1 to 40 characters"},
      {"weighted", {v("a", n40, "x", 50), v("b", "B", "x", 50)}, nullptr},
      {"weighted", {v("a", n40 + "n", "x", 50), v("b", "B", "x", 50)},
       "variant names must be unique and contain 1 to 40 characters"},
      {"weighted", {v("a", "  ", "x", 50), v("b", "B", "x", 50)},
       "variant names must be unique and contain 1 to 40 characters"},
      {"weighted", {v("a", "A", b4096, 50), v("b", "B", "x", 50)}, nullptr},
      {"weighted", {v("a", "A", b4096 + " ", 50), v("b", "B", "x", 50)},
       "variant messages must contain 1 to 4,096 characters"},
      {"weighted", {v("a", "A", " \n", 50), v("b", "B", "x", 50)}, "variant messages must contain 1 to 4,096 characters"},
      {"weighted", {v("a", "A", "x", 1), v("b", "B", "x", 99)}, nullptr},
      {"weighted", {v("a", "A", "x", 0), v("b", "B", "x", 100)},
       "weighted variants require allocations from 1 to 99 and no segment"},
      {"weighted", {v("a", "A", "x", -5), v("b", "B", "x", 100)},
       "weighted variants require allocations from 1 to 99 and no segment"},
      {"weighted", {v("a", "A", "x", 50, ""), v("b", "B", "x", 50)},
       "weighted variants require allocations from 1 to 99 and no segment"},
      {"weighted", {v("a", "A", "x", 30), v("b", "B", "x", 30), v("c", "C", "x", 30)},
       "weighted variant allocations must total 100 percent"},
  };
  for (const auto& c : cases) {
    auto r = VariantPlan::prepare(c.mode, c.variants);
    // Compares the error detail, or an empty string for accepted plans, and prints the mode and
    // variant count when a row fails.
    EXPECT_EQ(r.ok() ? "" : r.error().detail, c.error ? c.error : "") << c.mode << " " << c.variants.size();
  }
}
