#include "app/cli.h"

int main(int argc, char** argv) { return vel::run_program(argc, argv); }
