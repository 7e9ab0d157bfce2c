// Helpers of the Windows test program: it starts copies of itself as "second starts".
#pragma once

#include <string>
#include <vector>

namespace velt::host::windows_shell {

inline constexpr int child_forwarded = 0;  // handed over to the running copy and ended
inline constexpr int child_acquired = 2;   // was the first copy itself
inline constexpr int child_failed = 3;

// Runs this program with the arguments, pumping this thread's messages meanwhile (the
// first copy answers on them); returns the child's exit code.
int run_child(const std::vector<std::string>& args);

}  // namespace velt::host::windows_shell
