#pragma once

#include <string>
#include <string_view>
#include <vector>

// The ticket tool's edges with the system, beside each other in ticket_system_posix.cpp and
// ticket_system_win.cpp. Texts and paths are UTF-8. Each function that can fail returns an empty
// text when done, else the system's reason.

// The arguments after the program's name.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

void PrintOut(std::string_view text);
void PrintError(std::string_view text);
// Why some output could not be written, once all of it is out; empty: it was all written.
std::string OutputFailure();

std::string JoinPath(const std::string& folder, const std::string& name);
// The folder part of path, with its last separator; empty for a bare file name.
std::string FolderPart(const std::string& path);
bool IsFolder(const std::string& path);
bool PathExists(const std::string& path);
bool IsSameFile(const std::string& a, const std::string& b);

// The names in a folder ("" for the current one) but "." and ".."; none for a folder that does
// not exist. Fails when the folder cannot be listed: an unlistable folder is not an empty one.
std::string FolderEntries(const std::string& folder, std::vector<std::string>& names);

std::string ReadWholeFile(const std::string& path, std::string& bytes);
// Fails when path exists. Only a program is made executable, where files have that permission.
std::string WriteNewFile(const std::string& path, std::string_view bytes, bool program);
// Fails when to exists.
std::string RenamePath(const std::string& from, const std::string& to);
std::string RemoveFile(const std::string& path);
std::string RemoveFolder(const std::string& path); // an empty one

// Makes path and any missing folders above it; created lists the ones made, outermost first,
// also when it fails part way.
std::string MakeFolders(const std::string& path, std::vector<std::string>& created);
// A new folder of a unique name inside folder.
std::string MakeTemporaryFolder(const std::string& folder, std::string& made);
