// Writes the example world: make_example_world <examples folder> <world file>.
#include <cstdio>
#include <exception>

#include "tools/exampleworld/ExampleWorld.h"
#include "worldmodel/WorldFile.h"

int main(int argc, char** argv) {
  // Exit code 2 means a wrong argument count and 1 means building or saving threw. The world is
  // built whole in memory before anything is saved.
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_example_world <examples folder> <world file>\n");
    return 2;
  }
  try {
    BuildExampleWorld(argv[1]);
    WorldSaveToFile(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
