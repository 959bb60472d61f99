#pragma once
// The process's peak resident memory, measured between two points of a
// benchmark: reset_peak() sets the kernel's high-water mark back to the
// current size (clear_refs 5), peak_mib() reads it (VmHWM) in MiB.
#include <fstream>
#include <string>

namespace bench {

inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline double peak_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

}  // namespace bench
