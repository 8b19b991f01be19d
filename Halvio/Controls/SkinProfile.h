// The application profile ("Halvio.INI" in the program folder) as the skinned controls and
// small dialogs read and write it.
#pragma once

#include <string>

std::string SkinProfilePath();
// Where a settings file the controls name lives: a bare or relative name in the program folder
// (never the current directory); an absolute path as given.
std::string SettingsFilePath(const std::string& name);
int SkinProfileInt(const char* section, const char* key, int defaultValue);
void WriteSkinProfileInt(const char* section, const char* key, int value);
