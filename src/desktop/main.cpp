/*
 * Sets up the console and runs the arguments through run; on failure it prints to standard error
 * and exits with 1.
 */
#include <cstdio>
#include <iostream>

#include "desktop/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  velquor::platform::InitConsole();
  auto status = velquor::desktop::run(velquor::platform::Arguments(argc, argv), std::cout);
  std::cout.flush();
  if (!status) {
    std::cerr << "velquor: " << status.error().text() << '\n';
    std::cerr.flush();
    return 1;
  }
  return 0;
}
