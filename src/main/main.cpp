// vesko_shipping: the shell's entry point.
#include "src/main/app_main.h"

int main(int argc, char** argv) {
  vesko::shell::app_main(argc, argv);
}
