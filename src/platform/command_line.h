// Building a Windows command line. Windows hands a new process one string;
// the program splits it again with the C runtime's rules (the same as
// CommandLineToArgvW). Kept apart from windows.cpp so that it builds and is
// tested on every system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velquor::platform {

// Appends `arg` to `line` so that the C runtime's splitting gives back
// exactly `arg`: quoted when it is empty or holds white space or a quote,
// with backslashes doubled only where they come before a quote.
void AppendWindowsArg(std::string& line, std::string_view arg);

// The whole command line for `argv`, arguments separated by one space.
std::string WindowsCommandLine(const std::vector<std::string>& argv);

}  // namespace velquor::platform
