// The update request against a fake update service on 127.0.0.1.
#include <gtest/gtest.h>

#include "application/updates/update_client.h"
#include "fakes/fake_update_service.h"

namespace {

// request aims the update call at the local service's endpoint; failure expects an error and
// returns its detail, or "" after recording an unexpected success.
class UpdateClient : public ::testing::Test {
 protected:
  Result<UpdateApiResponse> request() { return request_update(UpdateConfig::with_endpoint(fake.endpoint())); }
  std::string failure() {
    auto r = request();
    EXPECT_FALSE(r.ok());
    return r.ok() ? "" : r.error().detail;
  }
  FakeUpdateService fake;
};

TEST_F(UpdateClient, SendsProductVersionAndHeaders) {
  fake.reply_json(update_reply("1.1.6", true));
  auto r = request();
  ASSERT_TRUE(r.ok()) << r.error().detail;
  EXPECT_EQ(r->latest_version, "1.1.6");
  // The query carries the product name and running version joined by '|', and the user agent
  // carries them joined by '/'.
  EXPECT_EQ(fake.last_query, "Parlivo|1.1.5");
  EXPECT_EQ(fake.last_user_agent, "Parlivo/1.1.5");
  EXPECT_EQ(fake.last_accept, "application/json");
}

// The content type is matched case-insensitively by prefix, parameters ignored, and is checked
// before the status, so a text/plain 500 reports the content type rather than a rejection.
TEST_F(UpdateClient, ContentTypeIsCheckedForEveryStatus) {
  struct Case {
    const char* content_type;
    int status;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"Application/JSON; charset=utf-8", 200, nullptr},
      {"text/plain", 200, "the update service returned an unexpected content type"},
      {"text/plain", 500, "the update service returned an unexpected content type"},
      {"application/jsonp", 200, nullptr},  // begins with application/json
  };
  for (const auto& c : cases) {
    fake.reply_json(update_reply("1.1.6", true), c.status, c.content_type);
    auto r = request();
    if (!c.error) {
      EXPECT_TRUE(r.ok()) << c.content_type;
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().detail, c.error) << c.content_type;
    }
  }
}

// A missing message field, a repeated key, a non-boolean ok, text that is not JSON and an unknown
// extra field all give the same error.
TEST_F(UpdateClient, RefusesMalformedReplies) {
  const char* bodies[] = {
      R"({"ok":true,"available":true,"currentVersion":"1.1.5","latestVersion":"1.1.6","downloadUrl":"https://parlivo.tolvane.com/d"})",
      R"({"ok":true,"available":true,"available":true,"currentVersion":"1.1.5","latestVersion":"1.1.6","downloadUrl":"https://parlivo.tolvane.com/d","message":""})",
      R"({"ok":"yes","available":true,"currentVersion":"1.1.5","downloadUrl":"https://parlivo.tolvane.com/d","message":""})",
      "not json",
  };
  for (const char* b : bodies) {
    fake.reply_json(b);
    EXPECT_EQ(failure(), "the update service returned invalid data") << b;
  }
  fake.reply_json(update_reply("1.1.6", true, R"(,"extra":1)"));
  EXPECT_EQ(failure(), "the update service returned invalid data");
}

// A non-2xx answer surfaces the service's message when present; without one, or when it runs to
// 2049 characters, the generic rejection is reported.
TEST_F(UpdateClient, ErrorAnswersCarryTheServiceMessage) {
  fake.reply_json(R"({"message":"product retired","code":7})", 404);
  EXPECT_EQ(failure(), "product retired");
  fake.reply_json(R"({"error":"x"})", 503);
  EXPECT_EQ(failure(), "the update service rejected the request");
  fake.reply_json("{\"message\":\"" + std::string(2049, 'm') + "\"}", 400);
  EXPECT_EQ(failure(), "the update service rejected the request");
}

TEST_F(UpdateClient, SizeCapByDeclaredLengthAndWhileReading) {
  // Pads with spaces before the closing brace so the body stays valid JSON at exactly the given
  // size.
  auto padded = [](size_t total) {
    std::string body = update_reply("1.1.6", true);
    body.insert(body.size() - 1, std::string(total - body.size(), ' '));
    return body;
  };
  // 262144 bytes is accepted and one byte more is refused from the declared length.
  fake.reply_json(padded(262'144));
  EXPECT_TRUE(request().ok());
  fake.reply_json(padded(262'145));
  EXPECT_EQ(failure(), "the update response exceeded the size limit");

  // No declared length: the body is cut off while it is read.
  fake.handler = [](const httplib::Request&, httplib::Response& res) {
    // Twenty chunks of 16384 bytes make 327680 bytes, past the cap, sent without a declared
    // length.
    res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
      std::string chunk(16'384, ' ');
      for (int i = 0; i < 20; ++i)
        if (!sink.write(chunk.data(), chunk.size())) return false;
      sink.done();
      return true;
    });
  };
  EXPECT_EQ(failure(), "the update response exceeded the size limit");
}

// The hop number travels in the query string; two hops mean three requests in all.
TEST_F(UpdateClient, FollowsTwoTrustedRedirectsAndNoMore) {
  auto redirect_chain = [this](int hops) {
    fake.handler = [hops](const httplib::Request& req, httplib::Response& res) {
      int at = req.has_param("hop") ? std::stoi(req.get_param_value("hop")) : 0;
      if (at < hops) {
        res.status = 302;
        res.set_header("Location", "/api/update/check?hop=" + std::to_string(at + 1));
        res.set_content("{}", "application/json");
        return;
      }
      res.set_content(update_reply("1.1.6", true), "application/json");
    };
  };
  redirect_chain(2);
  EXPECT_TRUE(request().ok());
  EXPECT_EQ(fake.requests.load(), 3);

  redirect_chain(3);  // the third redirect answer is taken as the answer: not 2xx
  EXPECT_EQ(failure(), "the update service rejected the request");

  // A redirect to another host is refused and reported as the service being unreachable.
  fake.handler = [](const httplib::Request&, httplib::Response& res) {
    res.status = 301;
    res.set_header("Location", "https://evil.example/api/update/check");
  };
  EXPECT_EQ(failure(), "the update service could not be reached");
}

TEST(UpdateClientNoServer, UnreachableServiceIsANetworkError) {
  // A port nothing listens on.
  auto r = request_update(UpdateConfig::with_endpoint("http://127.0.0.1:1/api/update/check"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::Network);
  EXPECT_EQ(r.error().detail, "the update service could not be reached");
}

}  // namespace
