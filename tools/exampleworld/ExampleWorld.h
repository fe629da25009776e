#pragma once
// The example world of examples/world.raw, built through the world model's
// own calls from the example units: three roads snapped end to end by their
// ports and welded, a pyramid north of them and a lantern ring south, zones
// along the roads with links between them, an exclusion zone, and a wall zone
// by the pyramid, on a sphere of radius 2000, all in front of the start camera.

// Sets UnitPath to examplesFolder, clears the world and builds it (the units'
// names are relative to that folder). Raises the model's messages.
void BuildExampleWorld(const char* examplesFolder);
