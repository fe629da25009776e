/*
 * The process entry point; it hands argc and argv to QDWorldMain and returns its exit code.
 */
#include "worldeditor/QDWorld.h"

int main(int argc, char** argv) { return QDWorldMain(argc, argv); }
