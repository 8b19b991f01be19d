// The genre table of "ContentType" frames: a genre's number is its position.
#pragma once

#include <string>

int GetID3GenreCount();
const char* GetID3GenreName(int number);
// Exact name first (any case), then the first genre that occurs inside the name; 12 ("Other")
// when nothing matches.
int FindID3GenreIndex(const char* name);
void GetCanonicalGenreName(std::string& out, const char* name);
