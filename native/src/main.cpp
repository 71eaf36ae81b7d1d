/*
 * Entry point: passes its arguments to varnu::run and returns that status.
 */
#include "lib.h"

int main(int argc, char** argv) { return varnu::run(argc, argv); }
