// The campaign records as JSON: readers (object and array forms, defaults,
// null rules, the readers' messages) and the ordered compact writers.
#include <gtest/gtest.h>

#include "application/campaigns/campaign_records.h"
#include "application/campaigns/command_inputs.h"

using namespace campaigns;

namespace {

// Parses a literal into the JSON value the readers take; duplicate keys and trailing text are
// tested through the *_text readers instead, which take the raw string.
ojson J(const char* text) { return ojson::parse(text); }

// Reads text into a default-constructed T and returns the reader's message, or an empty string
// when the reader succeeds. A case that wrongly passes therefore fails against its non-empty
// expected message instead of being skipped.
template <class T, class F>
std::string read_error(F read, const char* text) {
  T out;
  auto e = read(J(text), out);
  return e ? e->message : "";
}

// The smallest source the source reader accepts: sourceType alone, with every other member left to
// its default.
const char* kSource = R"({"sourceType":"all_contacts"})";

// Builds a draft object holding every member the draft reader requires, then appends extra as
// further members. For example draft_text(R"("x":1)") ends with
// "source":{"sourceType":"all_contacts"},"x":1}.
std::string draft_text(const std::string& extra) {
  std::string s = R"({"accountId":"acc","name":"N","messageBody":"B","unknownConsentPolicy":"exclude",)"
                  R"("missingValueBehavior":"block","variantMode":"single","source":)";
  s += kSource;
  // Without this check an empty extra would leave a trailing comma, and the text would no longer
  // parse.
  if (!extra.empty()) s += "," + extra;
  return s + "}";
}

}  // namespace

// Each case runs a reader on bad input and pins its exact message. In the array form a short array
// names the struct's full element count, not the number required. CampaignControlInput accepts two
// values in the next test, yet one value reports 3 elements. An over-long array reports only that
// fewer are expected.
TEST(CampaignRecords, CommandInputMessages) {
  struct Case {
    std::string got;
    std::string want;
  };
  // 9223372036854775808 is one past the largest i64, so it is refused as an invalid value rather
  // than an invalid type.
  std::vector<Case> cases = {
      {read_error<CampaignQuery>(read_campaign_query, R"({"page":1.5,"pageSize":25})"),
       "invalid type: floating point `1.5`, expected i64"},
      {read_error<CampaignQuery>(read_campaign_query, R"({"page":"1","pageSize":25})"),
       "invalid type: string \"1\", expected i64"},
      {read_error<CampaignQuery>(read_campaign_query, R"({"pageSize":25})"), "missing field `page`"},
      {read_error<CampaignQuery>(read_campaign_query, R"({"page":9223372036854775808,"pageSize":1})"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {read_error<CampaignQuery>(read_campaign_query, "[1,25]"),
       "invalid length 2, expected struct CampaignQuery with 3 elements"},
      {read_error<CampaignQuery>(read_campaign_query, "\"x\""),
       "invalid type: string \"x\", expected struct CampaignQuery"},
      {read_error<CampaignQuery>(read_campaign_query, "7"), "invalid type: integer `7`, expected struct CampaignQuery"},
      {read_error<DeleteCampaignInput>(read_delete_campaign_input, "{}"), "missing field `campaignId`"},
      {read_error<DeleteCampaignInput>(read_delete_campaign_input, R"({"campaignId":"c"})"),
       "missing field `confirmed`"},
      {read_error<DeleteCampaignInput>(read_delete_campaign_input, R"({"campaignId":"c","confirmed":null})"),
       "invalid type: null, expected a boolean"},
      {read_error<DeleteCampaignInput>(read_delete_campaign_input, R"({"campaignId":"c","confirmed":"true"})"),
       "invalid type: string \"true\", expected a boolean"},
      {read_error<CampaignIdInput>(read_campaign_id_input, "[]"),
       "invalid length 0, expected struct CampaignIdInput with 1 element"},
      {read_error<CampaignIdInput>(read_campaign_id_input, R"(["a","b"])"),
       "invalid length 2, expected fewer elements in array"},
      {read_error<CloneCampaignInput>(read_clone_campaign_input, R"(["a"])"),
       "invalid length 1, expected struct CloneCampaignInput with 2 elements"},
      {read_error<CampaignControlInput>(read_campaign_control_input, R"(["a"])"),
       "invalid length 1, expected struct CampaignControlInput with 3 elements"},
      {read_error<CampaignControlInput>(read_campaign_control_input, R"(["a","pause",true,1])"),
       "invalid length 4, expected fewer elements in array"},
      {read_error<RemoveCampaignRecipientInput>(read_remove_campaign_recipient_input, R"(["a"])"),
       "invalid length 1, expected struct RemoveCampaignRecipientInput with 2 elements"},
      // A type error is reported before a missing member.
      {read_error<DeleteCampaignInput>(read_delete_campaign_input, R"({"confirmed":1})"),
       "invalid type: integer `1`, expected a boolean"},
  };
  // The index goes into the failure message, since the cases carry no names.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

// Covers what the command readers accept without complaint. Unknown keys such as "x" are skipped,
// and a null accountId reads as an empty optional. Neither page nor pageSize is range-checked by
// the reader, so -3 and 0 come through unchanged.
TEST(CampaignRecords, CommandInputsReadWhatTheyMay) {
  CampaignQuery q;
  ASSERT_FALSE(read_campaign_query(J(R"({"page":1,"pageSize":25,"accountId":null,"x":[1]})"), q));
  EXPECT_EQ(q.page, 1);
  EXPECT_EQ(q.page_size, 25);
  EXPECT_FALSE(q.account_id);
  // The array form is positional: page, pageSize, then accountId.
  ASSERT_FALSE(read_campaign_query(J(R"([-3,0,"acc"])"), q));
  EXPECT_EQ(q.page, -3);
  EXPECT_EQ(q.page_size, 0);
  EXPECT_EQ(q.account_id, "acc");

  CampaignControlInput c;
  // campaignId is kept exactly as given, a lone space included, with no trimming; confirmed is
  // absent and reads as false.
  ASSERT_FALSE(read_campaign_control_input(J(R"({"campaignId":" ","action":"pause"})"), c));
  EXPECT_EQ(c.campaign_id, " ");
  EXPECT_FALSE(c.confirmed);
  // The positional form may leave off the trailing confirmed value, though a one-value array is
  // refused.
  ASSERT_FALSE(read_campaign_control_input(J(R"(["id","cancel"])"), c));

  CampaignIdInput id;
  ASSERT_FALSE(read_campaign_id_input(J(R"(["only"])"), id));
  EXPECT_EQ(id.campaign_id, "only");
}

TEST(CampaignRecords, DraftReaderDefaultsAndRefusals) {
  CampaignDraftInput d;
  // Only the required members are given, so the absent ones take defaults: delivery mode
  // "meta_template", the default template config and recurrence, and no id.
  ASSERT_FALSE(read_campaign_draft(J(draft_text("").c_str()), d));
  EXPECT_EQ(d.delivery_mode, "meta_template");
  EXPECT_EQ(d.meta_template_config, MetaTemplateConfig::defaults());
  EXPECT_EQ(d.recurrence, CampaignRecurrenceInput{});
  EXPECT_FALSE(d.id);

  struct Case {
    std::string extra;
    std::string want;
  };
  // A member that defaults when absent still refuses an explicit null. Numbers are typed strictly:
  // 1.0 and 50.0 are refused as i64 though whole, and -1 is refused as u32. 4294967296, one past
  // the largest u32, is an invalid value. The five-value recurrence and six-value template config
  // show those arrays hold at most four and five values.
  std::vector<Case> cases = {
      {R"("deliveryMode":null)", "invalid type: null, expected a string"},
      {R"("metaTemplateConfig":null)", "invalid type: null, expected struct MetaTemplateConfig"},
      {R"("variants":null)", "invalid type: null, expected a sequence"},
      {R"("recurrence":{"interval":1.0})", "invalid type: floating point `1.0`, expected i64"},
      {R"("recurrence":{"monthDay":-1})", "invalid value: integer `-1`, expected u32"},
      {R"("recurrence":[true,2,"day",null,1])", "invalid length 5, expected fewer elements in array"},
      {R"("variants":[{"id":"a","name":"A","body":"x","allocation":50.0}])",
       "invalid type: floating point `50.0`, expected i64"},
      {R"("variants":[["a","A","x",50]])",
       "invalid length 4, expected struct CampaignVariantInput with 5 elements"},
      {R"("metaTemplateConfig":{"buttons":[{"ttlMinutes":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"("metaTemplateConfig":{"buttons":[{"ttlMinutes":"5"}]})", "invalid type: string \"5\", expected u32"},
      {R"("metaTemplateConfig":{"header":{"latitude":3.5}})", "invalid type: floating point `3.5`, expected a string"},
      {R"("metaTemplateConfig":["named",[],{},"",[],1])", "invalid length 6, expected fewer elements in array"},
      {R"("metaTemplateConfig":{"header":7})", "invalid type: integer `7`, expected struct MetaTemplateHeaderConfig"},
  };
  // A fresh draft for each case keeps the cases independent of one another.
  for (const auto& c : cases) {
    CampaignDraftInput x;
    auto e = read_campaign_draft(J(draft_text(c.extra).c_str()), x);
    // ASSERT stops here before e-> is used on a case that unexpectedly succeeded.
    ASSERT_TRUE(e) << c.extra;
    EXPECT_EQ(e->message, c.want) << c.extra;
  }

  // A key that differs only in case is ignored, so accountId is missing.
  auto e = read_campaign_draft(
      J(R"({"AccountId":"a","name":"N","messageBody":"B","unknownConsentPolicy":"exclude","missingValueBehavior":"block","variantMode":"single","source":{"sourceType":"tag"}})"),
      d);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message, "missing field `accountId`");

  // The array form: 14 values read; 13 stop at the missing source.
  std::string arr14 = R"([null,"a","n","b","session_text",null,null,{},"warn","empty",null,"single",[],{"sourceType":"paste"}])";
  ASSERT_FALSE(read_campaign_draft(J(arr14.c_str()), d));
  EXPECT_EQ(d.delivery_mode, "session_text");
  EXPECT_EQ(d.source.source_type, "paste");
  std::string arr13 = R"([null,"a","n","b","session_text",null,null,{},"warn","empty",null,"single",[]])";
  e = read_campaign_draft(J(arr13.c_str()), d);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message, "invalid length 13, expected struct CampaignDraftInput with 15 elements");

  // Recurrence as an array with its trailing values left off.
  ASSERT_FALSE(read_campaign_draft(J(draft_text(R"("recurrence":[true,2])").c_str()), d));
  EXPECT_TRUE(d.recurrence.enabled);
  EXPECT_EQ(d.recurrence.interval, 2);
  EXPECT_EQ(d.recurrence.unit, "day");
  EXPECT_FALSE(d.recurrence.month_day);
}

// The writer emits members in a fixed order. From "{}" every member holds its default: format
// "numbered", and a "none" header whose parameter is written as null. Every other string and array
// is empty.
TEST(CampaignRecords, TemplateConfigWriterShape) {
  MetaTemplateConfig c;
  ASSERT_FALSE(read_meta_template_config_text("{}", c));
  EXPECT_EQ(to_json(c).dump(),
            R"({"parameterFormat":"numbered","bodyParameters":[],"header":{"type":"none","text":"","parameter":null,)"
            R"("latitude":"","longitude":"","locationName":"","locationAddress":""},"footer":"","buttons":[]})");

  // A button writes ttlMinutes or urlType only when that member is set. The voice_call button has
  // ttlMinutes 0, which still counts as set, and a null urlType, which is left out; the url button
  // is the reverse. The flowId key appears in neither output.
  ASSERT_FALSE(read_meta_template_config(
      J(R"({"buttons":[{"type":"voice_call","urlType":null,"ttlMinutes":0,"flowId":"9"},{"type":"url","urlType":"static"}],"header":{"type":"text","parameter":null}})"),
      c));
  EXPECT_EQ(to_json(c.buttons[0]).dump(), R"({"type":"voice_call","text":"","value":"","ttlMinutes":0,"flowActionData":""})");
  EXPECT_EQ(to_json(c.buttons[1]).dump(), R"({"type":"url","text":"","value":"","urlType":"static","flowActionData":""})");
  // A null header parameter reads as an empty optional, the same as leaving it out.
  EXPECT_FALSE(c.header.parameter);

  // A single positional value sets the parameter format; everything else keeps its default.
  ASSERT_FALSE(read_meta_template_config(J(R"(["named"])"), c));
  EXPECT_EQ(c.parameter_format, "named");
  EXPECT_TRUE(c.body_parameters.empty());

  // Stored text: a key given twice, or anything after the value, is refused.
  EXPECT_TRUE(read_meta_template_config_text(R"({"footer":"a","footer":"b"})", c));
  EXPECT_TRUE(read_meta_template_config_text(R"({} x)", c));
  // The text reader returns an error on refusal, so false means accepted: whitespace around the
  // value is allowed.
  EXPECT_FALSE(read_meta_template_config_text(" {} \n", c));
}

// The writer emits every member, nulls included, with the nested filters in full. segmentId, which
// the reader skips, is not written back.
TEST(CampaignRecords, SourceReaderAndWriter) {
  CampaignSourceInput s;
  ASSERT_FALSE(read_campaign_source(J(R"({"sourceType":"tag","segmentId":"x"})"), s));
  EXPECT_EQ(to_json(s).dump(),
            R"({"sourceType":"tag","entityId":null,"contactIds":[],"pastedRecipients":[],"filters":{"consentState":null,)"
            R"("consentStates":[],"leadSourceIds":[],"tagIds":[],"preferredLanguage":null,"countryCallingCode":null,)"
            R"("customerType":null}})");

  struct Case {
    const char* text;
    const char* want;
  };
  // filters and contactIds default when absent but refuse an explicit null. A pasted recipient
  // needs a string display name and string variable values. The source takes at most five
  // positional values, and its filters at most seven.
  std::vector<Case> cases = {
      {"{}", "missing field `sourceType`"},
      {R"({"sourceType":"tag","filters":null})", "invalid type: null, expected struct CampaignFilters"},
      {R"({"sourceType":"tag","contactIds":null})", "invalid type: null, expected a sequence"},
      {R"({"sourceType":"paste","pastedRecipients":[{"displayName":null}]})", "invalid type: null, expected a string"},
      {R"({"sourceType":"paste","pastedRecipients":[{"variables":{"a":1}}]})",
       "invalid type: integer `1`, expected a string"},
      {R"(["paste"])", "invalid length 1, expected struct CampaignSourceInput with 5 elements"},
      {R"(["paste",null,[],[],{},1])", "invalid length 6, expected fewer elements in array"},
      {R"({"sourceType":"tag","filters":[null,[],[],[],null,null,null,1]})",
       "invalid length 8, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto e = read_campaign_source(J(c.text), s);
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ(e->message, c.want) << c.text;
  }

  // Two positional values are accepted, even though a one-value array reports five elements.
  ASSERT_FALSE(read_campaign_source(J(R"(["paste",null])"), s));
  EXPECT_EQ(s.source_type, "paste");

  // What the writer gives, the text reader reads back equal.
  CampaignSourceInput full;
  full.source_type = "paste";
  full.entity_id = "e ";
  full.pasted_recipients.push_back({"+60 12", "Ana", {{"first_name", "Ana"}, {"x", "\"\n\x01"}}});
  full.filters.consent_states = {"opted_in"};
  full.filters.customer_type = "vip";
  CampaignSourceInput back;
  ASSERT_FALSE(read_campaign_source_text(to_json(full).dump(), back));
  EXPECT_EQ(back, full);
}

// The finalize reader takes the draft's members from the same object as its own safetyAcknowledged
// and scheduledAt. The deliveryMode among the extra keys therefore lands in f.draft.
TEST(CampaignRecords, FinalizeInputReadsTheDraftBesideItsOwnKeys) {
  FinalizeCampaignInput f;
  std::string with = draft_text(R"("scheduledAt":null,"safetyAcknowledged":true,"deliveryMode":"session_text")");
  ASSERT_FALSE(read_finalize_campaign_input(J(with.c_str()), f));
  EXPECT_TRUE(f.safety_acknowledged);
  // A null scheduledAt reads as an empty optional.
  EXPECT_FALSE(f.scheduled_at);
  EXPECT_EQ(f.draft.delivery_mode, "session_text");
  EXPECT_EQ(f.draft.source.source_type, "all_contacts");

  struct Case {
    std::string text;
    std::string want;
  };
  // safetyAcknowledged is required and scheduledAt must be a whole number. The draft's required
  // members stay required. Unlike the other readers, this one refuses the array form outright.
  std::vector<Case> cases = {
      {draft_text(""), "missing field `safetyAcknowledged`"},
      {draft_text(R"("safetyAcknowledged":true,"scheduledAt":1.5)"), "invalid type: floating point `1.5`, expected i64"},
      {R"({"safetyAcknowledged":true})", "missing field `accountId`"},
      {"[true]", "invalid type: sequence, expected struct FinalizeCampaignInput"},
  };
  for (const auto& c : cases) {
    auto e = read_finalize_campaign_input(J(c.text.c_str()), f);
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ(e->message, c.want) << c.text;
  }
}
