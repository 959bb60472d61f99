/*
 * Unit tests for messaging accounts, driven through the app's command layer against a fake Graph
 * API: Meta Cloud and plain account setup, connection state changes, removal, the active-account
 * context, startup repair, campaign pausing on expired authentication, and sending-health figures.
 * Each test gets a fresh TestApp and fake server from the fixture, so database rows, secrets and
 * scripted responses never carry over between tests. Checks read results three ways: the JSON
 * returned by app.ok or app.err, direct SQL on the app's database, and the secret store. The last
 * two tests also check the health assessment by itself and the health queries at the edges of
 * their time window.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <thread>

#include "app/messaging_setup.h"
#include "application/recovery/recovery_service.h"
#include "application/sending_health/sending_health_service.h"
#include <cmath>
#include <tuple>
#include "domain/messaging/unconfigured_transport.h"
#include "fake_graph_api.h"
#include "test_app.h"

using nlohmann::json;

namespace {

// The token every setup sends; later checks search responses, errors and database files for it to
// prove it is kept only in the secret store.
constexpr const char* kToken = "EAAG-secret-token-7f3a9c1d2e";
// Both ids are all digits and 9 long, inside the 5 to 32 digit range the validation cases below
// enforce.
constexpr const char* kWaba = "102030405";
constexpr const char* kPhone = "506070809";

// Fixture pairing one fake Graph server with one app whose messaging layer points at it; tests
// call the app's commands and read its database directly.
class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Messaging must be installed against the fake's base URL before any account command runs; a
    // failure here stops the test, since every later call would reach no server.
    ASSERT_TRUE(install_messaging(*app.state, GraphBase{api.base() + "/", true}).ok());
    api.accept_token(kToken);
    // The display number is padded with spaces; the expected identityDisplay in the tests shows it
    // trimmed, joined to the verified name by a separator.
    api.set_phone_numbers(kWaba, json::array({json{{"id", kPhone},
                                                   {"verified_name", "Acme Store"},
                                                   {"display_phone_number", " +60 12-345 6789 "}}}));
  }

  // Builds the create_meta_cloud_account payload; the defaults give a setup the fake accepts, and
  // tests vary the name or phone-number id to trigger duplicate and ownership failures.
  ojson meta_input(const std::string& name = "Acme", const std::string& phone = kPhone) {
    return ojson{{"input", {{"displayName", name}, {"wabaId", kWaba}, {"phoneNumberId", phone}, {"accessToken", kToken}}}};
  }
  // Creates a connected Meta Cloud account through the full command path and returns only its id.
  std::string create_meta() { return app.ok("create_meta_cloud_account", meta_input())["id"]; }
  std::string create_plain(const std::string& type = "unconfigured", const std::string& name = "Plain") {
    // Plain accounts skip the Graph check entirely; with "unconfigured" they start in
    // not_configured and record a single event.
    return app.ok("create_messaging_account", {{"input", {{"displayName", name}, {"transportType", type}}}})["id"];
  }
  // Wraps an account id in the input shape shared by the connect, disconnect, reconnect and
  // diagnostics commands.
  static ojson action(const std::string& id) { return ojson{{"input", {{"accountId", id}}}}; }
  // Returns the account's connection history as "state" or "state:error_code". The fake clock
  // stands still within a command, so several events share occurred_at, and the id column breaks
  // those ties to keep insertion order.
  std::vector<std::string> events(const std::string& id) {
    return app.db([&](Connection& c) {
      std::vector<std::string> out;
      auto st = c.prepare("SELECT state||coalesce(':'||error_code,'') FROM account_connection_events "
                          "WHERE account_id=?1 ORDER BY occurred_at,id");
      st.bind(1, id);
      while (st.step()) out.push_back(st.text(0));
      return out;
    });
  }
  std::string file_bytes(const std::string& name) {
    std::ifstream f(app.state->paths.data_dir / name, std::ios::binary);
    // Reads the whole file as raw bytes, so a plain substring search can look for the token in
    // SQLite's pages.
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  // The fake goes last: the app's transport closes its kept-alive
  // connection first, so the server stops at once.
  FakeGraphApi api;
  TestApp app;
};

}  // namespace

TEST_F(AccountsTest, MetaCloudSetupConnectsInOneStepAndKeepsTheTokenOutOfTheDatabase) {
  // The padded name comes back trimmed, as the next check shows.
  auto acc = app.ok("create_meta_cloud_account", meta_input("  Acme  "));
  EXPECT_EQ(acc["displayName"], "Acme");
  EXPECT_EQ(acc["transportType"], "meta_cloud");
  EXPECT_EQ(acc["connectionState"], "connected");
  EXPECT_EQ(acc["identityDisplay"], "Acme Store \xC2\xB7 +60 12-345 6789");
  EXPECT_EQ(acc["lastConnectedAt"], TestApp::kStart);
  EXPECT_EQ(acc["lastErrorCode"], nullptr);
  EXPECT_EQ(acc["adapterAvailable"], true);
  EXPECT_EQ(acc["metaCloud"], ojson::parse(R"({"wabaId":"102030405","phoneNumberId":"506070809","graphApiVersion":"v24.0"})"));
  EXPECT_EQ(acc["capabilities"]["supportsText"], true);
  EXPECT_EQ(acc["capabilities"]["supportsGroupMessages"], false);
  std::string id = acc["id"];
  EXPECT_EQ(events(id), (std::vector<std::string>{"connecting", "connected"}));
  // Exactly one audit row for the account, the meta_cloud_connected one: the connecting step
  // writes none of its own.
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE entity_id='" + id + "'"), 1);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='messaging_account.meta_cloud_connected'"), 1);
  // Setup also creates the account's sending-health settings row, which the health tests later
  // read and update.
  EXPECT_EQ(app.count("SELECT count(*) FROM account_sending_health_settings WHERE account_id='" + id + "'"), 1);

  // The token lives only in the secret store.
  EXPECT_NE(std::get<std::optional<std::string>>(app.secrets->get_secret("messaging-meta-cloud-" + id))->find(kToken),
            std::string::npos);
  EXPECT_EQ(acc.dump().find(kToken), std::string::npos);
  // A TRUNCATE checkpoint copies every committed page from the -wal file into the main file and
  // empties the log, so the two scans below cover all the data the app has written.
  app.db([](Connection& c) { c.exec("PRAGMA wal_checkpoint(TRUNCATE)"); });
  EXPECT_EQ(file_bytes("parlivo.db").find(kToken), std::string::npos);
  EXPECT_EQ(file_bytes("parlivo.db-wal").find(kToken), std::string::npos);

  // The same phone-number id cannot be added twice while the account is active.
  auto dup = app.err("create_meta_cloud_account", meta_input("Again"));
  EXPECT_EQ(dup["detailSafe"], "this Meta phone-number ID is already connected");
  app.ok("remove_messaging_account", {{"input", {{"accountId", id}, {"confirmed", true}}}});
  EXPECT_EQ(app.ok("create_meta_cloud_account", meta_input("Again"))["connectionState"], "connected");
}

// Each failing setup must roll back completely: no account, capability, event, health settings or
// audit rows, and no token in the error.
TEST_F(AccountsTest, FailedSetupLeavesNoTrace) {
  struct Case {
    std::function<void()> arrange;
    ojson input;
    std::string code, detail;
  } cases[] = {
      {[&] { api.script({"GET", "/phone_numbers", 401, R"({"error":{"code":190}})"}); }, meta_input(),
       "AUTHENTICATION_REQUIRED", "Meta rejected the token or its WhatsApp permissions"},
      {[&] {}, meta_input("Acme", "999999"), "AUTHENTICATION_REQUIRED",
       "the phone-number ID does not belong to the supplied WABA"},
      {[&] { api.script({"GET", "/phone_numbers", 503, "down"}); }, meta_input(), "NETWORK_ERROR",
       "Meta is temporarily unavailable"},
  };
  for (auto& c : cases) {
    // Scripts are cleared before each case so a 401 or 503 from the previous case cannot answer
    // this one.
    api.clear_scripts();
    c.arrange();
    auto e = app.err("create_meta_cloud_account", c.input);
    EXPECT_EQ(e["code"], c.code);
    EXPECT_EQ(e["detailSafe"], c.detail);
    EXPECT_EQ(e.dump().find(kToken), std::string::npos);
    for (const char* table : {"messaging_accounts", "meta_cloud_accounts", "account_capabilities",
                              "account_connection_events", "account_sending_health_settings", "audit_events"})
      EXPECT_EQ(app.count(std::string("SELECT count(*) FROM ") + table), 0) << table;
  }
  EXPECT_EQ(app.count("SELECT count(*) FROM messaging_accounts"), 0);

  struct Invalid {
    ojson input;
    std::string detail;
  } invalid[] = {
      {{{"input", {{"displayName", " "}, {"wabaId", kWaba}, {"phoneNumberId", kPhone}, {"accessToken", kToken}}}},
       "account display name must contain 1 to 80 characters"},
      {{{"input", {{"displayName", "A"}, {"wabaId", "1234"}, {"phoneNumberId", "x"}, {"accessToken", "x"}}}},
       "the Meta WABA ID must contain 5 to 32 digits"},
      {{{"input", {{"displayName", "A"}, {"wabaId", kWaba}, {"phoneNumberId", "12 345"}, {"accessToken", "x"}}}},
       "the Meta phone-number ID must contain 5 to 32 digits"},
      {{{"input", {{"displayName", "A"}, {"wabaId", kWaba}, {"phoneNumberId", kPhone}, {"accessToken", "tok\x7f" "0123456789abcdefgh"}}}},
       "the Meta access token has an invalid shape"},
  };
  for (const auto& c : invalid) EXPECT_EQ(app.err("create_meta_cloud_account", c.input)["detailSafe"], c.detail);
}

// The expected outcome is an account left in error with SECURE_STORE_UNAVAILABLE and its events
// recorded, rather than a clean rollback, because the credential may still exist.
TEST_F(AccountsTest, RollbackThatCannotDeleteTheCredentialKeepsTheAccountInError) {
  // The connection check fails, and by then the secret store has gone away,
  // so the rollback cannot delete the credential it stored a moment before.
  FakeGraphApi::Script s;
  // Only requests whose path ends in /phone_numbers get the 401; the body is an empty JSON object.
  s.path_suffix = "/phone_numbers";
  s.status = 401;
  s.body = "{}";
  api.script(s);
  // The handler holds its own copy of the shared pointer, so it can switch the store off while the
  // app is in the middle of the request.
  auto secrets = app.secrets;
  // The pre-routing handler runs when the fake receives the connection check, which is after the
  // app has stored the credential and before it learns of the 401; returning Unhandled lets the
  // scripted 401 still answer.
  api.server.set_pre_routing_handler([secrets](const httplib::Request&, httplib::Response&) {
    secrets->set_unavailable(true);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  auto e = app.err("create_meta_cloud_account", meta_input());
  EXPECT_EQ(e["code"], "INTERNAL_ERROR");
  EXPECT_EQ(e["detailSafe"], "the operating system secure store is unavailable");
  // The store is switched back on so the listing below can run normally.
  secrets->set_unavailable(false);
  auto list = app.ok("list_messaging_accounts");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["connectionState"], "error");
  EXPECT_EQ(list[0]["lastErrorCode"], "SECURE_STORE_UNAVAILABLE");
  EXPECT_EQ(events(list[0]["id"]), (std::vector<std::string>{"connecting", "error:SECURE_STORE_UNAVAILABLE"}));
}

TEST_F(AccountsTest, AccountLimitHoldsUnderConcurrentSetups) {
  // Nineteen accounts leave exactly one free slot under the limit of 20 that the checks below
  // confirm.
  for (int i = 0; i < 19; ++i) create_plain("unconfigured", "Acc " + std::to_string(i));
  // Both setups pass the first count and meet here before their transactions.
  struct MeetingTransport : MessagingTransport {
    std::shared_ptr<const MessagingTransport> inner;
    // A latch of two blocks each caller of capabilities() until the other setup arrives too; if
    // only one setup reached this call, the test would hang instead of racing.
    mutable std::latch meet{2};
    std::string transport_type() const override { return "meta_cloud"; }
    bool is_configured() const override { return true; }
    TransportCapabilities capabilities() const override {
      meet.arrive_and_wait();
      return inner->capabilities();
    }
    // Every other call goes straight to the real Meta Cloud adapter, so connection checks and
    // credential storage still reach the fake server.
    Result<ConnectionOutcome> connect(const std::string& id) const override { return inner->connect(id); }
    Result<ConnectionOutcome> disconnect(const std::string& id) const override { return inner->disconnect(id); }
    Result<ConnectionOutcome> recover(const std::string& id) const override { return inner->recover(id); }
    AdapterDiagnostics diagnostics(const std::string& id) const override { return inner->diagnostics(id); }
    Result<void> configure_account(const std::string& id, const TransportCredentials& c) const override {
      return inner->configure_account(id, c);
    }
    Result<void> delete_account_credentials(const std::string& id) const override {
      return inner->delete_account_credentials(id);
    }
    Result<SendReceipt> send_text(const SendTextRequest& r) const override { return inner->send_text(r); }
  };
  auto meeting = std::make_shared<MeetingTransport>();
  // The wrapper takes the registered meta_cloud adapter before the registry is replaced, keeping
  // its connection to the fake.
  meeting->inner = app.state->transports->adapter("meta_cloud");
  // The unconfigured transport stays registered so the plain-account creation at the end still
  // resolves its transport and reaches the limit check.
  app.state->transports = std::make_shared<TransportRegistry>(std::vector<std::shared_ptr<const MessagingTransport>>{
      meeting, std::make_shared<UnconfiguredTransport>()});
  // The fake must list both phone-number ids, or the second setup would fail the ownership check
  // instead of the limit check.
  api.set_phone_numbers(kWaba, json::array({json{{"id", kPhone}}, json{{"id", "506070810"}}}));

  CommandOutcome a, b;
  std::thread ta([&] { a = app.call("create_meta_cloud_account", meta_input("A", kPhone)); });
  std::thread tb([&] { b = app.call("create_meta_cloud_account", meta_input("B", "506070810")); });
  ta.join();
  tb.join();
  // Adding the two comparisons counts successes as 0, 1 or 2; exactly one setup may win the last
  // slot.
  int ok = (a.kind == CommandOutcome::Kind::Ok) + (b.kind == CommandOutcome::Kind::Ok);
  EXPECT_EQ(ok, 1);
  const auto& failed = a.kind == CommandOutcome::Kind::Ok ? b : a;
  EXPECT_EQ(failed.value["code"], "CONFLICT");
  EXPECT_EQ(failed.value["detailSafe"], "the local account limit has been reached");
  // The loser left no row behind: 19 plain accounts plus the winner make 20 active ones.
  EXPECT_EQ(app.count("SELECT count(*) FROM messaging_accounts WHERE archived_at IS NULL"), 20);
  EXPECT_EQ(app.ok("list_messaging_accounts").size(), 20u);
  // With the limit reached, plain creation is refused with the same message as the concurrent
  // loser.
  auto plain = app.err("create_messaging_account", {{"input", {{"displayName", "x"}, {"transportType", "unconfigured"}}}});
  EXPECT_EQ(plain["detailSafe"], "the local account limit has been reached");
}

TEST_F(AccountsTest, CreatingPlainAccountsChecksNameAndTransport) {
  std::string eighty;
  // Eighty copies of a two-byte sequence make a 160-byte name; it is accepted, so the 80 limit
  // counts characters, and one more character at the first case below is rejected.
  for (int i = 0; i < 80; ++i) eighty += "\xC3\xA9";
  auto acc = app.ok("create_messaging_account", {{"input", {{"displayName", " " + eighty + " "}, {"transportType", "unconfigured"}}}});
  EXPECT_EQ(acc["displayName"], eighty);
  EXPECT_EQ(acc["connectionState"], "not_configured");
  EXPECT_EQ(acc["adapterAvailable"], false);
  EXPECT_EQ(acc["metaCloud"], nullptr);
  EXPECT_EQ(events(acc["id"]), (std::vector<std::string>{"not_configured"}));
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='messaging_account.created'"), 1);
  struct Case {
    std::string name, type, code, detail;
  } cases[] = {
      {eighty + "x", "unconfigured", "VALIDATION_ERROR", "account display name must contain 1 to 80 characters"},
      {"   ", "unconfigured", "VALIDATION_ERROR", "account display name must contain 1 to 80 characters"},
      {"A", "Meta_Cloud", "TRANSPORT_UNAVAILABLE", "the account transport adapter is unavailable"},
      {"A", " meta_cloud", "TRANSPORT_UNAVAILABLE", "the account transport adapter is unavailable"},
  };
  for (const auto& c : cases) {
    auto e = app.err("create_messaging_account", {{"input", {{"displayName", c.name}, {"transportType", c.type}}}});
    EXPECT_EQ(e["code"], c.code);
    EXPECT_EQ(e["detailSafe"], c.detail);
  }
}

TEST_F(AccountsTest, ConnectionLifecycleRecordsEachStateChange) {
  std::string id = create_meta();
  // A connected account cannot be connected again; the error names the current state.
  auto conflict = app.err("connect_messaging_account", action(id));
  EXPECT_EQ(conflict["detailSafe"], "account cannot transition from connected");
  auto off = app.ok("disconnect_messaging_account", action(id));
  EXPECT_EQ(off["connectionState"], "disconnected");
  EXPECT_EQ(off["identityDisplay"], "Acme Store \xC2\xB7 +60 12-345 6789");  // kept when none is reported
  EXPECT_EQ(off["lastConnectedAt"], TestApp::kStart);
  // Moving the clock makes the later reconnect's lastConnectedAt differ from the first connect's,
  // so the check at the end of this block proves it was updated.
  app.clock->advance(1000);
  // The reconnect after this one succeeds, so this scripted 401 answers only the first request
  // that reaches the fake.
  api.script({"GET", "/phone_numbers", 401, R"({"error":{"code":190}})", "application/json", "", -1, false, true});
  auto failed = app.err("reconnect_messaging_account", action(id));
  EXPECT_EQ(failed["code"], "AUTHENTICATION_REQUIRED");
  auto listed = app.ok("list_messaging_accounts")[0];
  EXPECT_EQ(listed["connectionState"], "error");
  EXPECT_EQ(listed["lastErrorCode"], "AUTHENTICATION_REQUIRED");
  auto back = app.ok("reconnect_messaging_account", action(id));
  EXPECT_EQ(back["connectionState"], "connected");
  EXPECT_EQ(back["lastErrorCode"], nullptr);
  EXPECT_EQ(back["lastConnectedAt"], TestApp::kStart + 1000);
  // Each reconnect attempt records "reconnecting" first; a failed one ends in error with its code,
  // and the next attempt starts from error.
  EXPECT_EQ(events(id), (std::vector<std::string>{"connecting", "connected", "disconnected", "reconnecting",
                                                  "error:AUTHENTICATION_REQUIRED", "reconnecting", "connected"}));

  std::string plain = create_plain();
  // A never-configured account has no reconnect path; only connect is allowed, and on the
  // unconfigured transport it fails with TRANSPORT_UNAVAILABLE.
  EXPECT_EQ(app.err("reconnect_messaging_account", action(plain))["detailSafe"],
            "account cannot transition from not_configured");
  auto e = app.err("connect_messaging_account", action(plain));
  EXPECT_EQ(e["detailSafe"], "a production WhatsApp transport has not been selected");
  EXPECT_EQ(events(plain), (std::vector<std::string>{"not_configured", "connecting", "error:TRANSPORT_UNAVAILABLE"}));
  // After that failure the account sits in error, from which disconnect is refused.
  EXPECT_EQ(app.err("disconnect_messaging_account", action(plain))["detailSafe"], "account cannot transition from error");
  // An empty id fails validation before any lookup; a well-formed but unknown id gives NOT_FOUND.
  EXPECT_EQ(app.err("disconnect_messaging_account", action(""))["detailSafe"], "invalid messaging account id");
  EXPECT_EQ(app.err("disconnect_messaging_account", action("nope"))["code"], "NOT_FOUND");

  auto diag = app.ok("messaging_account_diagnostics", action(id));
  EXPECT_EQ(diag["adapter"], ojson::parse(R"({"adapterAvailable":true,"status":"ready","detailCode":null})"));
  // All seven events are returned and the first is "connected", the last one recorded, so recent
  // events come newest first.
  EXPECT_EQ(diag["recentEvents"].size(), 7u);
  EXPECT_EQ(diag["recentEvents"][0]["state"], "connected");
  auto pdiag = app.ok("messaging_account_diagnostics", action(plain));
  EXPECT_EQ(pdiag["adapter"],
            ojson::parse(R"({"adapterAvailable":false,"status":"unconfigured","detailCode":"TRANSPORT_NOT_SELECTED"})"));
}

TEST_F(AccountsTest, RemovalDisconnectsDeletesCredentialsAndArchives) {
  std::string id = create_meta();
  // Confirmation is checked before the account is looked up: the unknown id "nope" still yields
  // the confirmation error, not NOT_FOUND.
  EXPECT_EQ(app.err("remove_messaging_account", {{"input", {{"accountId", "nope"}, {"confirmed", false}}}})["detailSafe"],
            "account removal requires confirmation");
  // With the secret store down, removal is refused and the account stays listed, since its
  // credential could not be deleted.
  app.secrets->set_unavailable(true);
  auto refused = app.err("remove_messaging_account", {{"input", {{"accountId", id}, {"confirmed", true}}}});
  EXPECT_EQ(refused["detailSafe"], "the operating system secure store is unavailable");
  app.secrets->set_unavailable(false);
  EXPECT_EQ(app.ok("list_messaging_accounts").size(), 1u);
  EXPECT_EQ(app.ok("remove_messaging_account", {{"input", {{"accountId", id}, {"confirmed", true}}}}), nullptr);
  EXPECT_EQ(app.ok("list_messaging_accounts"), ojson::array());
  EXPECT_FALSE(std::get<std::optional<std::string>>(app.secrets->get_secret("messaging-meta-cloud-" + id)).has_value());
  EXPECT_EQ(events(id).back(), "removed");
  // Removal keeps the row, marked disconnected and archived; archived accounts are treated as
  // missing, so a second removal gives NOT_FOUND.
  EXPECT_EQ(app.count("SELECT count(*) FROM messaging_accounts WHERE connection_state='disconnected' AND archived_at IS NOT NULL"), 1);
  EXPECT_EQ(app.err("remove_messaging_account", {{"input", {{"accountId", id}, {"confirmed", true}}}})["code"], "NOT_FOUND");
}

TEST_F(AccountsTest, ActiveAccountContextSurvivesRemovalOfTheActiveAccount) {
  // Startup recovery runs first, as at app launch, so bootstrap reads the context it sets up: no
  // active account and scope "all".
  ASSERT_TRUE(recovery::RecoveryService::run_startup(*app.state).ok());
  auto snap = app.ok("bootstrap_app");
  EXPECT_EQ(snap["accountContext"], ojson::parse(R"({"activeAccountId":null,"accountScope":"all"})"));
  EXPECT_EQ(snap["account"]["transportType"], "unconfigured");
  // Asking for the "active" scope with no accounts succeeds but still leaves the active id null.
  EXPECT_EQ(app.ok("save_account_context", {{"input", {{"accountScope", "active"}}}})["activeAccountId"], nullptr);

  std::string first = create_meta();
  // The one-millisecond step gives the two accounts different creation times; bootstrap then picks
  // the first, earlier one as active.
  app.clock->advance(1);
  std::string second = create_plain();
  snap = app.ok("bootstrap_app");
  EXPECT_EQ(snap["accountContext"]["activeAccountId"], first);
  EXPECT_EQ(snap["accounts"].size(), 2u);
  EXPECT_EQ(snap["account"]["identityDisplay"], "Acme Store \xC2\xB7 +60 12-345 6789");

  struct Case {
    ojson input;
    std::string code, detail;
  } cases[] = {
      {{{"activeAccountId", "  "}, {"accountScope", "active"}}, "VALIDATION_ERROR", "an active account is required"},
      {{{"activeAccountId", second}, {"accountScope", "Active"}}, "VALIDATION_ERROR", "invalid account scope"},
      {{{"activeAccountId", "missing"}, {"accountScope", "all"}}, "NOT_FOUND", ""},
  };
  for (const auto& c : cases) {
    auto e = app.err("save_account_context", {{"input", c.input}});
    EXPECT_EQ(e["code"], c.code);
    if (!c.detail.empty()) {
      EXPECT_EQ(e["detailSafe"], c.detail);
    }
  }
  // The padded id is trimmed before saving, as the returned context shows.
  auto saved = app.ok("save_account_context", {{"input", {{"activeAccountId", " " + second + " "}, {"accountScope", "all"}}}});
  EXPECT_EQ(saved, ojson({{"activeAccountId", second}, {"accountScope", "all"}}));
  // The audit summary records only the scope, never the account id.
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='account_context.changed' "
                      "AND summary_json_redacted='{\"accountScope\":\"all\"}'"),
            1);

  // Removing the active account falls back to the remaining one; removing that too leaves the
  // active id null again.
  app.ok("remove_messaging_account", {{"input", {{"accountId", second}, {"confirmed", true}}}});
  snap = app.ok("bootstrap_app");
  EXPECT_EQ(snap["accountContext"], ojson({{"activeAccountId", first}, {"accountScope", "all"}}));
  app.ok("remove_messaging_account", {{"input", {{"accountId", first}, {"confirmed", true}}}});
  EXPECT_EQ(app.ok("bootstrap_app")["accountContext"], ojson::parse(R"({"activeAccountId":null,"accountScope":"all"})"));
}

TEST_F(AccountsTest, StartupRepairTurnsInterruptedAttemptsIntoDisconnected) {
  std::string id = create_meta();
  std::string archived = create_plain();
  app.db([&](Connection& c) {
    // Both accounts are forced into in-progress states as if the app had stopped mid-attempt; the
    // second is also archived.
    c.execute("UPDATE messaging_accounts SET connection_state='connecting' WHERE id=?1", id);
    c.execute("UPDATE messaging_accounts SET connection_state='reconnecting',archived_at=1 WHERE id=?1", archived);
  });
  auto report = recovery::RecoveryService::run_startup(*app.state);
  ASSERT_TRUE(report.ok());
  // Only the live account is repaired: it becomes disconnected with INTERRUPTED, while the
  // archived account keeps its reconnecting state, as the final count shows.
  EXPECT_EQ(report->recovered.account_states, 1u);
  auto acc = app.ok("list_messaging_accounts")[0];
  EXPECT_EQ(acc["connectionState"], "disconnected");
  EXPECT_EQ(acc["lastErrorCode"], "INTERRUPTED");
  EXPECT_EQ(events(id).back(), "disconnected:INTERRUPTED");
  EXPECT_EQ(app.count("SELECT count(*) FROM messaging_accounts WHERE connection_state='reconnecting'"), 1);
}

TEST_F(AccountsTest, AccountNeedingAuthenticationPausesItsCampaignsOnce) {
  std::string id = create_meta();
  app.db([&](Connection& c) {
    // Three jobs: a running one held by a worker lease, a pending one and a completed one, each
    // later linked to a campaign.
    c.exec("INSERT INTO jobs(id,workspace_id,job_type,status,lease_owner,lease_until,created_at,updated_at) VALUES "
           "('job-run','local','campaign_send','running','worker-1',9999999999999,1,1),"
           "('job-wait','local','campaign_send','pending',NULL,NULL,1,1),"
           "('job-done','local','campaign_send','completed',NULL,NULL,1,1)");
    // The fourth campaign has no job (the empty string becomes NULL through nullif) and is
    // archived with archived_at 5, so enforcement must skip it.
    for (auto [cid, status, job, archived] :
         {std::tuple{"c-run", "running", "job-run", false}, {"c-sched", "scheduled", "job-wait", false},
          {"c-done", "completed", "job-done", false}, {"c-arch", "scheduled", "", true}})
      c.execute("INSERT INTO campaigns(id,workspace_id,account_id,name,status,job_id,archived_at,created_at,updated_at) "
                "VALUES(?1,'local',?2,?1,?3,nullif(?4,''),?5,1,1)",
                std::string(cid), id, std::string(status), std::string(job),
                archived ? std::optional<int64_t>(5) : std::nullopt);
  });
  app.ok("disconnect_messaging_account", action(id));
  api.script({"GET", "/phone_numbers", 401, R"({"error":{"code":190}})"});
  // Disconnect then a failed reconnect leaves the account in error with AUTHENTICATION_REQUIRED,
  // which is what triggers the pause.
  app.err("reconnect_messaging_account", action(id));  // error + AUTHENTICATION_REQUIRED: needs authentication

  auto status = [&](const std::string& sql) { return app.db([&](Connection& c) { return *c.scalar_text(sql); }); };
  // Only the live running and scheduled campaigns are paused; completed and archived ones keep
  // their status.
  EXPECT_EQ(status("SELECT group_concat(id||'='||status,' ') FROM (SELECT id,status FROM campaigns ORDER BY id)"),
            "c-arch=scheduled c-done=completed c-run=paused c-sched=paused");
  // The running job is not stopped directly: it stays running with pause_requested set to 1, while
  // the pending job is paused at once. The completed job is untouched.
  EXPECT_EQ(status("SELECT group_concat(id||'='||status||'/'||pause_requested,' ') FROM (SELECT * FROM jobs ORDER BY id)"),
            "job-done=completed/0 job-run=running/1 job-wait=paused/0");
  // One campaign event per paused campaign, two in all, but a single system audit event for the
  // whole enforcement.
  EXPECT_EQ(app.count("SELECT count(*) FROM campaign_events WHERE event_type='campaign.sending_health_paused' "
                      "AND summary_json='{\"action\":\"pause\"}'"),
            2);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='sending_health.campaigns_paused' "
                      "AND actor_type='system'"),
            1);
  auto health = app.ok("list_account_sending_health");
  ASSERT_EQ(health.size(), 1u);
  EXPECT_EQ(health[0]["level"], "blocked");
  EXPECT_EQ(health[0]["reasons"], ojson::parse(R"(["authentication_expired","queue_paused"])"));
  // Score 70 with the blocked level; the reasons list authentication first, then the paused queue.
  EXPECT_EQ(health[0]["localHeuristicScore"], 70);
  EXPECT_EQ(health[0]["metrics"]["queuePaused"], 1);
  EXPECT_EQ(health[0]["metrics"]["queueRunning"], 1);
  // A second enforcement finds nothing left to pause.
  app.err("reconnect_messaging_account", action(id));
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='sending_health.campaigns_paused'"), 1);
}

// Checks the assessment alone, with metrics built by hand: for instance 9 attempts all failed is
// still healthy with score 40, while 10 attempts with one failure already warns at 90.
TEST(SendingHealthAssessment, ReasonsActionLevelAndScore) {
  struct Case {
    int64_t attempts, failures, ambiguous, opt_outs, unknown, paused;
    bool auth;
    // The settings brace lists in the cases replace the defaults, and the last two differ only in
    // their final action value, giving "pause" or "prevent" for the same figures.
    AccountSendingHealthSettingsDto settings;
    std::string level, action;
    std::vector<std::string> reasons;
    int64_t score;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, false, {}, "healthy", "none", {}, 100},
      {9, 9, 0, 0, 0, 0, false, {}, "healthy", "none", {}, 40},
      {10, 1, 0, 0, 0, 0, false, {}, "attention", "warn", {"failure_rate_warning"}, 90},
      {40, 8, 2, 0, 0, 0, false, {}, "blocked", "pause", {"failure_rate_triggered"}, 75},
      {8, 1, 0, 0, 0, 0, false, {24, 1, 10, 25, "pause", "pause"}, "attention", "warn", {"failure_rate_warning"}, 87},
      {10, 9, 0, 0, 0, 0, true, {24, 10, 10, 25, "pause", "warn"}, "blocked", "pause",
       {"authentication_expired", "failure_rate_triggered"}, 10},
      {10, 9, 0, 0, 0, 0, true, {24, 10, 10, 25, "pause", "prevent"}, "blocked", "prevent",
       {"authentication_expired", "failure_rate_triggered"}, 10},
      {0, 0, 0, 0, 0, 1, false, {}, "attention", "none", {"queue_paused"}, 100},
      {10, 9, 0, 20, 15, 0, true, {}, "blocked", "pause",
       {"authentication_expired", "failure_rate_triggered", "unknown_consent"}, 0},
  };
  for (const auto& c : cases) {
    AccountSendingHealthMetricsDto m;
    m.attempts = c.attempts;
    m.failures = c.failures;
    m.ambiguous = c.ambiguous;
    m.opt_outs = c.opt_outs;
    m.unknown_consent = c.unknown;
    m.queue_paused = c.paused;
    // The rate counts failures plus ambiguous outcomes and is rounded to two decimals: 8 failures
    // and 2 ambiguous out of 40 give 10000 times 10 over 40, which is 2500, so 25.0.
    m.failure_rate_percent =
        c.attempts == 0 ? 0.0 : std::round(10'000.0 * double(c.failures + c.ambiguous) / double(c.attempts)) / 100.0;
    auto d = build_assessment("a", 1, c.settings, m, c.auth);
    EXPECT_EQ(d.level, c.level) << c.attempts << "/" << c.failures;
    EXPECT_EQ(d.effective_action, c.action) << c.attempts << "/" << c.failures;
    EXPECT_EQ(d.reasons, c.reasons) << c.attempts << "/" << c.failures;
    EXPECT_EQ(d.local_heuristic_score, c.score) << c.attempts << "/" << c.failures;
  }
}

// Figures at the edges the health queries must agree on: attempts and
// replies of a campaign being deleted (hidden) no longer count, as they will
// not once its rows are gone, the window includes its first millisecond, each account reads only
// its own records, and a destination's current consent is its latest record
// with ties on the time broken by the higher id.
TEST_F(AccountsTest, HealthFiguresAtTheWindowEdgesAndAcrossConsentHistories) {
  // Two plain accounts keep transport calls out of the way; only the database rows below feed the
  // figures.
  std::string a = create_plain("unconfigured", "A");
  std::string b = create_plain("unconfigured", "B");
  const int64_t now = TestApp::kStart;
  const int64_t s = now - 24 * 3'600'000;  // A keeps the 24-hour default
  const int64_t sb = now - 3'600'000;      // B looks back one hour
  app.db([&](Connection& c) {
    // B's window shrinks to one hour, so its edge sb differs from A's edge s.
    c.execute("UPDATE account_sending_health_settings SET window_hours=1 WHERE account_id=?1", b);
    // j-live is paused and counts for A; j-arch is pending but belongs to an archived campaign, so
    // A's queuePending stays 0.
    c.exec("INSERT INTO jobs(id,workspace_id,job_type,status,created_at,updated_at) VALUES "
           "('j-live','local','campaign_send','paused',1,1),('j-arch','local','campaign_send','pending',1,1)");
    for (auto [cid, acc, job, archived] : {std::tuple{"a-live", a, "j-live", false}, {"a-arch", a, "j-arch", true},
                                           {"b-live", b, "", false}})
      c.execute("INSERT INTO campaigns(id,workspace_id,account_id,name,status,job_id,archived_at,created_at,updated_at) "
                "VALUES(?1,'local',?2,?1,'completed',nullif(?3,''),?4,1,1)",
                std::string(cid), acc, std::string(job), archived ? std::optional<int64_t>(5) : std::nullopt);
    // Replies for A: r1 at exactly s counts, r2 at s-1 falls outside, r3 has none, r4 sits in the
    // archived campaign. So A has 1 reply, and B has 1 from rb2 at sb.
    for (auto [rid, cid, replied] :
         {std::tuple{"r1", "a-live", std::optional<int64_t>(s)}, {"r2", "a-live", s - 1}, {"r3", "a-live", std::nullopt},
          {"r4", "a-arch", now - 5}, {"rb1", "b-live", std::nullopt}, {"rb2", "b-live", sb}})
      c.execute("INSERT INTO campaign_recipients(id,campaign_id,destination_normalized,consent_snapshot,status,replied_at) "
                "VALUES(?1,?2,?1,'opted_in','acknowledged',?3)",
                std::string(rid), std::string(cid), replied);
    int n = 0;
    // For A, r1's failure at s-1 is outside, its ambiguous at s and r2's failure at s+1 are
    // inside, r3's acknowledgement at now counts, and r4 is hidden: 3 attempts, 1 failure, 1
    // ambiguous, and 2 of 3 gives 66.67. For B, only rb1 at sb is inside.
    for (auto [rid, outcome, at] : {std::tuple{"r1", "failed", s - 1}, {"r1", "ambiguous", s}, {"r2", "failed", s + 1},
                                    {"r3", "acknowledged", now}, {"r4", "failed", s}, {"r4", "acknowledged", s - 1000},
                                    {"rb1", "failed", sb}, {"rb2", "failed", sb - 1}})
      c.execute("INSERT INTO campaign_attempts(id,recipient_id,idempotency_key,attempt_number,outcome,attempted_at) "
                "VALUES(?1,?2,?1,?3,?4,?5)",
                "att-" + std::to_string(++n), std::string(rid), n, std::string(outcome), at);
    // A's latest states are +X unknown, +V opted_in, +Y opted_out, +Z unknown and +W opted_out,
    // giving 2 opt-outs and 2 unknown. B's +X ends opted_in, and A's rows for +X never count for
    // B.
    for (auto [id, acc, dest, state, at] : {
             std::tuple{"ax1", a, "+X", "opted_in", s + 10}, {"ax2", a, "+X", "unknown", s + 10},  // tie: ax2 wins
             {"av9", a, "+V", "opted_in", s + 20}, {"av1", a, "+V", "unknown", s + 20},            // tie: av9 wins
             {"ay1", a, "+Y", "unknown", s + 5}, {"ay2", a, "+Y", "opted_out", s + 6},
             {"az1", a, "+Z", "unknown", s - 5},  // unknown counts whenever it was recorded
             {"aw0", a, "+W", "opted_out", s - 1}, {"aw1", a, "+W", "opted_out", s},
             {"bx0", b, "+X", "unknown", s + 1}, {"bx1", b, "+X", "opted_in", s + 30}})
      c.execute("INSERT INTO consent_records(id,account_id,normalized_destination,state,source,recorded_at) "
                "VALUES(?1,?2,?3,?4,'import',?5)",
                std::string(id), acc, std::string(dest), std::string(state), at);
  });
  auto health = app.ok("list_account_sending_health");
  ASSERT_EQ(health.size(), 2u);
  struct Want {
    std::string account;
    const char* metrics;
  } want[] = {
      {a, R"({"attempts":3,"failures":1,"ambiguous":1,"failureRatePercent":66.67,"replies":1,"optOuts":2,
              "unknownConsent":2,"queuePending":0,"queueRunning":0,"queuePaused":1})"},
      {b, R"({"attempts":1,"failures":1,"ambiguous":0,"failureRatePercent":100.0,"replies":1,"optOuts":0,
              "unknownConsent":0,"queuePending":0,"queueRunning":0,"queuePaused":0})"},
  };
  // Entries are compared by position: A first, then B.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(health[i]["accountId"], want[i].account);
    EXPECT_EQ(health[i]["metrics"], ojson::parse(want[i].metrics)) << want[i].account;
  }
}
