// Frame-level editing of the ID3v2.3 or v2.4 tag at a file's start: the frames that are not
// changed are written back exactly as they were read, in the tag's own version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ID3FrameEdit {
public:
  // Reads the file's leading tag. False when the file cannot be read or its tag is of a kind
  // this editor does not rewrite (version 2, a malformed frame list ...); a file without a tag
  // is fine and gets a version 3 tag.
  bool Load(const char* fileName);

  // The first text frame with this id (such as "TIT2"), as UTF-8; false when there is none or
  // it cannot be read.
  bool GetText(const char* id, std::string& out) const;
  // Puts the text into the first frame with this id (added at the end when there is none);
  // a frame that already holds exactly this text is left untouched.
  void SetText(const char* id, const std::string& value);
  void Remove(const char* id);
  // User text frames (TXXX), found by their description as the tag code finds them: equal
  // without regard to case, or an old-form description "desc=value".
  void SetUserText(const std::string& description, const std::string& value);
  void RemoveUserText(const std::string& description);
  // Puts the value into the field that carries the first such frame's text: the text of a
  // text frame, the address of a link frame, the text of a comment or lyrics frame (its
  // language and description kept). False for frames that carry no text.
  bool SetField(const char* id, const std::string& value);

  int Version() const { return m_version; }

  bool Changed() const { return m_changed; }
  // Writes the tag back when it changed: in place when it fits in the old tag's room, else
  // through a copy of the file that then takes its place. False on any failure (the file is
  // then as it was).
  bool Save() const;

private:
  struct Frame {
    std::string id;
    std::uint8_t flags[2] = {};
    std::vector<std::uint8_t> body;  // as stored (after the tag-wide unsynchronisation is undone)
    // Made or changed here: the body is plain, and in a tag whose frames are all
    // unsynchronised it is unsynchronised when written.
    bool fresh = false;
  };
  // A compressed frame becomes a plain one, so that every reader can take it.
  void Decompress(Frame& frame) const;
  int FindFrame(const char* id) const;
  void Put(const char* id, std::vector<std::uint8_t> body);
  // The frame's content with grouping, length and unsynchronisation undone; false when it is
  // compressed or encrypted.
  bool Content(const Frame& frame, std::vector<std::uint8_t>& out) const;
  int FindUserText(const std::string& description) const;
  std::vector<std::uint8_t> EncodeText(const std::string& value) const;
  std::vector<std::uint8_t> Render() const;

  std::string m_fileName;
  int m_version = 3;
  std::size_t m_room = 0;  // bytes of the old tag at the file's start (0: no tag)
  bool m_unsyncAll = false;  // version 4: every frame is unsynchronised
  std::vector<Frame> m_frames;
  bool m_changed = false;
};
