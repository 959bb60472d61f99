/*
 * Runs an HTTP server on a free loopback port in a background thread. Every GET is logged into the
 * request fields and then handed to the settable handler. reply_json fills that handler with a
 * canned response, and update_reply builds well-formed response bodies.
 */
#include "fake_update_service.h"

FakeUpdateService::FakeUpdateService() {
  auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    ++requests;
    last_query = req.get_param_value("product") + "|" + req.get_param_value("current_version");
    last_user_agent = req.get_header_value("User-Agent");
    last_accept = req.get_header_value("Accept");
    if (handler) handler(req, res);
  };
  server.Get(R"(/.*)", serve);
  // Binding before the thread starts fixes port_, so endpoint() is valid as soon as the
  // constructor returns.
  port_ = server.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server.listen_after_bind(); });
}

FakeUpdateService::~FakeUpdateService() {
  // stop() makes listen_after_bind return, so the join below does not wait on a running server.
  server.stop();
  if (thread_.joinable()) thread_.join();
}

void FakeUpdateService::reply_json(std::string body, int status, std::string content_type) {
  handler = [body = std::move(body), status, content_type = std::move(content_type)](const httplib::Request&,
                                                                                     httplib::Response& res) {
    res.status = status;
    res.set_content(body, content_type);
  };
}

std::string update_reply(const std::string& latest, bool available, const std::string& extra_members) {
  std::string j = R"({"ok":true,"available":)" + std::string(available ? "true" : "false") +
                  R"(,"currentVersion":"1.1.5")";
  // An empty latest leaves out latestVersion entirely, so tests can check a reply that lacks that
  // member.
  if (!latest.empty()) j += R"(,"latestVersion":")" + latest + "\"";
  j += R"(,"downloadUrl":"https://parlivo.tolvane.com/download/latest","message":"ok")";
  j += extra_members;
  j += "}";
  return j;
}
