// The application profile ("Halvio.INI" in the program folder) as the skinned controls and
// small dialogs read and write it.
#pragma once

#include <string>

std::string SkinProfilePath();
int SkinProfileInt(const char* section, const char* key, int defaultValue);
void WriteSkinProfileInt(const char* section, const char* key, int value);
