// The fake Graph API as a process, for the browser flows: prints its base URL
// on the first line of standard output and serves until stdin closes. The
// account lists two WhatsApp templates, "order_update" (approved, with a text
// header, a footer and a quick reply) and "welcome_back" (pending).
//   fake_graph_server --token T --waba W --phone P [--name N] [--display D]
#include <iostream>
#include <string>

#include "fake_graph_api.h"

int main(int argc, char** argv) {
  std::string token, waba, phone, name, display;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--token") token = v;
    if (k == "--waba") waba = v;
    if (k == "--phone") phone = v;
    if (k == "--name") name = v;
    if (k == "--display") display = v;
  }
  FakeGraphApi api;
  api.record = false;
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
