/*
 * Drives the cloud transport against the fake Graph API. The tests cover the phone-number lookup
 * on connect, mapping of Graph error envelopes and oversized answers, network failures, credential
 * checks and storage, and the base-address override from the environment. They also cover text,
 * media and template sends, and template listing, deletion and submission. Most tests call one
 * public transport method and then read the fake's request log to check method, path, query,
 * headers and body. Others script one canned answer to see which error detail it maps to. Scripts
 * and logs are cleared between cases so each case sees only its own answer and requests.
 */
#include "meta_transport_fixture.h"

#include <cstdlib>

using nlohmann::json;

namespace {

// Builds one phone-number entry; a nullopt name or number leaves the key out entirely, so the
// cases can tell a missing field from a blank one.
json phone(const std::string& id, std::optional<std::string> name, std::optional<std::string> number) {
  json e{{"id", id}, {"quality_rating", "GREEN"}};
  if (name) e["verified_name"] = *name;
  if (number) e["display_phone_number"] = *number;
  return e;
}

// Builds a scripted answer for the fake; only callers aiming at one endpoint, such as /messages or
// /uploads, set the path suffix.
FakeGraphApi::Script reply(int status, std::string body, std::string suffix = "") {
  FakeGraphApi::Script s;
  s.status = status;
  s.body = std::move(body);
  s.path_suffix = std::move(suffix);
  return s;
}

}  // namespace

TEST_F(MetaTransportTest, ConnectNamesTheMatchingNumberOfTheFirstPage) {
  // The identity trims the verified name and number and joins them with a separator. A blank name
  // falls back to the number, and with neither field present it falls back to the phone ID, yet a
  // blank name with no number gives an empty string.
  struct Case {
    json entry;
    std::string identity;
  } cases[] = {
      {phone(kPhone, " Acme Store ", " +60 12-345 6789 "), "Acme Store \xC2\xB7 +60 12-345 6789"},
      {phone(kPhone, "   ", "+60 1"), "+60 1"},
      {phone(kPhone, "   ", std::nullopt), ""},
      {phone(kPhone, std::nullopt, "+60 2"), "+60 2"},
      {phone(kPhone, std::nullopt, std::nullopt), std::string("Meta phone ") + kPhone},
  };
  for (const auto& c : cases) {
    // The entry whose ID is kPhone with a leading zero comes first, so connect must match the
    // exact ID rather than take the first entry.
    api.set_phone_numbers(kWaba, json::array({phone("0" + std::string(kPhone), "Other", "x"), c.entry}));
    auto r = transport->connect("acc-1");
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    EXPECT_EQ(r->state, "connected");
    EXPECT_EQ(r->identity_display, c.identity) << c.entry.dump();
  }
  // The request shape is checked on the last connect made by the loop.
  auto req = api.requests().back();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.path, std::string("/v24.0/") + kWaba + "/phone_numbers");
  // The comma-separated field list is percent-encoded, and the page size of 100 is what the
  // overflow case below relies on.
  EXPECT_EQ(req.query, "fields=id%2Cdisplay_phone_number%2Cverified_name%2Cquality_rating&limit=100");
  EXPECT_EQ(req.header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(req.header("User-Agent"), "Parlivo/1.1.5");

  // Only the first answer of at most 100 numbers is looked at.
  json many = json::array();
  // Indices 0 to 99 fill the first page, putting the matching number at position 101, so connect
  // rejects the account as if the ID belonged to another WABA.
  for (int i = 0; i < 100; ++i) many.push_back(phone(std::to_string(9000000 + i), "n", "x"));
  many.push_back(phone(kPhone, "Acme", "x"));
  api.set_phone_numbers(kWaba, many);
  auto r = transport->connect("acc-1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(error_text(r.error()), "AUTHENTICATION_REQUIRED the phone-number ID does not belong to the supplied WABA");
}

TEST_F(MetaTransportTest, ErrorEnvelopesMapToTheirKinds) {
  // Status and Graph error code combine. Codes 4, 80007, 130429 and 131048 mean rate limiting even
  // under a 500. A 401 or 403 means an authentication failure whatever the code, which is why
  // 131026 maps differently under 403 and 400.
  struct Case {
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {400, R"({"error":{"code":190}})", "AUTHENTICATION_REQUIRED Meta rejected the token or its WhatsApp permissions"},
      {500, R"({"error":{"code":4}})", "RATE_LIMITED Meta rate-limited the request"},
      {400, R"({"error":{"code":80007}})", "RATE_LIMITED Meta rate-limited the request"},
      {400, R"({"error":{"code":130429}})", "RATE_LIMITED Meta rate-limited the request"},
      {400, R"({"error":{"code":131048}})", "RATE_LIMITED Meta rate-limited the request"},
      {403, R"({"error":{"code":131026}})", "AUTHENTICATION_REQUIRED Meta rejected the token or its WhatsApp permissions"},
      {401, "", "AUTHENTICATION_REQUIRED Meta rejected the token or its WhatsApp permissions"},
      {429, "{}", "RATE_LIMITED Meta rate-limited the request"},
      {502, "not json", "NETWORK_ERROR Meta is temporarily unavailable"},
      {400, R"({"error":{"code":131026}})", "TRANSPORT_UNAVAILABLE META_MESSAGE_UNDELIVERABLE"},
      {400, R"({"error":{"code":131030}})", "TRANSPORT_UNAVAILABLE META_RECIPIENT_NOT_ALLOWED"},
      {400, R"({"error":{"code":131047}})", "TRANSPORT_UNAVAILABLE META_SERVICE_WINDOW_CLOSED"},
      {400, R"({"error":{"code":100,"error_subcode":33,"error_data":{"details":"bad|param"},"fbtrace_id":"Ab1"}})",
       "TRANSPORT_UNAVAILABLE META_REQUEST_REJECTED | code=100 | subcode=33 | details=bad;param | trace=Ab1"},
      {400, R"({"error":{}})", "TRANSPORT_UNAVAILABLE META_REQUEST_REJECTED"},
      {400, R"({"error":{"code":100,"error_data":{"details":"\u0001\u0002\u0085"},"fbtrace_id":" "}})",
       "TRANSPORT_UNAVAILABLE META_REQUEST_REJECTED | code=100"},
      {400, "not json", "TRANSPORT_UNAVAILABLE META_REQUEST_REJECTED"},
      // A member of the wrong type makes the whole envelope unreadable.
      {400, R"({"error":{"code":"190"}})", "TRANSPORT_UNAVAILABLE META_REQUEST_REJECTED"},
      {200, "not json", "TRANSPORT_UNAVAILABLE META_RESPONSE_INVALID"},
      {200, R"({"paging":{}})", "TRANSPORT_UNAVAILABLE META_RESPONSE_INVALID"},
  };
  // Rejected requests keep code, subcode, details and trace as pipe-separated fields, with a pipe
  // inside details turned into a semicolon; fields that are blank or hold only control characters
  // are dropped. A 200 body that is not JSON or lacks data is invalid, and a 5xx body that is not
  // JSON is a network error.
  for (const auto& c : cases) {
    // Each case must see only its own scripted answer.
    api.clear_scripts();
    api.script(reply(c.status, c.body));
    auto r = transport->connect("acc-1");
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(error_text(r.error()), c.expected) << c.status << " " << c.body;
  }
}

TEST_F(MetaTransportTest, DetailIsCutAtItsLimitBeforeTrimming) {
  std::string details = "  " + std::string(300, 'd');
  // Cut first, trimmed second: the 302-character details keep their first 240 characters, two of
  // them the leading spaces, and trimming then leaves 238 letters. The 100-character trace is cut
  // to 80.
  auto e = meta_cloud::map_meta_error(400, meta_cloud::MetaApiError{100, std::nullopt, details, std::string(100, 't')});
  EXPECT_EQ(e.detail, "META_REQUEST_REJECTED | code=100 | details=" + std::string(238, 'd') + " | trace=" +
                          std::string(80, 't'));
}

TEST_F(MetaTransportTest, AnswersAreCappedAtOneMebibyte) {
  api.set_phone_numbers(kWaba, json::array({phone(kPhone, "Acme", "1")}));
  std::string page = json{{"data", json::array({phone(kPhone, "Acme", "1")})}}.dump();
  // Pads the serialised page with spaces to exactly size bytes; size must be at least page.size(),
  // since the subtraction is unsigned.
  auto padded = [&](size_t size) { return page + std::string(size - page.size(), ' '); };

  // Exactly 1,048,576 bytes is still accepted, so the cap is inclusive.
  api.script(reply(200, padded(1'048'576)));
  auto exact = transport->connect("acc-1");
  EXPECT_TRUE(exact.ok()) << error_text(exact.error());

  // One byte over the cap, a declared length over the cap with a small body, and an oversized 500
  // all give the same error. So the length check runs before the status is mapped.
  struct Case {
    FakeGraphApi::Script script;
  } cases[3];
  cases[0].script = reply(200, padded(1'048'577));
  cases[1].script = reply(200, page);
  cases[1].script.declared_length = 1'048'577;
  cases[2].script = reply(500, std::string(2'000'000, 'x'));  // size comes before status
  for (auto& c : cases) {
    api.clear_scripts();
    api.script(c.script);
    auto r = transport->connect("acc-1");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(error_text(r.error()), "TRANSPORT_UNAVAILABLE META_RESPONSE_TOO_LARGE");
  }
}

TEST_F(MetaTransportTest, RedirectIsNeverFollowed) {
  auto s = reply(302, "");
  s.location = api.base() + "/v24.0/" + kWaba + "/elsewhere";
  api.script(s);
  auto r = transport->connect("acc-1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(error_text(r.error()), "TRANSPORT_UNAVAILABLE META_REQUEST_REJECTED");
  // The 302 maps to a rejected request, and the log holds only the original lookup, so the
  // Location target was never requested.
  auto log = api.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].path, std::string("/v24.0/") + kWaba + "/phone_numbers");
}

TEST_F(MetaTransportTest, ConnectionFailuresAndTimeOutsAreNetworkErrors) {
  {
    // The listener lives only inside this block, which ends before the next rebuild points the
    // transport elsewhere.
    DroppingListener dropper;
    rebuild(GraphLimits{}, dropper.base() + "/");
    // This failure reads "request failed", while the refused connection and the slow answer below
    // both read "did not complete".
    auto r = transport->connect("acc-1");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(error_text(r.error()), "NETWORK_ERROR the Meta Graph request failed");
  }
  rebuild(GraphLimits{}, "http://127.0.0.1:9/");  // nothing listens: refused
  auto refused = transport->connect("acc-1");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(error_text(refused.error()), "NETWORK_ERROR the Meta Graph request did not complete");

  // With these limits the fake's 1,000 ms delay is too long and the request ends unfinished;
  // latency is set back to 0 right after the call.
  rebuild(GraphLimits{2'000, 300, 1'048'576});
  api.latency_ms = 1'000;
  auto slow = transport->connect("acc-1");
  api.latency_ms = 0;
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(error_text(slow.error()), "NETWORK_ERROR the Meta Graph request did not complete");
}

TEST_F(MetaTransportTest, CredentialsAreCheckedInOrderAndStoredOnlyInTheSecretStore) {
  // Each case breaks one field and may break later ones too. The fourth case has a bad phone ID
  // and a short token but reports the phone ID, so checks run WABA ID, phone ID, version, token.
  // Tokens of 19 or 4,097 characters, or with a trailing tab or trailing non-ASCII pair, fail the
  // shape check.
  struct Case {
    TransportCredentials creds;
    std::string expected;
  } cases[] = {
      {{"1234", kPhone, "v24.0", SecretText(kToken)}, "the Meta WABA ID must contain 5 to 32 digits"},
      {{std::string(33, '1'), kPhone, "v24.0", SecretText(kToken)}, "the Meta WABA ID must contain 5 to 32 digits"},
      {{" 12345", kPhone, "v24.0", SecretText(kToken)}, "the Meta WABA ID must contain 5 to 32 digits"},
      {{kWaba, "12a45", "v24.0", SecretText("short")}, "the Meta phone-number ID must contain 5 to 32 digits"},
      {{kWaba, kPhone, "V24.0", SecretText(kToken)}, "the Graph API version must use the vNN.N format"},
      {{kWaba, kPhone, "v24.0", SecretText(std::string(19, 't'))}, "the Meta access token has an invalid shape"},
      {{kWaba, kPhone, "v24.0", SecretText(std::string(4097, 't'))}, "the Meta access token has an invalid shape"},
      {{kWaba, kPhone, "v24.0", SecretText(std::string(20, 't') + "\t")}, "the Meta access token has an invalid shape"},
      {{kWaba, kPhone, "v24.0", SecretText(std::string(20, 't') + "\xC2\x85")},
       "the Meta access token has an invalid shape"},
  };
  for (const auto& c : cases) {
    auto r = transport->configure_account("acc-2", c.creds);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().detail, c.expected);
  }
  // A failed configure_account writes nothing: the secret key is "messaging-meta-cloud-" plus the
  // account ID, and acc-2 has no entry.
  EXPECT_FALSE(std::get<std::optional<std::string>>(secrets->get_secret("messaging-meta-cloud-acc-2")).has_value());

  // Accepted versions are v, one to three digits, a dot and one or two digits, with no missing
  // parts, capitals or surrounding spaces.
  for (std::string v : {"v24.0", "v1.0", "v999.99"}) EXPECT_TRUE(meta_cloud::validate_graph_version(v).ok()) << v;
  for (std::string v : {"24.0", "V24.0", "v24", "v1234.0", "v24.000", "v.0", "v24.0 "})
    EXPECT_FALSE(meta_cloud::validate_graph_version(v).ok()) << v;

  // The stored secret is compact JSON with camelCase keys in a fixed order, the token included as
  // plain text inside the store.
  std::string stored = *std::get<std::optional<std::string>>(secrets->get_secret("messaging-meta-cloud-acc-1"));
  EXPECT_EQ(stored, std::string(R"({"wabaId":"1234567","phoneNumberId":"7654321","graphApiVersion":"v24.0",)") +
                        R"("accessToken":")" + kToken + "\"}");

  // Unparsable stored JSON still reads as ready in diagnostics but fails connect, while a missing
  // secret shows in both.
  secrets->set_secret("messaging-meta-cloud-acc-3", "{not json");
  auto diag = transport->diagnostics("acc-3");
  EXPECT_EQ(diag.status, "ready");
  auto bad = transport->connect("acc-3");
  EXPECT_EQ(error_text(bad.error()), "AUTHENTICATION_REQUIRED stored Meta credentials are invalid");
  auto missing = transport->connect("acc-4");
  EXPECT_EQ(error_text(missing.error()), "AUTHENTICATION_REQUIRED Meta credentials are missing");
  EXPECT_EQ(transport->diagnostics("acc-4").detail_code, "META_CREDENTIALS_MISSING");
  // With the store unavailable, both diagnostics and connect report it, connect as an internal
  // error.
  secrets->set_unavailable(true);
  EXPECT_EQ(transport->diagnostics("acc-1").detail_code, "SECURE_STORE_UNAVAILABLE");
  EXPECT_EQ(error_text(transport->connect("acc-1").error()),
            "INTERNAL_ERROR the operating system secure store is unavailable");
}

TEST_F(MetaTransportTest, BaseAddressOverrideFollowsTheRemoteServiceRule) {
  struct Case {
    const char* env;
    std::string base;
    bool plain;
  } cases[] = {
      {"http://127.0.0.1:4567/some/path?x=1", "http://127.0.0.1:4567/", true},
      {"https://graph.example.test:8443/v1", "https://graph.example.test:8443/", false},
      {"http://graph.example.test/", "https://graph.facebook.com/", false},
      {"http://user:pw@127.0.0.1:4567/", "https://graph.facebook.com/", false},
      {"ftp://127.0.0.1/", "https://graph.facebook.com/", false},
      {"", "https://graph.facebook.com/", false},
  };
  // The variable is saved and restored so later tests see the environment unchanged; keep copies
  // the value because setenv may invalidate the pointer getenv returned.
  const char* saved = std::getenv("PARLIVO_GRAPH_BASE_URL");
  std::string keep = saved ? saved : "";
  for (const auto& c : cases) {
    setenv("PARLIVO_GRAPH_BASE_URL", c.env, 1);
    auto b = graph_base_from_environment();
    EXPECT_EQ(b.url, c.base) << c.env;
    EXPECT_EQ(b.plain_http, c.plain) << c.env;
  }
  if (saved)
    setenv("PARLIVO_GRAPH_BASE_URL", keep.c_str(), 1);
  else
    unsetenv("PARLIVO_GRAPH_BASE_URL");
}

TEST_F(MetaTransportTest, ConsecutiveSendsReuseOneConnection) {
  // Twenty sends counted as one connection by the fake show the client keeps the connection open
  // between requests.
  for (int i = 0; i < 20; ++i) {
    auto r = transport->send_text(SendTextRequest{"acc-1", "+60123456789", "hello", "k"});
    ASSERT_TRUE(r.ok()) << error_text(r.error());
  }
  EXPECT_EQ(api.connections.load(), 1);
}

TEST_F(MetaTransportTest, TextMessagesAndTheirReceipts) {
  // The destination is trimmed and its plus sign dropped before it goes into the to field.
  auto r = transport->send_text(SendTextRequest{"acc-1", "  +601234567890 ", "hi there", "campaign:r1:1"});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->ambiguous);
  EXPECT_TRUE(r->message_id && r->message_id->rfind("wamid.", 0) == 0);
  auto req = api.requests().back();
  EXPECT_EQ(req.path, std::string("/v24.0/") + kPhone + "/messages");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  // The body has a fixed key order and preview_url set to false; the request's last field, here
  // "campaign:r1:1", never reaches it.
  EXPECT_EQ(req.body,
            R"({"messaging_product":"whatsapp","recipient_type":"individual","to":"601234567890","type":"text",)"
            R"("text":{"preview_url":false,"body":"hi there"}})");
  EXPECT_EQ(req.body.find("campaign:r1:1"), std::string::npos);

  // Two plus signs, a hyphen, six digits and twenty-one digits are all refused with the same
  // message.
  for (std::string d : {std::string("++60123456789"), std::string("+60-12345678"), std::string("123456"), std::string(21, '1')}) {
    auto bad = transport->send_text(SendTextRequest{"acc-1", d, "x", "k"});
    EXPECT_EQ(bad.error().detail, "the WhatsApp destination must be an international phone number") << d;
  }
  std::string four_k;
  // 4,096 copies of a three-byte sequence make 12,288 bytes; the limit counts characters, so this
  // passes and one more character fails.
  for (int i = 0; i < 4096; ++i) four_k += "\xE4\xBD\xA0";
  EXPECT_TRUE(transport->send_text(SendTextRequest{"acc-1", "60123456789", four_k, "k"}).ok());
  EXPECT_EQ(transport->send_text(SendTextRequest{"acc-1", "60123456789", four_k + "x", "k"}).error().detail,
            "Meta text messages must contain 1 to 4096 characters");
  // A lone space counts as one character, so text is not trimmed or checked for blankness before
  // sending.
  EXPECT_TRUE(transport->send_text(SendTextRequest{"acc-1", "60123456789", " ", "k"}).ok());
}

// A 2xx answer whose body cannot be used may still mean WhatsApp took the
// message: the receipt is ambiguous (no id), never a rejection, so delivery
// does not send it a second time.
TEST_F(MetaTransportTest, UnusableSuccessAnswersGiveAnAmbiguousReceipt) {
  FakeGraphApi::Script dropped = reply(200, "", "/messages");
  dropped.drop_after_headers = true;
  // A 201 with an over-cap body counts as ambiguous here, whereas connect treats an oversized
  // answer as an error.
  FakeGraphApi::Script cases[] = {
      reply(200, "not json", "/messages"),
      reply(200, R"({"messages":[]})", "/messages"),
      reply(200, R"({"messages":[{"id":""}]})", "/messages"),
      reply(200, R"({"contacts":[]})", "/messages"),
      reply(201, std::string(1'048'577, ' '), "/messages"),
      dropped,
  };
  for (const auto& c : cases) {
    api.clear_scripts();
    api.script(c);
    auto r = transport->send_text(SendTextRequest{"acc-1", "60123456789", "hi", "k"});
    ASSERT_TRUE(r.ok()) << c.body.substr(0, 40) << " " << error_text(r.error());
    EXPECT_TRUE(r->ambiguous);
    EXPECT_FALSE(r->message_id.has_value());
  }
  api.clear_scripts();
  // With several ids, the first one is taken.
  api.script(reply(200, R"({"messages":[{"id":"wamid.A"},{"id":"wamid.B"}]})", "/messages"));
  EXPECT_EQ(transport->send_text(SendTextRequest{"acc-1", "60123456789", "hi", "k"})->message_id, "wamid.A");
  api.clear_scripts();
  // An error envelope on a send is still a rejection, not an ambiguous receipt.
  api.script(reply(400, R"({"error":{"code":131047}})", "/messages"));
  EXPECT_EQ(transport->send_text(SendTextRequest{"acc-1", "60123456789", "hi", "k"}).error().detail,
            "META_SERVICE_WINDOW_CLOSED");
}

TEST_F(MetaTransportTest, MediaMessagesUploadTheFileThenSendIt) {
  auto doc = attachment("templates/a.pdf", "document", "application/pdf", 2048, "Price list.pdf");
  // A media send makes two requests: a multipart upload to /media, then the message that refers to
  // it.
  auto r = transport->send_media(SendMediaRequest{"acc-1", "60123456789", "See attached", doc, "k"});
  ASSERT_TRUE(r.ok()) << error_text(r.error());
  auto log = api.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].path, std::string("/v24.0/") + kPhone + "/media");
  EXPECT_NE(log[0].header("Content-Type").find("multipart/form-data"), std::string::npos);
  ASSERT_EQ(log[0].files.size(), 2u);  // listed by name
  EXPECT_EQ(log[0].files[1].name, "messaging_product");
  EXPECT_EQ(log[0].files[1].content, "whatsapp");
  EXPECT_EQ(log[0].files[0].name, "file");
  EXPECT_EQ(log[0].files[0].filename, "Price list.pdf");
  EXPECT_EQ(log[0].files[0].content_type, "application/pdf");
  EXPECT_EQ(log[0].files[0].content.size(), 2048u);
  // The message type follows the attachment kind, and filename and caption come from the request.
  auto body = json::parse(log[1].body);
  EXPECT_EQ(body["type"], "document");
  EXPECT_EQ(body["document"]["filename"], "Price list.pdf");
  EXPECT_EQ(body["document"]["caption"], "See attached");

  // Kind "voice" is sent as type audio with voice set to true.
  auto ogg = attachment("v.ogg", "voice", "audio/ogg", 100);
  ASSERT_TRUE(transport->send_media(SendMediaRequest{"acc-1", "60123456789", "", ogg, "k"}).ok());
  auto voice = json::parse(api.requests().back().body);
  EXPECT_EQ(voice["type"], "audio");
  EXPECT_EQ(voice["audio"]["voice"], true);

  struct Case {
    // Rejected: 5,242,881 bytes for an image, a MIME type in capitals, any caption on a webp image
    // even a blank one, 1,025 caption characters, and a blank file name. Also rejected are paths
    // with dot segments, absolute paths, and a declared size one above the file. The c.png cases
    // rely on the 10-byte file written by the caption case.
    OutboundAttachment a;
    std::string caption;
    std::string expected;
  } cases[] = {
      {attachment("big.png", "image", "image/png", 5'242'881), "", "META_MEDIA_TYPE_OR_SIZE_UNSUPPORTED"},
      {attachment("caps.png", "image", "IMAGE/PNG", 10), "", "META_MEDIA_TYPE_OR_SIZE_UNSUPPORTED"},
      {attachment("s.webp", "image", "image/webp", 10), " ", "voice and sticker messages cannot include a caption"},
      {attachment("c.png", "image", "image/png", 10), std::string(1025, 'c'),
       "media captions are limited to 1024 characters"},
      {OutboundAttachment{"x", "image", "   ", "image/png", 10, "c.png"}, "", "the attachment metadata is invalid"},
      {OutboundAttachment{"x", "image", "a.png", "image/png", 10, "../c.png"}, "",
       "the attachment path is outside managed storage"},
      {OutboundAttachment{"x", "image", "a.png", "image/png", 10, "./c.png"}, "",
       "the attachment path is outside managed storage"},
      {OutboundAttachment{"x", "image", "a.png", "image/png", 10, "/etc/passwd"}, "",
       "the attachment path is outside managed storage"},
      {OutboundAttachment{"x", "image", "a.png", "image/png", 11, "c.png"}, "",
       "the attachment size changed after it was imported"},
  };
  // Clearing the log first lets the count below show that no case reached the fake.
  api.clear_requests();
  for (const auto& c : cases) {
    auto bad = transport->send_media(SendMediaRequest{"acc-1", "60123456789", c.caption, c.a, "k"});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().detail, c.expected) << c.a.safe_relative_path;
  }
  EXPECT_EQ(api.request_count(), 0u);
  // A symlink inside the directory that points outside it is refused like any other escaping path.
  std::filesystem::create_symlink("/etc/hostname", attachments.path() / "link.png");
  auto link = transport->send_media(SendMediaRequest{
      "acc-1", "60123456789", "", OutboundAttachment{"x", "image", "a.png", "image/png", 10, "link.png"}, "k"});
  EXPECT_EQ(link.error().detail, "the attachment path is outside managed storage");
}

TEST_F(MetaTransportTest, TemplateMessagesCarryTheirComponents) {
  SendCampaignRequest r;
  r.account_id = "acc-1";
  r.destination = "+60123456789";
  r.delivery_mode = "meta_template";
  // Template name, header text, parameter text and URL button text are all trimmed before sending.
  r.template_name = "  order_update ";
  r.template_language = "en_US";
  r.header = TextTemplateHeader{" Ali ", std::string("customer")};
  r.body_parameters = {{" A-17 ", std::string("order_id")}, {"RM 20", std::nullopt}};
  r.buttons = {{"url", " track/17 ", std::nullopt, std::nullopt, 3},
               {"voice_call", "", 60u, std::nullopt, 4},
               {"flow", "tok", std::nullopt, json::object(), 5},
               {"copy_code", "SAVE20", std::nullopt, std::nullopt, 6}};
  auto sent = transport->send_campaign(r);
  ASSERT_TRUE(sent.ok()) << error_text(sent.error());
  auto body = json::parse(api.requests().back().body);
  EXPECT_EQ(body["type"], "template");
  EXPECT_EQ(body["to"], "60123456789");
  EXPECT_EQ(body["template"]["name"], "order_update");
  EXPECT_EQ(body["template"]["language"], json({{"code", "en_US"}}));
  auto comps = body["template"]["components"];
  // The six components are the header, the body, and one per button. The button index becomes a
  // string, the TTL becomes ttl_minutes, a flow gets an action object and copy_code becomes
  // coupon_code.
  ASSERT_EQ(comps.size(), 6u);
  EXPECT_EQ(comps[0], json::parse(R"({"type":"header","parameters":[{"type":"text","text":"Ali","parameter_name":"customer"}]})"));
  EXPECT_EQ(comps[1]["parameters"][0], json::parse(R"({"type":"text","text":"A-17","parameter_name":"order_id"})"));
  EXPECT_EQ(comps[1]["parameters"][1], json::parse(R"({"type":"text","text":"RM 20"})"));
  EXPECT_EQ(comps[2], json::parse(R"({"type":"button","sub_type":"url","index":"3","parameters":[{"type":"text","text":"track/17"}]})"));
  EXPECT_EQ(comps[3], json::parse(R"({"type":"button","sub_type":"voice_call","parameters":[{"type":"ttl_minutes","ttl_minutes":60}]})"));
  EXPECT_EQ(comps[4]["parameters"][0]["action"], json::parse(R"({"flow_token":"tok","flow_action_data":{}})"));
  EXPECT_EQ(comps[5]["parameters"][0], json::parse(R"({"type":"coupon_code","coupon_code":"SAVE20"})"));

  SendCampaignRequest bare = r;
  bare.header.reset();
  bare.body_parameters.clear();
  bare.buttons.clear();
  ASSERT_TRUE(transport->send_campaign(bare).ok());
  // With no header, parameters or buttons, the components key is left out rather than sent empty.
  EXPECT_FALSE(json::parse(api.requests().back().body)["template"].contains("components"));

  struct Case {
    // Delivery mode, template name and language are case-sensitive. Coordinates are trimmed and
    // their bounds are inclusive, so " -90 " with 180 passes and the blank address fails, while
    // NaN and 90.0001 fail. Button index 10, uppercase button types, a TTL of 43,201, payloads
    // over 512, non-object flow data and codes over 20 characters fail.
    std::function<void(SendCampaignRequest&)> change;
    std::string expected;
  } cases[] = {
      {[](auto& q) { q.delivery_mode = "Meta_Template"; }, "the campaign delivery mode is invalid"},
      {[](auto& q) { q.template_name = "Order"; }, "the Meta template name must use lowercase letters, numbers, and underscores"},
      {[](auto& q) { q.template_language = "en_us"; }, "the Meta template language code is invalid"},
      {[](auto& q) { q.body_parameters = {{"   ", std::nullopt}}; }, "Meta template parameters must contain 1 to 1,024 characters"},
      {[](auto& q) { q.body_parameters = {{"v", std::string("1abc")}}; }, "named Meta parameters must use lowercase letters, numbers, and underscores"},
      {[](auto& q) { q.header = LocationTemplateHeader{"90.0001", "0", "n", "a"}; }, "the Meta location latitude is invalid"},
      {[](auto& q) { q.header = LocationTemplateHeader{"nan", "0", "n", "a"}; }, "the Meta location latitude is invalid"},
      {[](auto& q) { q.header = LocationTemplateHeader{" -90 ", "180", "n", " "}; }, "Meta template locations require a name and address up to 1,000 characters"},
      {[](auto& q) { q.buttons = {{"url", "x", std::nullopt, std::nullopt, 10}}; }, "Meta template button configuration is invalid"},
      {[](auto& q) { q.buttons = {{"URL", "x", std::nullopt, std::nullopt, 1}}; }, "Meta template button configuration is invalid"},
      {[](auto& q) { q.buttons = {{"voice_call", "", 43'201u, std::nullopt, 1}}; }, "Meta voice call button TTL is invalid"},
      {[](auto& q) { q.buttons = {{"voice_call", " ", std::nullopt, std::nullopt, 1}}; }, "Meta voice call button has no send-time override"},
      {[](auto& q) { q.buttons = {{"voice_call", std::string(513, 'p'), std::nullopt, std::nullopt, 1}}; }, "Meta voice call payload exceeds 512 characters"},
      {[](auto& q) { q.buttons = {{"flow", "t", std::nullopt, json::array(), 1}}; }, "Meta Flow button action data must be an object"},
      {[](auto& q) { q.buttons = {{"copy_code", std::string(21, 'c'), std::nullopt, std::nullopt, 1}}; }, "Meta copy offer code exceeds 20 characters"},
  };
  api.clear_requests();
  // Each case changes one field of the valid request, and every case fails before any request is
  // made.
  for (const auto& c : cases) {
    SendCampaignRequest q = r;
    c.change(q);
    auto bad = transport->send_campaign(q);
    ASSERT_FALSE(bad.ok()) << c.expected;
    EXPECT_EQ(bad.error().detail, c.expected);
  }
  EXPECT_EQ(api.request_count(), 0u);
}

TEST_F(MetaTransportTest, TemplateListingFollowsCursorsWithinItsCaps) {
  // 250 templates at 100 per page take three requests, the second resuming from cursor c100.
  std::vector<json> templates;
  for (int i = 0; i < 250; ++i) templates.push_back(graph_template(std::to_string(100000 + i), "t_" + std::to_string(i)));
  // A template without components comes back with null components, and raw keeps that null.
  templates[7].erase("components");
  api.set_templates(templates);
  auto all = transport->list_meta_templates("acc-1");
  ASSERT_TRUE(all.ok()) << error_text(all.error());
  ASSERT_EQ(all->size(), 250u);
  EXPECT_EQ((*all)[249].name, "t_249");
  EXPECT_TRUE((*all)[7].components.is_null());
  EXPECT_EQ((*all)[7].raw.dump(),
            R"({"id":"100007","name":"t_7","status":"APPROVED","category":"MARKETING","language":"en_US","components":null})");
  auto log = api.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].query, "limit=100");
  EXPECT_EQ(log[1].query, "limit=100&after=c100");

  struct Case {
    // 10,000 templates at 200 per page succeed, 10,001 give the template-count error, and 101
    // templates at one per page give the page-count error.
    size_t count;
    size_t page_size;
    std::string expected;  // "" = success
  } caps[] = {
      {10'000, 200, ""},
      {10'001, 200, "META_TEMPLATE_LIMIT_EXCEEDED"},
      {101, 1, "META_TEMPLATE_PAGE_LIMIT_EXCEEDED"},
  };
  for (const auto& c : caps) {
    std::vector<json> many;
    for (size_t i = 0; i < c.count; ++i) many.push_back(graph_template(std::to_string(100000 + i), "t"));
    api.set_templates(many);
    api.template_page_size = c.page_size;
    auto r = transport->list_meta_templates("acc-1");
    if (c.expected.empty()) {
      ASSERT_TRUE(r.ok()) << error_text(r.error());
      EXPECT_EQ(r->size(), c.count);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().detail, c.expected);
    }
  }
  // Restores the default page size for the rest of the test.
  api.template_page_size = 100;

  // One entry with an invalid language code fails the whole listing.
  api.set_templates({graph_template("100001", "ok"), graph_template("100002", "ok", "xx_NEW")});
  EXPECT_EQ(transport->list_meta_templates("acc-1").error().detail, "the Meta template language code is invalid");
  // A numeric id fails the typed read of the entry.
  api.set_templates({json{{"id", 100001}, {"name", "n"}, {"status", "s"}, {"category", "c"}, {"language", "en"}}});
  EXPECT_EQ(transport->list_meta_templates("acc-1").error().detail, "META_RESPONSE_INVALID");

  api.clear_requests();
  // A 2,049-character after cursor is refused before it is used, so only one request is made.
  api.script(reply(200, json{{"data", json::array()}, {"paging", {{"cursors", {{"after", std::string(2049, 'c')}}}}}}.dump()));
  EXPECT_EQ(transport->list_meta_templates("acc-1").error().detail, "META_TEMPLATE_CURSOR_INVALID");
  EXPECT_EQ(api.request_count(), 1u);
}

TEST_F(MetaTransportTest, TemplateDeletionSendsIdAndNameOnly) {
  // Deletion sends DELETE with only the template ID and name as query parameters.
  ASSERT_TRUE(transport->delete_meta_template("acc-1", "123456", "promo_1").ok());
  auto req = api.requests().back();
  EXPECT_EQ(req.method, "DELETE");
  EXPECT_EQ(req.path, std::string("/v24.0/") + kWaba + "/message_templates");
  EXPECT_EQ(req.query, "hsm_id=123456&name=promo_1");
  EXPECT_EQ(transport->delete_meta_template("acc-1", "1234", "promo_1").error().detail,
            "the Meta template ID must contain 5 to 32 digits");
  // A 200 whose success is false is not taken as a deletion.
  api.script(reply(200, R"({"success":false})"));
  EXPECT_EQ(transport->delete_meta_template("acc-1", "123456", "promo_1").error().detail,
            "META_TEMPLATE_DELETE_NOT_CONFIRMED");
}

TEST_F(MetaTransportTest, TemplateSubmissionPostsTheDefinition) {
  SubmitMetaTemplateRequest r;
  r.account_id = "acc-1";
  r.name = "promo_1";
  // Category is trimmed and uppercased. Named placeholders give NAMED parameters with examples
  // from sample_mapping_value, such as "First Name" and "Order Id".
  r.category = " marketing ";
  r.language = "en_US";
  r.body = "Hi {{first_name}}, order {{order_id}}";
  r.config = json::parse(R"({
    "header":{"type":"text","text":" Hello ","parameter":{"key":"first_name","value":"{{first_name}}"}},
    "bodyParameters":[{"key":"first_name","value":"{{first_name}}"},{"key":"order_id","value":"{{custom.order_id}}"}],
    "footer":" Thanks ",
    "buttons":[{"type":"url","text":"Track","value":"{{order_id}}","url":"https://shop.example/t/{{1}}","urlType":"dynamic"},
               {"type":"copy_code","text":"","value":""},
               {"type":"flow","text":"Book","flowId":" 42 ","flowAction":"navigate","navigateScreen":" START "}]})");
  auto created = transport->submit_meta_template(r);
  ASSERT_TRUE(created.ok()) << error_text(created.error());
  EXPECT_EQ(created->status, "PENDING");
  auto req = api.requests().back();
  EXPECT_EQ(req.path, std::string("/v24.0/") + kWaba + "/message_templates");
  EXPECT_EQ(req.query, "");
  // Header and footer text are trimmed, the empty copy_code button gets the "Offer Code" example,
  // and the flow fields are trimmed with the action uppercased.
  EXPECT_EQ(json::parse(req.body), json::parse(R"({
    "name":"promo_1","language":"en_US","category":"MARKETING","parameter_format":"NAMED",
    "components":[
      {"type":"HEADER","format":"TEXT","text":"Hello","example":{"header_text_named_params":[{"param_name":"first_name","example":"First Name"}]}},
      {"type":"BODY","text":"Hi {{first_name}}, order {{order_id}}","example":{"body_text_named_params":[
        {"param_name":"first_name","example":"First Name"},{"param_name":"order_id","example":"Order Id"}]}},
      {"type":"FOOTER","text":"Thanks"},
      {"type":"BUTTONS","buttons":[
        {"type":"URL","text":"Track","url":"https://shop.example/t/{{1}}","example":["Order Id"]},
        {"type":"COPY_CODE","example":"Offer Code"},
        {"type":"FLOW","text":"Book","flow_id":"42","flow_action":"NAVIGATE","navigate_screen":"START"}]}]})"));

  // With an existing ID the edit goes to that ID's own path, without name, language or
  // parameter_format; the numbered format turns examples into one positional row.
  r.meta_template_id = "555555";
  r.config["parameterFormat"] = "numbered";
  r.config["buttons"] = json::array();
  auto edited = transport->submit_meta_template(r);
  ASSERT_TRUE(edited.ok()) << error_text(edited.error());
  EXPECT_EQ(edited->id, "555555");
  EXPECT_EQ(edited->category, "MARKETING");
  auto edit = api.requests().back();
  EXPECT_EQ(edit.path, "/v24.0/555555");
  auto edit_body = json::parse(edit.body);
  EXPECT_FALSE(edit_body.contains("name") || edit_body.contains("language") || edit_body.contains("parameter_format"));
  EXPECT_EQ(edit_body["components"][1]["example"], json::parse(R"({"body_text":[["First Name","Order Id"]]})"));

  // The scripted answer's ID "12" has only two digits, so a create whose returned ID breaks the 5
  // to 32 digit rule is reported as an error.
  api.script(reply(200, R"({"id":"12","status":"PENDING","category":"MARKETING"})"));
  r.meta_template_id.reset();
  EXPECT_EQ(transport->submit_meta_template(r).error().detail, "the Meta template ID must contain 5 to 32 digits");
}

TEST_F(MetaTransportTest, MediaHeaderSampleUsesTheUploadSession) {
  SubmitMetaTemplateRequest r;
  r.account_id = "acc-1";
  r.name = "with_image";
  r.category = "UTILITY";
  r.language = "en";
  r.body = "Body";
  r.config = json::parse(R"({"header":{"type":"image"},"bodyParameters":[],"buttons":[]})");
  // Media headers need an app ID and then a sample, both checked before any request.
  EXPECT_EQ(transport->submit_meta_template(r).error().detail,
            "a Meta App ID is required to upload an image, video, or document template sample");
  r.app_id = "99999";
  EXPECT_EQ(transport->submit_meta_template(r).error().detail, "a media sample is required for this Meta template header");
  EXPECT_EQ(api.request_count(), 0u);

  r.sample = attachment("templates/s.png", "image", "image/png", 300, "s.png");
  // Only the upload-session answer is scripted; the fake answers the later steps itself.
  api.script([] {
    FakeGraphApi::Script s;
    s.path_suffix = "/uploads";
    s.body = R"({"id":"upload:MTphdHQ=?sig=abc"})";
    return s;
  }());
  auto created = transport->submit_meta_template(r);
  ASSERT_TRUE(created.ok()) << error_text(created.error());
  auto log = api.requests();
  ASSERT_EQ(log.size(), 3u);
  // Three steps follow. First a session is opened with the file's length and MIME type. Then the
  // bytes go at offset 0 to the session path, split from its query at the question mark. Last, the
  // template is submitted with the returned handle.
  EXPECT_EQ(log[0].path, "/v24.0/99999/uploads");
  EXPECT_EQ(log[0].query, "file_length=300&file_type=image%2Fpng");
  EXPECT_TRUE(log[0].body.empty());
  EXPECT_EQ(log[1].path, "/v24.0/upload:MTphdHQ=");
  EXPECT_EQ(log[1].query, "sig=abc");
  EXPECT_EQ(log[1].header("file_offset"), "0");
  EXPECT_EQ(log[1].header("Content-Type"), "image/png");
  EXPECT_EQ(log[1].body.size(), 300u);
  auto header = json::parse(log[2].body)["components"][0];
  EXPECT_EQ(header["format"], "IMAGE");
  EXPECT_EQ(header["example"]["header_handle"][0].get<std::string>().rfind("handle.", 0), 0u);

  api.clear_scripts();
  // A session ID without the upload: prefix is refused.
  api.script(reply(200, R"({"id":"session-without-prefix"})", "/uploads"));
  EXPECT_EQ(transport->submit_meta_template(r).error().detail, "META_UPLOAD_SESSION_INVALID");
}

TEST(MetaTemplateSamples, SampleValuesFromMappings) {
  struct Case {
    std::string value, key, sample;
  } cases[] = {
      {"{{first_name}}", "x", "First Name"}, {"{{custom.order_id}}", "x", "Order Id"},
      {"VIP member", "x", "VIP member"},     {"", "first_name", "First Name"},
      {"", "url", "Url"},                    {"{{}}", "k", "Sample value"},
      {"{{custom.custom.__a__b}}", "k", "A B"}, {"", "\xC3\x9F" "ig", "SSig"},
  };
  // Placeholders become title-cased words from what remains after custom. prefixes, with
  // underscores as spaces; literal text is kept, an empty value falls back to the key, and an
  // empty placeholder gives "Sample value".
  for (const auto& c : cases) EXPECT_EQ(meta_cloud::sample_mapping_value(c.value, c.key), c.sample) << c.value;
}
