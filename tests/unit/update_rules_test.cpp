// Version parsing, the URL trust rule, release notes and the stored records.
#include <gtest/gtest.h>

#include "application/updates/release_version.h"
#include "application/updates/update_client.h"
#include "application/updates/update_records.h"
#include "application/updates/update_service.h"
#include "application/updates/update_url.h"

namespace {

// Pairs an input for parse_release_version with the canonical text that text() must return for it.
struct VersionCase {
  const char* text;
  const char* canonical;  // nullptr: no version
};

// Accepted forms may carry one leading "v" or "V", surrounding spaces, and a missing patch number,
// which becomes 0 ("1.2-beta" gives "1.2.0-beta"). Refused forms are a lone major, four parts,
// leading zeros in a numeric part or a numeric pre-release identifier, an empty pre-release or
// build, a doubled prefix, a non-numeric part and a major too large to hold.
TEST(ReleaseVersion, ParsesTheLenientReleaseForms) {
  const VersionCase cases[] = {
      {"v1.2", "1.2.0"},
      {"  V2.0.0-rc.1  ", "2.0.0-rc.1"},
      {"1.2-beta", "1.2.0-beta"},
      {"1.2+7", "1.2.0+7"},
      {"1.1.5", "1.1.5"},
      {"1.0.0-alpha-1.x+build.007", "1.0.0-alpha-1.x+build.007"},
      {"1", nullptr},
      {"1.2.3.4", nullptr},
      {"01.2.3", nullptr},
      {"1.2.3-01", nullptr},
      {"1.2.3-", nullptr},
      {"1.2.3+", nullptr},
      {"vv1.2.3", nullptr},
      {"", nullptr},
      {"1.2.x", nullptr},
      {"99999999999999999999.0.0", nullptr},
  };
  // ASSERT on accepted cases stops the test before v-> is read from an empty optional, so one bad
  // parse cannot crash the loop.
  for (const auto& c : cases) {
    auto v = parse_release_version(c.text);
    if (!c.canonical) {
      EXPECT_FALSE(v.has_value()) << c.text;
    } else {
      ASSERT_TRUE(v.has_value()) << c.text;
      EXPECT_EQ(v->text(), c.canonical) << c.text;
    }
  }
}

// Each neighbour in the list must rank strictly below the next. Numeric identifiers compare as
// numbers ("beta.2" < "beta.11"), and a numeric identifier ranks below a text one ("alpha.1" <
// "alpha.beta"). A pre-release ranks below its release. Build metadata then breaks ties ("1.0.0" <
// "1.0.0+1" < "1.0.0+2").
TEST(ReleaseVersion, OrdersBySemverPrecedenceThenBuild) {
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.0+1", "1.0.0+2", "1.0.1", "1.2.0",
                             "1.10.0", "2.0.0"};
  // Checking both compare(a, b) and compare(b, a) catches a comparison that is not antisymmetric.
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_semver(ascending[i]), b = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_LT(compare(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare(*b, *a), 0);
  }
  // Equality also looks at the build part, so the same release with and without "+7" is not equal.
  // A leading "v" is only input syntax and drops out.
  EXPECT_FALSE(*parse_semver("1.1.5") == *parse_semver("1.1.5+7"));
  EXPECT_TRUE(*parse_release_version("v1.1.5") == *parse_semver("1.1.5"));
}

// An address passes only if it is absolute, uses https and has no user name or password. Its host
// must match a listed host exactly, ignoring case, so a subdomain or an extended name of a trusted
// host is refused. A port is allowed.
TEST(UpdateUrl, TrustRuleRefusesEachUnsafeForm) {
  const std::vector<std::string> hosts = {"parlivo.tolvane.com", "drive.google.com"};
  struct Case {
    const char* url;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"https://parlivo.tolvane.com/download", nullptr},
      {"https://PARLIVO.tolvane.com:8443/download?x=1", nullptr},
      {"https://drive.google.com/file/d/abc/view", nullptr},
      {"not a url", "the update URL is invalid"},
      {"/relative/path", "the update URL is invalid"},
      {"http://parlivo.tolvane.com/download", "the update URL must use HTTPS"},
      {"https://user@parlivo.tolvane.com/", "the update URL cannot contain credentials"},
      {"https://user:pw@parlivo.tolvane.com/", "the update URL cannot contain credentials"},
      {"https://evil.parlivo.tolvane.com/", "the update URL host is not trusted"},
      {"https://parlivo.tolvane.com.evil.net/", "the update URL host is not trusted"},
      {"https://docs.google.com/x", "the update URL host is not trusted"},
  };
  for (const auto& c : cases) {
    auto r = validate_url(c.url, hosts);
    if (!c.error) {
      EXPECT_TRUE(r.ok()) << c.url;
    } else {
      ASSERT_FALSE(r.ok()) << c.url;
      // Every refusal has the Validation kind, whichever rule failed.
      EXPECT_EQ(r.error().kind, ErrorKind::Validation);
      EXPECT_EQ(r.error().detail, c.error) << c.url;
    }
  }
  // On success the address comes back in normal form: the host is lower-cased, the default port
  // 443 is dropped and an empty path becomes "/".
  EXPECT_EQ(validate_url("https://PARLIVO.tolvane.com:443", hosts).value(), "https://parlivo.tolvane.com/");
}

// An override is taken as given when it uses https, or plain http to 127.0.0.1. Any other http
// host or another scheme falls back to the built-in endpoint.
TEST(UpdateUrl, OverrideAcceptsOnlyHttpsOrLoopbackHttp) {
  EXPECT_EQ(UpdateConfig::with_endpoint("http://127.0.0.1:9/api/update/check").endpoint,
            "http://127.0.0.1:9/api/update/check");
  EXPECT_TRUE(UpdateConfig::with_endpoint("http://127.0.0.1:9/x").allow_loopback_http);
  EXPECT_EQ(UpdateConfig::with_endpoint("https://mirror.example/api").endpoint, "https://mirror.example/api");
  EXPECT_FALSE(UpdateConfig::with_endpoint("https://mirror.example/api").allow_loopback_http);
  // An empty override yields the built-in endpoint, which the following checks use as the fallback
  // value.
  std::string build = UpdateConfig::with_endpoint("").endpoint;
  EXPECT_EQ(UpdateConfig::with_endpoint("http://updates.example.net/api").endpoint, build);
  EXPECT_EQ(UpdateConfig::with_endpoint("ftp://127.0.0.1/x").endpoint, build);
  // A loopback override never lets http through for other hosts.
  auto cfg = UpdateConfig::with_endpoint("http://127.0.0.1:9/x");
  // allow_loopback_http is passed on to validate_url, and even with it set, plain http to a
  // non-loopback host fails.
  EXPECT_FALSE(validate_url("http://10.0.0.1/x", cfg.service_hosts, cfg.allow_loopback_http).ok());
}

// Sections are blocks split by "\n\n" that start with "Added: ", "Fixed: " or "Updated: ". The
// text after the heading is the first line, and each line is trimmed of spaces and "\r". Headings
// are case-sensitive, so the "added: x" block is dropped. The "capped" case below shows repeated
// headings append, so "Updated:y" is dropped because it lacks a space after the colon.
TEST(ReleaseNotes, SplitsSectionsAndLines) {
  auto n = parse_release_notes("Added: A\nB\n\nFixed: C\r\n D \n\nadded: x\n\nUpdated:y\n\nUpdated: U1");
  EXPECT_EQ(n.added, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(n.fixed, (std::vector<std::string>{"C", "D"}));
  EXPECT_EQ(n.updated, (std::vector<std::string>{"U1"}));

  // "\r\n\r\n" does not end a block, so the "Fixed" heading is read as a plain line of the Added
  // section.
  auto crlf = parse_release_notes("Added: A\r\n\r\nFixed: C");
  EXPECT_EQ(crlf.added, (std::vector<std::string>{"A", "Fixed: C"}));
  EXPECT_TRUE(crlf.fixed.empty());

  // The first block has 150 lines, and only line0 through line99 are kept. The later Added block
  // still adds "again", giving 101, so the limit of 100 applies per block and not per section.
  std::string many = "Added: ";
  for (int i = 0; i < 150; ++i) many += "line" + std::to_string(i) + "\n";
  many += "\nAdded: again";
  auto capped = parse_release_notes(many);
  ASSERT_EQ(capped.added.size(), 101u);
  EXPECT_EQ(capped.added[99], "line99");
  EXPECT_EQ(capped.added[100], "again");
}

// Builds a successful reply with a download address on a trusted host, so each case can change one
// field and hit one rule.
UpdateApiResponse reply(const char* current, std::optional<std::string> latest, bool available) {
  UpdateApiResponse r;
  r.ok = true;
  r.available = available;
  r.current_version = current;
  r.latest_version = std::move(latest);
  r.download_url = "https://parlivo.tolvane.com/download";
  r.message = "ok";
  return r;
}

// The installed version comes from the built-in config, "1.1.5", as the status test below shows.
// It must equal the reply's current version, build included, so "1.1.5+7" is refused. "available"
// must agree with whether latest is above current, and a missing latest must not be reported as
// available. Notes of 196,609 characters (192 KiB plus one) are refused as oversized. The download
// address goes through the trust rule, and the default hosts accept drive.usercontent.google.com.
TEST(ReplyValidation, ChecksVersionsAvailabilityAndDownloadAddress) {
  UpdateConfig cfg = UpdateConfig::with_endpoint("");
  struct Case {
    UpdateApiResponse r;
    const char* error;
  };
  // Takes the reply by value, so each case changes its own copy.
  auto with_url = [](UpdateApiResponse r, const char* url) {
    r.download_url = url;
    return r;
  };
  auto not_ok = reply("1.1.5", "1.1.6", true);
  not_ok.ok = false;
  auto long_notes = reply("1.1.5", "1.1.6", true);
  long_notes.notes = std::string(196'609, 'x');
  Case cases[] = {
      {reply("1.1.5", "1.1.6", true), nullptr},
      {reply("v1.1.5", "1.1.5", false), nullptr},
      {reply("1.1.5", std::nullopt, false), nullptr},
      {not_ok, "the update service reported an unavailable result"},
      {long_notes, "the update service returned oversized data"},
      {reply("1.1.5+7", "1.1.6", true), "the update response is for a different installed version"},
      {reply("banana", "1.1.6", true), "the update service returned an invalid version"},
      {reply("1.1.5", "1.1.4", true), "the update service returned inconsistent availability"},
      {reply("1.1.5", "1.1.6", false), "the update service returned inconsistent availability"},
      {reply("1.1.5", std::nullopt, true), "the update service returned inconsistent availability"},
      {reply("1.1.5", "next", true), "the update service returned an invalid version"},
      {with_url(reply("1.1.5", "1.1.6", true), "http://parlivo.tolvane.com/d"), "the update URL must use HTTPS"},
      {with_url(reply("1.1.5", "1.1.6", true), "https://u@parlivo.tolvane.com/d"),
       "the update URL cannot contain credentials"},
      {with_url(reply("1.1.5", "1.1.6", true), "https://example.com/d"), "the update URL host is not trusted"},
      {with_url(reply("1.1.5", "1.1.6", true), "https://drive.usercontent.google.com/download?id=1"), nullptr},
  };
  for (auto& c : cases) {
    auto r = validate_response(cfg, c.r);
    if (!c.error) {
      EXPECT_TRUE(r.ok()) << c.r.current_version << " " << c.r.latest_version.value_or("-");
    } else {
      ASSERT_FALSE(r.ok()) << c.error;
      EXPECT_EQ(r.error().detail, c.error);
    }
  }
}

// status_from_response normalizes "v1.2" to "1.2.0" and marks the status ignored because the
// ignored version passed in equals that text. A published_at made only of spaces becomes absent,
// while any other value is kept untrimmed. The timestamp passed in becomes last_checked_at.
TEST(UpdateStatusRecords, ReplyBecomesStatusInNormalForm) {
  UpdateConfig cfg = UpdateConfig::with_endpoint("");
  auto r = reply("1.1.5", "v1.2", true);
  r.published_at = "   ";
  auto s = status_from_response(cfg, r, 42, std::string("1.2.0"));
  EXPECT_EQ(s.state, "available");
  EXPECT_EQ(s.latest_version, "1.2.0");
  EXPECT_TRUE(s.ignored);
  EXPECT_FALSE(s.published_at.has_value());
  EXPECT_EQ(s.last_checked_at, 42);
  r.published_at = " 2026-01-02 ";
  EXPECT_EQ(status_from_response(cfg, r, 42, std::nullopt).published_at, " 2026-01-02 ");

  // The JSON keeps every key, nulls included, in the documented order.
  auto j = to_json(UpdateStatus::initial(cfg));
  std::vector<std::string> keys;
  // The keys are collected in iteration order, so the test fails on a missing key, an extra key or
  // a reordered key.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"state", "currentVersion", "latestVersion", "updateAvailable", "ignored",
                                            "channel", "publishedAt", "lastCheckedAt", "notes", "downloadPageUrl",
                                            "errorCode"}));
  EXPECT_EQ(j["currentVersion"], "1.1.5");
}

// A stored record must survive to_json and back unchanged. An unknown top-level key or notes
// section is refused. The three keys of the minimal record are enough, and a formatVersion of 256
// is refused.
TEST(UpdateStatusRecords, StoredRecordIsReadStrictly) {
  UpdateConfig cfg = UpdateConfig::with_endpoint("");
  StoredUpdateState s = StoredUpdateState::defaults(cfg);
  s.ignored_version = "1.1.6";
  s.last_result = status_from_response(cfg, reply("1.1.5", "1.1.6", true), 7, std::nullopt);
  ojson j = to_json(s);
  auto back = stored_state_from_json(j);
  ASSERT_TRUE(back);
  EXPECT_EQ(to_json(*back), j);
  EXPECT_TRUE(status_from_stored(cfg, *back).ignored);

  ojson extra = j;
  extra["surprise"] = 1;
  EXPECT_FALSE(stored_state_from_json(extra));
  ojson bad_notes = j;
  bad_notes["lastResult"]["notes"]["other"] = ojson::array();
  EXPECT_FALSE(stored_state_from_json(bad_notes));
  ojson minimal = {{"formatVersion", 1}, {"serviceApiUrl", "a"}, {"serviceDownloadUrl", "b"}};
  EXPECT_TRUE(stored_state_from_json(minimal));
  minimal["formatVersion"] = 256;
  EXPECT_FALSE(stored_state_from_json(minimal));

  // A result remembered by another installed version is forgotten.
  s.last_result->current_version = "1.1.4";
  // A remembered result is dropped when its current version differs from the installed one, and
  // the status falls back to "not_checked".
  EXPECT_EQ(status_from_stored(cfg, s).state, "not_checked");
}

}  // namespace
