// Takes the device lock from a process of its own, for tests that contend across
// processes.
//   lock_holder hold DIR            take it, print "held", release on a line of input
//   lock_holder race DIR MARK GO MS  wait for GO to exist, take it (5 s), check that
//                                    nobody else holds it (exclusive MARK), hold MS ms
// Exit codes: 0 done, 1 lock not taken, 3 another holder held it at the same time.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "shared-signin/device_lock.h"

using namespace vesko::signin;

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "hold") == 0) {
    auto lock = acquire_device_lock(argv[2], std::chrono::seconds(3));
    if (!lock) {
      std::cout << "failed " << lock.error().text << std::endl;
      return 1;
    }
    std::cout << "held" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    release_device_lock(*lock);
    return 0;
  }
  if (argc >= 6 && std::strcmp(argv[1], "race") == 0) {
    const char* mark = argv[3];
    while (::access(argv[4], F_OK) != 0)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    auto lock = acquire_device_lock(argv[2], std::chrono::seconds(5));
    if (!lock) return 1;
    int fd = ::open(mark, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return 3;
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[5])));
    ::unlink(mark);
    release_device_lock(*lock);
    return 0;
  }
  std::fputs("usage: lock_holder hold DIR | race DIR MARK GO MS\n", stderr);
  return 2;
}
