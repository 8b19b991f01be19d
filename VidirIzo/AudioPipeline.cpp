/*
 * Turns graph states and numbers into text and settles where a seek lands, without any shared
 * state.
 */
#include "VidirIzo/AudioPipeline.h"

const char* AudioGraphStateLine(int state) {
  switch (state) {
    case AGS_STARTING: return "State = Starting";
    case AGS_PLAYING: return "State = Playing";
    case AGS_PAUSED: return "State = Paused";
    case AGS_FINISHED: return "State = Finished";
    default: return "State = Unknown";
  }
}

bool ApplySeekRule(double& target, double length, bool* beforeFront) {
  if (beforeFront) *beforeFront = false;
  if (target >= 0.0 && target <= 0.5) {
    target = 0.0;
    return true;
  }
  // Must come before the length test, which would reject such a target: with a length of 200 s,
  // 100000 becomes 197.
  if (target > 99999.0) {
    target = length < 3.0 ? 0.0 : length - 3.0;
    return true;
  }
  if (target < 0.0) {
    if (beforeFront) *beforeFront = true;
    return false;
  }
  return target <= length;
}

#include <charconv>

std::string FixedText(double value) {
  char text[64];
  // to_chars writes no terminating zero, so r.ptr marks the end.
  auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  return std::string(text, r.ptr);
}
