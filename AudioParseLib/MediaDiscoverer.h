// Media of other kinds (not MP3, not PCM WAV) recognised through the media framework.
#pragma once

// True when the framework can play the file's audio; seconds (optional) gets its length.
bool DiscoverMedia(const char* fileName, double* seconds);
