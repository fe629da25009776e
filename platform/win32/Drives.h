#pragma once
// Drive letters. Names in settings and in stored files are Windows paths
// ("c:", "C:\Sarvens\CFG\CD\QDWall.txt", "c:\tex\a b.bmp"). Each drive letter
// stands for one folder of this machine: the folder that the settings key
// Software\wum\Drives (the file ~/.config/wum/Drives.reg, or under
// $XDG_CONFIG_HOME) names in its text value of that letter, for example
//     "C"="/srv/sarvens-c"
// and, without such a value, the home folder ($HOME). The file layer
// (ResolvePathJX, CreateFileA) maps every name that begins with a letter and
// ':' this way before it looks the path up. GUI thread only.
#include <string>

// The folder of drive letter (either case): the setting, else $HOME; empty
// when neither is there or letter is not A-Z.
std::string DriveFolderJX(char letter);

// name with a leading "<letter>:" replaced by the drive's folder ("c:\a\b" is
// <folder>\a\b, "c:" the folder itself, "c:a" <folder>/a); any other name, or a
// drive without a folder, is returned unchanged.
std::string MapDrivePathJX(const std::string& name);

// The other way: a path inside the folder of the drive that drivePath begins
// with, written as that drive's name ("/home/me/units/a.txt" with drivePath
// "c:" and the home folder /home/me gives "c:\units\a.txt"; the path's own
// separators after the folder become '\'). Unchanged when drivePath does not
// begin with a drive letter or path lies outside its folder.
std::string DriveFormJX(const std::string& path, const std::string& drivePath);
