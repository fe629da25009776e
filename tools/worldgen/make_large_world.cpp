// Writes the generated large world for trying QDWorld at scale:
// make_large_world <folder>. The folder (made when missing) gets the world
// file large.raw and its unit file tile.txt; with QDWorld's unit folder
// (Options, "Relative path:") set to it, the world's units reload from there.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "tools/worldgen/WorldGenerator.h"
#include "worldmodel/WorldFile.h"
#include "worldmodel/WorldUnit.h"

namespace {

constexpr char WorldName[] = "large.raw";
constexpr double LargeScale = 1.0;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_large_world <folder>\n");
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    BuildLargeWorld(LargeScale, folder.string());
    const std::string world = (folder / WorldName).string();
    WorldSaveToFile(world);
    std::printf("%s: %d units of %s\n", world.c_str(), WorldUnitCount(), (folder / GeneratedUnitName).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
