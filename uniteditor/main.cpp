/*
 * Program entry: passes the command line to QDUnitMain and returns its exit code.
 */
#include "uniteditor/QDUnit.h"

int main(int argc, char** argv) { return QDUnitMain(argc, argv); }
