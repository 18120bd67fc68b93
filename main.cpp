// QUERNAX: lists and cross-references BASIC programs. Everything lives in the libraries.
#include "run/program_main.h"

int main(int argc, char** argv) {
  return run::programMain(argc, argv);
}
