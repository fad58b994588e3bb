/*
 * Passes the arguments to PellowyndApp::main and returns its exit code.
 */
#include "app/PellowyndApp.h"

int main(int argc, char** argv) {
  return pellowynd::PellowyndApp::main(argc, argv);
}
