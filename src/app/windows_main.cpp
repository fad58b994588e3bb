/*
 * Passes the arguments to WindowsApp::main and returns its exit code.
 */
#include "app/WindowsApp.h"

int main(int argc, char** argv) {
  return pellowynd::WindowsApp::main(argc, argv);
}
