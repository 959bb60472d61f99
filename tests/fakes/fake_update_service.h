#pragma once
#include <httplib.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// The maker's update service on 127.0.0.1: answers GET /api/update/check with
// whatever `handler` writes, and counts the requests it receives.
class FakeUpdateService {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  FakeUpdateService();
  ~FakeUpdateService();

  std::string endpoint() const { return base() + "/api/update/check"; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // A 200 JSON answer with this body.
  void reply_json(std::string body, int status = 200, std::string content_type = "application/json");

  Handler handler;
  std::atomic<int> requests{0};
  std::string last_query;
  std::string last_user_agent;
  std::string last_accept;
  httplib::Server server;

 private:
  int port_ = 0;
  std::thread thread_;
};

// A well-formed reply body for installed version 1.1.5.
std::string update_reply(const std::string& latest, bool available, const std::string& extra_members = "");
