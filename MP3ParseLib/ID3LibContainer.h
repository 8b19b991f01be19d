// The ID3 tag of one file, its fields addressed by name.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "MP3ParseLib/ID3TagScreen.h"
#include "platform/core/Types.h"


// Number of entries of the frame-name table (position 0 is the empty name, no frame).
constexpr int kID3FrameNameCount = 51;
const char* GetID3FrameName(int position);

class ID3LibContainer {
public:
  ID3LibContainer() = default;
  ~ID3LibContainer();
  ID3LibContainer(const ID3LibContainer&) = delete;
  ID3LibContainer& operator=(const ID3LibContainer&) = delete;

  HRESULT New();
  HRESULT Delete();
  // Reads the file's tags; the size of the ID3v2 tag at its start is kept (bounded by the file).
  HRESULT Link(const char* fileName);
  // The same, for a file whose head has been screened already; with the head, the tags are
  // read from it.
  HRESULT Link(const char* fileName, const ID3v2Screen& screen, FileHead* head = nullptr);
  // Writes the tag back when it has changed, uncompressed.
  HRESULT Update();
  HRESULT List(std::vector<std::string>& names);
  HRESULT GetValue(const char* name, std::string& out);
  HRESULT SetValue(const char* name, const char* value);
  HRESULT RemoveValue(const char* name);

  bool HasTag() const { return m_tag != nullptr; }
  std::size_t TagSize() const { return m_tagSize; }

private:
  // id3lib's handles are opaque; the header stays free of id3lib's own.
  void* FindUserText(const std::string& description);
  HRESULT RewriteRebuilt();
  HRESULT LinkForWriting();
  // Version 3 and 4 tags are written back frame by frame (ID3FrameEdit): the changes made
  // since the last link are kept as a list and made again on the frames as stored, so that
  // every other frame stays as it was. Other tags are written by id3lib.
  bool FrameEditable();
  HRESULT UpdateByFrames();
  struct Edit {
    std::string name;
    std::string value;
    bool remove = false;
  };
  std::vector<Edit> m_edits;
  int m_frameEditable = -1;  // not yet known
  void* m_tag = nullptr;
  std::size_t m_tagSize = 0;
  bool m_rebuilt = false;  // read from a rebuilt copy of the stored tag
  bool m_linkedForWriting = true;  // id3lib knows the file to write
  std::string m_fileName;
};

// While a tag is written back (which may copy the whole file), the writing thread calls pump
// about every 50 ms so that it keeps handling its messages. Unset: the write runs plainly.
void SetID3UpdatePump(std::function<void()> pump);
// Appends the file from offset on to the open file out and flushes it to the disk, pumping as
// a tag update does.
bool CopyFileTail(const char* fileName, std::size_t offset, int out);
