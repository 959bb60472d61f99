// Campaign, run and variant reports over a prepared recipient snapshot.
#include <gtest/gtest.h>

#include <tuple>

#include "audience_fixture.h"

namespace {

// Builds a fresh app and database for each test that constructs it. The data holds two accounts
// and seven campaigns, one of them ("gone") archived. "ab" and "sched" get weighted variants. All
// 138 recipients and their attempts belong to "ab", along with thirty run reports.
struct Snapshot {
  TestApp t;
  Snapshot() {
    add_account(t);
    add_account(t, "acc2");
    t.db([](Connection& c) {
      Transaction tx(c);
      // Every campaign starts at 7 and differs in status, update time, account and variant mode;
      // the update times set the list order checked later.
      auto campaign = [&](const std::string& id, const std::string& status, int64_t updated, const char* account,
                          const char* mode) {
        c.execute(
            "INSERT INTO campaigns(id, workspace_id, account_id, name, status, message_body, variant_mode, created_at,"
            " updated_at, started_at) VALUES (?1, 'local', ?2, ?3, ?4, 'Hi', ?5, 1, ?6, 7)",
            id, account, "Campaign " + id, status, mode, updated);
      };
      campaign("ab", "completed", 50, "acc", "weighted");
      campaign("draft", "draft", 90, "acc", "single");
      campaign("sched", "scheduled", 80, "acc", "weighted");
      campaign("run", "running", 70, "acc2", "single");
      campaign("occ", "failed", 60, "acc", "single");
      campaign("old", "cancelled", 60, "acc", "single");
      campaign("gone", "completed", 95, "acc", "single");
      // Though completed and the most recently updated, the archived campaign is expected to stay
      // out of every report.
      c.execute("UPDATE campaigns SET archived_at = 1 WHERE id = 'gone'");

      // The variants are inserted out of sort order: va has sort_order 0 but is inserted second.
      // The reports' va, vb, vc order therefore follows sort_order.
      c.execute("INSERT INTO campaign_variants(id, campaign_id, name, body, allocation, created_at, sort_order) VALUES"
                " ('vb', 'ab', 'B', 'b', 40, 1, 1), ('va', 'ab', 'A', 'a', 60, 1, 0), ('vc', 'ab', 'C', 'c', 0, 1, 2),"
                " ('sa', 'sched', 'A', 'a', 50, 1, 0), ('sb', 'sched', 'B', 'b', 50, 1, 1)");
      // Recipients of "ab": 40 of variant A, 20 of B, 5 without a variant.
      Statement r = c.prepare(
          "INSERT INTO campaign_recipients(id, campaign_id, destination_normalized, consent_snapshot, status,"
          " attempt_count, last_error_code, display_name, variant_id, replied_at, opted_out_at, sent_at)"
          " VALUES (?1, 'ab', ?2, 'opted_in', ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
      // Recipient i takes statuses[i % 6]. Over i in 0..64, residues 0 to 4 occur 11 times each
      // and residue 5, "sending", occurs 10 times.
      const char* statuses[] = {"acknowledged", "failed", "pending", "ambiguous", "excluded", "sending"};
      for (int i = 0; i < 65; ++i) {
        std::string id = "r" + std::to_string(100 + i);
        std::string status = statuses[i % 6];
        // i below 40 goes to va and 40 to 59 go to vb. 60 to 64 get no variant, which keeps them
        // out of the variant report.
        std::optional<std::string> variant = i < 40 ? std::optional<std::string>("va")
                                              : i < 60 ? std::optional<std::string>("vb")
                                                       : std::nullopt;
        // 27 distinct codes: "E00" once, "E01" twice ... the rest once each.
        std::optional<std::string> code;
        // Only failed and pending recipients carry an error code, running from E10 to E36 by i %
        // 27.
        if (status == "failed" || status == "pending") code = "E" + std::to_string(10 + i % 27);
        // attempt_count cycles through 0, 1 and 2, and display names cycle over seven. replied_at
        // is set for every tenth recipient and opted_out_at for every twentieth. sent_at is set
        // only for acknowledged ones.
        r.bind_all(id, "+6019" + std::to_string(1000000 + i), status, int64_t(i % 3), code,
                   "Name " + std::to_string(i % 7), variant, i % 10 == 0 ? std::optional<int64_t>(9) : std::nullopt,
                   i % 20 == 0 ? std::optional<int64_t>(9) : std::nullopt,
                   status == "acknowledged" ? std::optional<int64_t>(5) : std::nullopt)
            .run();
        // reset lets the one prepared statement be bound again for the next row.
        r.reset();
      }
      // Extra failed recipients so that codes have distinct frequencies.
      for (int k = 0; k < 30; ++k) {
        std::string code = "Z" + std::to_string(k);
        for (int j = 0; j <= k % 4; ++j) {
          std::string id = "z" + std::to_string(k) + "-" + std::to_string(j);
          r.bind_all(id, "+6018" + std::to_string(1000000 + k * 10 + j), "failed", int64_t(1), code, "Zed", nullptr,
                     nullptr, nullptr, nullptr)
              .run();
          r.reset();
        }
      }
      // Each recipient with attempt_count at least 1 gets a failed first attempt. Those with at
      // least 2 also get a second, acknowledged one, and every Z recipient gets one.
      c.execute("INSERT INTO campaign_attempts(id, recipient_id, idempotency_key, attempt_number, outcome, attempted_at)"
                " SELECT 'a1-' || id, id, 'k1-' || id, 1, 'failed', 1 FROM campaign_recipients WHERE attempt_count >= 1");
      c.execute("INSERT INTO campaign_attempts(id, recipient_id, idempotency_key, attempt_number, outcome, attempted_at)"
                " SELECT 'a2-' || id, id, 'k2-' || id, 2, 'acknowledged', 2 FROM campaign_recipients WHERE attempt_count >= 2");
      // Generates runs 1 to 30 for "ab". Run i completes at 1000 + i with i acknowledged, which
      // the run list checks.
      c.execute(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30)"
          " INSERT INTO campaign_run_reports(id, campaign_id, run_number, status, completed_at, total_recipients,"
          " acknowledged) SELECT 'run' || i, 'ab', i, 'completed', 1000 + i, 65, i FROM n");
      tx.commit();
      return 0;
    });
  }
};

// Fetches one campaign report; page and size default to the first page of 100.
ojson report(TestApp& t, const std::string& id, int64_t page = 1, int64_t size = 100) {
  return t.ok("get_campaign_report", {{"query", {{"campaignId", id}, {"page", page}, {"pageSize", size}}}});
}

}  // namespace

// The variant report lists variants in sort order with counts over their own recipients. It pages
// only through recipients that have a variant: 60 of the 65, and none of the Z ones.
TEST(CampaignReports, VariantReportCountsEachVariantsRecipients) {
  Snapshot s;
  ojson r = s.t.ok("get_campaign_variant_report", {{"query", {{"campaignId", "ab"}, {"page", 1}, {"pageSize", 100}}}});
  EXPECT_EQ(r["campaignName"], "Campaign ab");
  EXPECT_EQ(r["variantMode"], "weighted");
  ASSERT_EQ(r["variants"].size(), 3u);
  const ojson& a = r["variants"][0];
  EXPECT_EQ(a["id"], "va");
  EXPECT_EQ(a["allocation"], 60);
  EXPECT_TRUE(a["segmentId"].is_null());
  EXPECT_EQ(a["assigned"], 40);
  // i in 0..39: attempted when i % 3 != 0 (26), acknowledged i % 6 == 0 (7),
  // failed i % 6 == 1 (7), ambiguous i % 6 == 3 (7), replies i % 10 == 0 (4), opt-outs i % 20 == 0 (2).
  EXPECT_EQ(a["attempted"], 26);
  EXPECT_EQ(a["acknowledged"], 7);
  EXPECT_EQ(a["failed"], 7);
  EXPECT_EQ(a["unconfirmed"], 7);
  EXPECT_EQ(a["replies"], 4);
  EXPECT_EQ(a["optOuts"], 2);
  EXPECT_EQ(r["variants"][1]["assigned"], 20);
  EXPECT_EQ(r["variants"][2], (ojson{{"id", "vc"}, {"name", "C"}, {"allocation", 0}, {"segmentId", nullptr},
                                     {"segmentName", nullptr}, {"assigned", 0}, {"attempted", 0}, {"acknowledged", 0},
                                     {"failed", 0}, {"unconfirmed", 0}, {"replies", 0}, {"optOuts", 0}}));
  EXPECT_EQ(r["recipientTotal"], 60);
  ASSERT_EQ(r["recipients"].size(), 60u);
  // r100 has attempt_count 0, so attempted is false. Because i = 0, both replied_at and
  // opted_out_at are set.
  EXPECT_EQ(r["recipients"][0], (ojson{{"id", "r100"}, {"displayName", "Name 0"}, {"destination", "+60191000000"},
                                       {"variantId", "va"}, {"variantName", "A"}, {"status", "acknowledged"},
                                       {"attempted", false}, {"replied", true}, {"optedOut", true}}));

  // This is a positional query. Page 2 of 25 starts at the 26th recipient, r125, since the
  // recipients run in id order.
  ojson page2 = s.t.ok("get_campaign_variant_report", {{"query", {"ab", 2, 25}}});
  EXPECT_EQ(page2["recipients"][0]["id"], "r125");
  // A page far past the end: empty, with complete figures.
  ojson far = s.t.ok("get_campaign_variant_report", {{"query", {"ab", INT64_MAX, 100}}});
  // Page INT64_MAX times size 100 lies far beyond the int64 range, yet the answer is an empty page
  // rather than an error.
  EXPECT_EQ(far["recipients"], ojson::array());
  EXPECT_EQ(far["recipientTotal"], 60);
  EXPECT_EQ(far["variants"].size(), 3u);

  // A single-mode campaign reports no variants; "run" also has no recipients in this data.
  ojson single = s.t.ok("get_campaign_variant_report", {{"query", {"run", 1, 100}}});
  EXPECT_EQ(single["variantMode"], "single");
  EXPECT_EQ(single["variants"], ojson::array());
  EXPECT_EQ(single["recipientTotal"], 0);
  // "sched" is weighted but has no snapshot, so both its variants show zero assigned.
  ojson draft = s.t.ok("get_campaign_variant_report", {{"query", {"sched", 1, 100}}});
  EXPECT_EQ(draft["variants"].size(), 2u);
  EXPECT_EQ(draft["variants"][0]["assigned"], 0);
}

// The variant report takes pageSize 1 to 100 and a page of at least 1, and a blank id is a
// validation error. " ab" is looked up as given and is not found, as is the archived campaign.
TEST(CampaignReports, VariantReportQueryBounds) {
  Snapshot s;
  struct Case {
    ojson query;
    const char* code;
  };
  const Case cases[] = {
      {{"ab", 1, 100}, nullptr},
      {{"ab", 1, 101}, "VALIDATION_ERROR"},
      {{"ab", 1, 0}, "VALIDATION_ERROR"},
      {{"ab", 0, 10}, "VALIDATION_ERROR"},
      {{"  ", 1, 10}, "VALIDATION_ERROR"},
      {{" ab", 1, 10}, "NOT_FOUND"},
      {{"gone", 1, 10}, "NOT_FOUND"},
  };
  for (const auto& c : cases) {
    auto out = s.t.call("get_campaign_variant_report", ojson{{"query", c.query}});
    if (!c.code) {
      EXPECT_TRUE(out.is_ok()) << c.query.dump();
      continue;
    }
    // Every validation failure carries the same detail message, whichever bound was broken.
    EXPECT_EQ(out.value["code"], c.code) << c.query.dump();
    if (std::string(c.code) == "VALIDATION_ERROR") {
      EXPECT_EQ(error_detail(out.value), "invalid variant report query");
    }
  }
  // A two-value positional query names the full three-element struct; a 1.5 page is a type error.
  EXPECT_NE(s.t.plain("get_campaign_variant_report", {{"query", {"ab", 1}}}).find("struct VariantReportQuery with 3 elements"),
            std::string::npos);
  EXPECT_NE(s.t.plain("get_campaign_variant_report", {{"query", {"ab", 1.5, 3}}}).find("invalid type"),
            std::string::npos);
}

TEST(CampaignReports, ReportShowsFiguresErrorsRunsAndARecipientPage) {
  Snapshot s;
  ojson r = report(s.t, "ab", 1, 200);
  const ojson& sum = r["summary"];
  EXPECT_EQ(sum["campaign"]["id"], "ab");
  EXPECT_EQ(sum["reportKind"], "campaign");
  EXPECT_TRUE(sum["occasionRuleName"].is_null());
  // 65 recipients cycle through six statuses; 73 more failed ones under 30 codes.
  EXPECT_EQ(sum["acknowledged"], 11);
  EXPECT_EQ(sum["failed"], 11 + 73);
  EXPECT_EQ(sum["pending"], 11);
  EXPECT_EQ(sum["ambiguous"], 11);
  EXPECT_EQ(sum["excludedAtSend"], 11);
  EXPECT_EQ(sum["sending"], 10);
  EXPECT_EQ(sum["runCount"], 30);
  EXPECT_EQ(sum["startedAt"], 7);
  EXPECT_TRUE(sum["completedAt"].is_null());
  // attempted equals the whole attempts table, since every attempt in the data belongs to an "ab"
  // recipient.
  EXPECT_EQ(sum["attempted"], s.t.count("SELECT count(*) FROM campaign_attempts"));

  // Error codes: the 25 most frequent, equal counts in code order.
  ASSERT_EQ(sum["errors"].size(), 25u);
  // The data holds over 40 distinct codes, the 30 Z codes plus the E ones, so the limit of 25 cuts
  // the list. The query below mirrors the rule: count descending, then code.
  EXPECT_GT(s.t.count("SELECT count(DISTINCT last_error_code) FROM campaign_recipients WHERE campaign_id = 'ab'"), 40);
  ojson expected = ojson::array();
  s.t.db([&](Connection& c) {
    Statement q = c.prepare(
        "SELECT last_error_code, count(*) n FROM campaign_recipients WHERE campaign_id = 'ab' AND last_error_code"
        " IS NOT NULL GROUP BY 1 ORDER BY n DESC, 1 LIMIT 25");
    while (q.step()) expected.push_back(ojson{{"code", q.text(0)}, {"count", q.i64(1)}});
    return 0;
  });
  EXPECT_EQ(sum["errors"], expected);
  // Seven Z codes tie at 4, and as text Z11 sorts before Z15 through Z27, Z3 and Z7.
  EXPECT_EQ(sum["errors"][0], (ojson{{"code", "Z11"}, {"count", 4}}));

  // The latest 24 runs: 30 down to 7.
  ASSERT_EQ(r["runs"].size(), 24u);
  // Runs come newest first by run number, so 30 down to 7 fills the 24 shown. Run 30 carries its
  // row's figures: 30 acknowledged, completed at 1030.
  EXPECT_EQ(r["runs"][0]["runNumber"], 30);
  EXPECT_EQ(r["runs"][23]["runNumber"], 7);
  EXPECT_EQ(r["runs"][0], (ojson{{"runNumber", 30}, {"status", "completed"}, {"scheduledAt", nullptr},
                                 {"startedAt", nullptr}, {"completedAt", 1030}, {"totalRecipients", 65},
                                 {"acknowledged", 30}, {"failed", 0}, {"ambiguous", 0}, {"excluded", 0}}));

  // Recipients: failed, ambiguous, pending, then the rest; each by name, then id.
  EXPECT_EQ(r["recipientTotal"], 138);
  ASSERT_EQ(r["recipients"].size(), 138u);
  // Maps a status to its group rank so the tuple compare checks group, then name, then id.
  // EXPECT_LT is strict, which the unique ids allow.
  auto group = [](const std::string& st) { return st == "failed" ? 0 : st == "ambiguous" ? 1 : st == "pending" ? 2 : 3; };
  for (size_t i = 1; i < r["recipients"].size(); ++i) {
    const ojson& a = r["recipients"][i - 1];
    const ojson& b = r["recipients"][i];
    auto ka = std::make_tuple(group(a["status"]), a["displayName"].get<std::string>(), a["id"].get<std::string>());
    auto kb = std::make_tuple(group(b["status"]), b["displayName"].get<std::string>(), b["id"].get<std::string>());
    EXPECT_LT(ka, kb) << i;
  }
  // The first failed recipient named "Name 0" is i = 7, since 7 % 6 == 1 and 7 % 7 == 0. Its
  // destination is +6019 followed by 1000007, with attempt_count 1 (7 % 3) and code E17.
  EXPECT_EQ(r["recipients"][0], (ojson{{"id", "r107"}, {"displayName", "Name 0"}, {"destination", "+60191000007"},
                                       {"consent", "opted_in"}, {"status", "failed"}, {"attemptCount", 1},
                                       {"lastErrorCode", "E17"}, {"sentAt", nullptr}}));

  // A page far past the end keeps every other figure.
  ojson far = report(s.t, "ab", INT64_MAX, 200);
  EXPECT_EQ(far["recipients"], ojson::array());
  EXPECT_EQ(far["recipientTotal"], 138);
  EXPECT_EQ(far["runs"].size(), 24u);
  // The requested page is echoed back unchanged.
  EXPECT_EQ(far["page"], INT64_MAX);

  // A scheduled campaign without a snapshot has an empty report.
  ojson sched = report(s.t, "sched");
  EXPECT_EQ(sched["recipientTotal"], 0);
  EXPECT_EQ(sched["summary"]["errors"], ojson::array());
  EXPECT_EQ(sched["runs"], ojson::array());
}

// The campaign report allows pages of up to 200, twice the variant report. Ids are not trimmed,
// and archived or unknown ids are not found.
TEST(CampaignReports, ReportQueryBounds) {
  Snapshot s;
  struct Case {
    ojson query;
    const char* code;
  };
  const Case cases[] = {
      {{"ab", 1, 200}, nullptr},        {{"ab", 1, 201}, "VALIDATION_ERROR"}, {{"ab", 1, 0}, "VALIDATION_ERROR"},
      {{"ab", 0, 10}, "VALIDATION_ERROR"}, {{" \t", 1, 10}, "VALIDATION_ERROR"}, {{" ab ", 1, 10}, "NOT_FOUND"},
      {{"gone", 1, 10}, "NOT_FOUND"},    {{"nope", 1, 10}, "NOT_FOUND"},
  };
  for (const auto& c : cases) {
    auto out = s.t.call("get_campaign_report", ojson{{"query", c.query}});
    if (!c.code) {
      EXPECT_TRUE(out.is_ok()) << c.query.dump();
      continue;
    }
    EXPECT_EQ(out.value["code"], c.code) << c.query.dump();
    if (std::string(c.code) == "VALIDATION_ERROR") {
      EXPECT_EQ(error_detail(out.value), "invalid campaign report query");
    }
  }
  // A bare number is refused as not being the query struct.
  EXPECT_NE(s.t.plain("get_campaign_report", {{"query", 5}}).find("struct CampaignReportDetailQuery"),
            std::string::npos);
}

// The list holds only campaigns that have run: the completed, running, failed and cancelled ones.
// The draft, the scheduled campaign and the archived one are left out.
TEST(CampaignReports, ListHoldsCampaignsThatHaveRun) {
  Snapshot s;
  s.t.db([](Connection& c) {
    // The rule's template is of no interest here.
    c.exec("PRAGMA foreign_keys = OFF");
    c.execute("INSERT INTO occasion_rules(id, workspace_id, account_id, name, occasion_type, date_field_key,"
              " default_template_id, created_at, updated_at)"
              " VALUES ('rule', 'local', 'acc', 'Birthdays', 'birthday', 'birthday', 'tpl', 1, 1)");
    c.execute("INSERT INTO occasion_runs(id, rule_id, local_run_date, scheduled_at, status, created_at, updated_at)"
              " VALUES ('orun', 'rule', '2026-01-01', 1, 'queued', 1, 1)");
    c.execute("INSERT INTO occasion_run_campaigns(id, run_id, campaign_id, language_code, draft_json, created_at,"
              " updated_at) VALUES ('link', 'orun', 'occ', 'en', '{}', 1, 1)");
    // Checks are switched back on, so the deletion later in this test runs with them.
    c.exec("PRAGMA foreign_keys = ON");
    return 0;
  });
  auto ids = [](const ojson& page) {
    std::vector<std::string> out;
    for (const auto& x : page["data"]) out.push_back(x["campaign"]["id"]);
    return out;
  };
  ojson all = s.t.ok("list_campaign_reports", {{"query", {{"page", 1}, {"pageSize", 50}}}});
  EXPECT_EQ(all["total"], 4);
  // Order follows updated_at descending (70, 60, 60, 50), and the tie between "occ" and "old"
  // comes out with "occ" first. "occ" is linked to the rule through its occasion run, so it
  // reports as an occasion under the rule's name.
  EXPECT_EQ(ids(all), (std::vector<std::string>{"run", "occ", "old", "ab"}));
  EXPECT_EQ(all["data"][1]["reportKind"], "occasion");
  EXPECT_EQ(all["data"][1]["occasionRuleName"], "Birthdays");

  // accountId filters the list. An empty string is a filter that matches no account, not the
  // absence of one.
  ojson acc2 = s.t.ok("list_campaign_reports", {{"query", {1, 50, "acc2"}}});
  EXPECT_EQ(ids(acc2), (std::vector<std::string>{"run"}));
  ojson empty_account = s.t.ok("list_campaign_reports", {{"query", {1, 50, ""}}});
  EXPECT_EQ(empty_account["total"], 0);
  // Page 2 of size 3 holds only the fourth campaign.
  ojson page2 = s.t.ok("list_campaign_reports", {{"query", {2, 3, nullptr}}});
  EXPECT_EQ(ids(page2), (std::vector<std::string>{"ab"}));
  ojson far = s.t.ok("list_campaign_reports", {{"query", {INT64_MAX, 50, nullptr}}});
  EXPECT_EQ(far["data"], ojson::array());
  EXPECT_EQ(far["total"], 4);

  // The link's rule removed: a plain campaign again.
  s.t.db([](Connection& c) { return c.execute("DELETE FROM occasion_rules WHERE id = 'rule'"); });
  ojson after = s.t.ok("list_campaign_reports", {{"query", {1, 50, nullptr}}});
  EXPECT_EQ(after["data"][1]["reportKind"], "campaign");
  EXPECT_TRUE(after["data"][1]["occasionRuleName"].is_null());

  // The list takes pages of at most 50 entries, with page and size each starting from 1.
  for (ojson q : {ojson{1, 51, nullptr}, ojson{0, 10, nullptr}, ojson{1, 0, nullptr}}) {
    ojson e = s.t.err("list_campaign_reports", {{"query", q}});
    EXPECT_EQ(error_detail(e), "invalid campaign report page bounds") << q.dump();
  }
}

// The list and the single report read the counts the snapshot triggers
// keep; after recipients change status and error, are removed, move to
// another campaign and gain or lose attempts, both still equal the figures
// counted from the snapshot rows themselves.
TEST(CampaignReports, StoredFiguresEqualTheCountedSnapshotAfterChanges) {
  Snapshot s;
  // Builds the expected summary from a listed entry. Each figure is replaced with a count taken
  // straight from the rows, and the entry's other members are kept. Only the figures are therefore
  // checked against storage.
  auto counted = [&](ojson summary) {
    const std::string id = summary["campaign"]["id"];
    // Pairs each report key with the status it counts; only excludedAtSend differs from its status
    // name.
    for (const auto& [key, status] : {std::pair{"pending", "pending"}, {"sending", "sending"},
                                      {"acknowledged", "acknowledged"}, {"failed", "failed"},
                                      {"ambiguous", "ambiguous"}, {"excludedAtSend", "excluded"}})
      summary[key] = s.t.count("SELECT count(*) FROM campaign_recipients WHERE campaign_id = '" + id +
                               "' AND status = '" + status + "'");
    summary["attempted"] = s.t.count("SELECT count(*) FROM campaign_attempts WHERE campaign_id = '" + id + "'");
    // The error list is rebuilt with the report's top-25 rule: count descending, then code.
    summary["errors"] = ojson::array();
    s.t.db([&](Connection& c) {
      Statement q = c.prepare(
          "SELECT last_error_code, count(*) n FROM campaign_recipients WHERE campaign_id = ?1 AND last_error_code"
          " IS NOT NULL GROUP BY 1 ORDER BY n DESC, 1 LIMIT 25");
      q.bind(1, id);
      while (q.step()) summary["errors"].push_back(ojson{{"code", q.text(0)}, {"count", q.i64(1)}});
      return 0;
    });
    return summary;
  };
  // For each listed campaign, both the list entry and the single report's summary must equal the
  // counted figures. The recipient total must equal the campaign's row count.
  auto same = [&](const char* step) {
    SCOPED_TRACE(step);
    ojson page = s.t.ok("list_campaign_reports", {{"query", {{"page", 1}, {"pageSize", 50}}}});
    ASSERT_EQ(page["data"].size(), 4u);
    for (const auto& entry : page["data"]) {
      const std::string id = entry["campaign"]["id"];
      const ojson single = report(s.t, id);
      const ojson expected = counted(entry);
      EXPECT_EQ(entry, expected) << id;
      EXPECT_EQ(single["summary"], expected) << id;
      EXPECT_EQ(single["recipientTotal"],
                s.t.count("SELECT count(*) FROM campaign_recipients WHERE campaign_id = '" + id + "'"))
          << id;
    }
  };
  same("as prepared");
  // Each change hits a different figure. Three failed recipients become acknowledged and lose
  // their codes, and four others become failed under Z3. Z3 thus goes from 4 to 8, then to 6 once
  // two of its rows are deleted.
  s.t.db([](Connection& c) {
    Transaction tx(c);
    c.execute("UPDATE campaign_recipients SET status = 'acknowledged', last_error_code = NULL WHERE id IN"
              " ('r101', 'r107', 'r113')");
    c.execute("UPDATE campaign_recipients SET status = 'failed', last_error_code = 'Z3' WHERE id IN"
              " ('r100', 'r102', 'r104', 'r106')");
    c.execute("UPDATE campaign_recipients SET last_error_code = 'E11' WHERE id = 'z5-0'");
    c.execute("DELETE FROM campaign_recipients WHERE id IN ('z3-0', 'z3-1', 'r105', 'r111')");
    // Moving two recipients to "run" changes the figures of both campaigns. The attempt moved to
    // r121 below then counts toward "run", as does a9 on r120, while a10 on r130 stays with "ab".
    c.execute("UPDATE campaign_recipients SET campaign_id = 'run' WHERE id IN ('r120', 'r121')");
    c.execute("INSERT INTO campaign_attempts(id, recipient_id, idempotency_key, attempt_number, outcome,"
              " attempted_at) VALUES ('a9', 'r120', 'k9', 3, 'failed', 3), ('a10', 'r130', 'k10', 3, 'failed', 3)");
    c.execute("DELETE FROM campaign_attempts WHERE id IN ('a1-r101', 'a2-r102')");
    c.execute("UPDATE campaign_attempts SET recipient_id = 'r121' WHERE id = 'a1-r103'");
    tx.commit();
    return 0;
  });
  same("after changes");
}
