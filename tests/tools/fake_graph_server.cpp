// The fake Graph API as a process, for the browser flows: prints its base URL
// on the first line of standard output and serves until stdin closes. The
// account lists two WhatsApp templates, "order_update" (approved, with a text
// header, a footer and a quick reply) and "welcome_back" (pending).
//   fake_graph_server --token T --waba W --phone P [--name N] [--display D]
//                     [--track] [--hold-max-ms N] [--latency-ms N]
// --track records every message post (GET /__fake/message-posts lists them);
// --hold-max-ms holds each message post's answer a random 0..N ms.
#include <iostream>
#include <string>

#include "fake_graph_api.h"

int main(int argc, char** argv) {
  std::string token, waba, phone, name, display;
  bool track = false;
  int hold_max_ms = 0, latency_ms = 0;
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    if (k == "--track") {
      track = true;
      continue;
    }
    if (i + 1 >= argc) break;
    std::string v = argv[++i];
    if (k == "--hold-max-ms") hold_max_ms = std::stoi(v);
    if (k == "--latency-ms") latency_ms = std::stoi(v);
    if (k == "--token") token = v;
    if (k == "--waba") waba = v;
    if (k == "--phone") phone = v;
    if (k == "--name") name = v;
    if (k == "--display") display = v;
  }
  FakeGraphApi api;
  api.record = false;
  api.track_messages = track;
  api.hold_max_ms = hold_max_ms;
  api.latency_ms = latency_ms;
  if (!token.empty()) api.accept_token(token);
  nlohmann::json entry{{"id", phone}, {"quality_rating", "GREEN"}};
  if (!name.empty()) entry["verified_name"] = name;
  if (!display.empty()) entry["display_phone_number"] = display;
  api.set_phone_numbers(waba, nlohmann::json::array({entry}));
  nlohmann::json order = graph_template("1234567890", "order_update", "en_US", "APPROVED", "UTILITY");
  order["components"] = nlohmann::json::array(
      {{{"type", "HEADER"}, {"format", "TEXT"}, {"text", "Your order"}},
       {{"type", "BODY"}, {"text", "Hi {{first_name}}, order {{order_no}} is on its way."}},
       {{"type", "FOOTER"}, {"text", "Acme Store"}},
       {{"type", "BUTTONS"}, {"buttons", nlohmann::json::array({{{"type", "QUICK_REPLY"}, {"text", "Thanks"}}})}}});
  api.set_templates({order, graph_template("1234567891", "welcome_back", "en_US", "PENDING", "MARKETING")});
  std::cout << api.base() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
