// Installs one AppImage download, for the test that SIGKILLs the install at random points.
//   appimage_child DOWNLOAD     (HOME names the home whose Applications folder it installs to)
// Exit codes: 0 installed, 1 the install failed, 2 usage.
#include <fcntl.h>

#include <cstdio>

#include "src/palwen/install.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: appimage_child DOWNLOAD\n", stderr);
    return 2;
  }
  vesko::palwen::TakenDownload download{
      argv[1], vesko::signin::UniqueFd(::open(argv[1], O_RDONLY | O_CLOEXEC))};
  if (!download.file) return 1;
  auto done = vesko::palwen::palwen_install_package(std::move(download), "appimage");
  if (!done) std::fprintf(stderr, "%s\n", done.error().c_str());
  return done ? 0 : 1;
}
