/*
 * Builds a small music library from real parts. The constructor copies the schema files from the
 * build into the test's program folder and has the tables load them; tracks are then entered
 * directly as records, together with the category, artist, composer and album they point to. The
 * music files come from command line tools run through the shell.
 */
#include "LibraryFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

namespace fs = std::filesystem;

namespace dialogs_test {

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The exit status is dropped, and a command that could not be started also gives an empty string.
// Error output is left out unless the command itself adds 2>&1.
std::string Output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

TestLibrary::TestLibrary(const std::string& programFolder) {
  fs::create_directories(fs::path(programFolder) / "Tables");
  // Without HALVIO_BIN_DIR the tables are looked for below the current directory. A file that is
  // not there makes copy_file throw.
  const char* bin = std::getenv("HALVIO_BIN_DIR");
  for (const char* f : {"TabVer.VSV", "TabSchema.VSK"})
    fs::copy_file(fs::path(bin ? bin : "") / "Tables" / f, fs::path(programFolder) / "Tables" / f,
                  fs::copy_options::overwrite_existing);
  lib = std::make_unique<CVelkMusicTables>();
  lib->SetProgramFolder(programFolder);
  lib->LoadSchemas();
}

std::string TestLibrary::MakeWav(const std::string& path, double seconds, int hz) {
  fs::create_directories(fs::path(path).parent_path());
  // The quotes let a path hold spaces, but the path itself must hold no single quote. A failure is
  // recorded and the path is returned all the same.
  EXPECT_TRUE(Shell("sox -n -r 44100 -c 2 -b 16 '" + path + "' synth " + std::to_string(seconds) + " sine " +
                    std::to_string(hz)))
      << path;
  return path;
}

std::string TestLibrary::MakeMp3(const std::string& path, double seconds, int kbps) {
  const std::string wav = path + ".src.wav";
  MakeWav(wav, seconds);
  EXPECT_TRUE(Shell("lame --quiet -b " + std::to_string(kbps) + " '" + wav + "' '" + path + "'")) << path;
  fs::remove(wav);
  return path;
}

CTrackRecord* TestLibrary::AddTrack(CVelkMusicTables& library, const std::string& title, const std::string& path,
                                    const std::string& album, const std::string& albumFolder, const std::string& artist,
                                    const std::string& category, const std::string& composer) {
  CVelkMusicTables* lib = &library;
  // The category comes first because artist, composer and album are created with its id.
  const RecordId cat = lib->FindOrAddCategory(category);
  const RecordId art = lib->FindOrAddArtist(artist, cat);
  const RecordId comp = composer.empty() ? 0 : lib->FindOrAddComposer(composer, cat);
  const RecordId alb = lib->FindOrAddAlbum(album, art, cat, "", "", comp);
  lib->m_albumTable.Find(alb)->folder = albumFolder;
  CTrackRecord* t = lib->m_trackTable.New();
  t->title = title;
  t->album = alb;
  t->artist = art;
  t->composer = comp;
  t->category = cat;
  t->path = path;
  // Length and size are fixed figures, not measured from the file, so a test of totals has to set
  // its own.
  t->seconds = 3;
  t->size = 500;
  t->fileState = 1;
  lib->m_trackTable.AddRecord(t, 0);
  return t;
}

}  // namespace dialogs_test
