// The fake AI providers as a process, for the browser flows: prints its base
// URL on the first line of standard output and serves until stdin closes.
//   fake_ai_server --key K
#include <iostream>
#include <string>

#include "fake_ai_provider.h"

int main(int argc, char** argv) {
  std::string key;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--key") key = argv[i + 1];
  FakeAiProvider ai;
  ai.accept_key(key);
  std::cout << ai.base() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
