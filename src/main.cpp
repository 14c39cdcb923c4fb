#include "src/lib/run.h"

int main(int argc, char** argv) { return norvane::host::run(argc, argv); }
