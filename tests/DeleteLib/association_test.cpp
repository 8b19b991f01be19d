/*
 * Checks that a file type can claim extensions and give them back without leaving a trace in the
 * registry store, mimeapps.list or the desktop entries. Each fixture test runs in a temporary
 * home, where MakeType registers a type, claimExtension takes an extension over and
 * restoreExtension returns it. Snapshots of the store and the MIME list, taken after the type is
 * registered but before the first claim, are compared with the state after the last restore.
 * Further tests cover command line splitting and the escaping of Exec lines, and some results are
 * confirmed with the system's own desktop tools.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include "DeleteLib.h"
#include "RegUtil.h"
#include "tests/Baselib/TempDir.h"
#include "platform/os/Registry.h"
#include "platform/shell/Autostart.h"
#include "platform/shell/Desktop.h"

namespace {

// Runs a command and returns its output without trailing line ends, so it can be compared directly
// with an id. If popen fails, the result is empty and *status keeps the caller's value.
std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  // pclose returns a wait status, not a plain exit code. 0 still means the command exited normally
  // with 0.
  int rc = pclose(p);
  if (status) *status = rc;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A temporary HOME with its own configuration, data and registry store.
class AssociationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "HALVIO_CONFIG_DIR", "XDG_CURRENT_DESKTOP",
                          "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"}) {
      const char* old = std::getenv(v);
      // The value is copied before setenv can invalidate the pointer. nullopt marks a variable
      // that was not set, which TearDown must unset and not restore as an empty string.
      saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    setenv("HOME", home.path.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("HALVIO_CONFIG_DIR", (home / "halvio").c_str(), 1);
    // xdg-mime answers from mimeapps.list itself, not through a desktop's own tool.
    for (const char* v : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
      unsetenv(v);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  std::string Store() { return ReadAll(platform::RegistryStorePath()); }
  std::string MimeApps() { return ReadAll(platform::MimeAppsListPath()); }

  // The icon path contains a comma and the program path a space, so each test using this type also
  // exercises the quoting of both.
  FileAssociation MakeType() {
    FileAssociation fa;
    fa.create("Halvio.mp3");
    fa.setDescription("Halvio MP3 audio");
    fa.setDefaultIcon("/opt/halvio/Halvio, with comma", 2);
    fa.setVerbText("open", "&Play");
    fa.setShellCommand("open", "\"/opt/my halvio/Halvio\" /Play \"%1\"");
    return fa;
  }

  TempDir home;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(AssociationTest, TypeRegistrationLayout) {
  FileAssociation fa = MakeType();
  std::string s;
  EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, "Halvio.mp3", nullptr, s), S_OK);
  EXPECT_EQ(s, "Halvio MP3 audio");
  EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, "Halvio.mp3\\DefaultIcon", nullptr, s), S_OK);
  // The path is quoted because it holds a comma itself; otherwise the border before the index 2
  // would be ambiguous.
  EXPECT_EQ(s, "\"/opt/halvio/Halvio, with comma\",2");
  std::string file;
  int index = -1;
  EXPECT_EQ(fa.getDefaultIcon(file, &index), S_OK);
  EXPECT_EQ(file, "/opt/halvio/Halvio, with comma");
  EXPECT_EQ(index, 2);
  EXPECT_EQ(fa.setDefaultIcon("", 1), E_FAIL);
  // A value without an index is rejected. Both outputs held results from the earlier call, so the
  // checks below prove that a failure resets them to "" and 0.
  RegWriteString(HKEY_CLASSES_ROOT, "Halvio.mp3\\DefaultIcon", nullptr, "/only/a/file");
  EXPECT_EQ(fa.getDefaultIcon(file, &index), E_FAIL);
  EXPECT_EQ(file, "");
  EXPECT_EQ(index, 0);
  EXPECT_EQ(fa.getVerbText("open", s), S_OK);
  EXPECT_EQ(s, "&Play");
  EXPECT_EQ(fa.getShellCommand("open", s), S_OK);
  EXPECT_EQ(s, "\"/opt/my halvio/Halvio\" /Play \"%1\"");
  // "Halvio.mp3" is put in lower case, its dot becomes an underscore, and "halvio-" goes in front.
  EXPECT_EQ(fa.desktopId(), "halvio-halvio_mp3.desktop");
}

TEST_F(AssociationTest, ClaimAndRestoreWithAPriorOwnerLeaveEverythingAsItWas) {
  FileAssociation fa = MakeType();
  RegWriteString(HKEY_CLASSES_ROOT, ".mp3", nullptr, "WMP.mp3");
  RegWriteString(HKEY_CLASSES_ROOT, ".mp3", "Content Type", "audio/mpeg");
  std::filesystem::create_directories(home / ".config");
  WriteAll(platform::MimeAppsListPath(),
           "[Added Associations]\naudio/mpeg=vlc.desktop;\n\n[Default Applications]\naudio/mpeg=vlc.desktop;\n"
           "text/plain=gedit.desktop;\n");
  // Taken after MakeType and the prior owner's values, so restoring has to undo the claim alone
  // and keep the type's own registration.
  std::string storeBefore = Store(), mimeBefore = MimeApps();

  EXPECT_EQ(fa.claimExtension(".mp3"), S_OK);
  std::string s;
  EXPECT_EQ(fa.getPriorPlayer(".mp3", s), S_OK);
  EXPECT_EQ(s, "WMP.mp3");
  RegReadString(HKEY_CLASSES_ROOT, ".mp3", nullptr, s);
  EXPECT_EQ(s, "Halvio.mp3");
  EXPECT_EQ(platform::GetDefaultApplication("audio/mpeg"), fa.desktopId());
  EXPECT_EQ(platform::GetDefaultApplication("text/plain"), "gedit.desktop");
  std::string entry = platform::DesktopEntryPath(fa.desktopId());
  ASSERT_TRUE(std::filesystem::exists(entry));
  EXPECT_NE(ReadAll(entry).find("MimeType=audio/mpeg;\n"), std::string::npos);

  // Claiming again keeps the first prior owner.
  EXPECT_EQ(fa.claimExtension(".mp3"), S_OK);
  // Had the second claim recorded the current owner, this would read "Halvio.mp3" and WMP.mp3
  // could no longer be restored.
  EXPECT_EQ(fa.getPriorPlayer(".mp3", s), S_OK);
  EXPECT_EQ(s, "WMP.mp3");

  EXPECT_EQ(fa.restoreExtension(".mp3"), S_OK);
  // The comparison covers the whole store, so the record of the prior player must be gone too, and
  // "Content Type" must be intact.
  EXPECT_EQ(Store(), storeBefore);
  EXPECT_EQ(MimeApps(), mimeBefore);
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(AssociationTest, ClaimAndRestoreOfAnUnownedExtensionLeaveNoTrace) {
  FileAssociation fa = MakeType();
  std::string storeBefore = Store();
  EXPECT_FALSE(std::filesystem::exists(platform::MimeAppsListPath()));

  EXPECT_EQ(fa.claimExtension(".mp3"), S_OK);
  EXPECT_EQ(fa.claimExtension(".wav"), S_OK);
  std::string s;
  EXPECT_EQ(fa.getPriorPlayer(".mp3", s), E_FAIL);  // no prior owner to remember
  std::string entry = platform::DesktopEntryPath(fa.desktopId());
  ASSERT_TRUE(std::filesystem::exists(entry));
  std::string text = ReadAll(entry);
  // Both claims share one desktop entry, whose MimeType list grows with the second.
  EXPECT_NE(text.find("MimeType=audio/mpeg;audio/x-wav;\n"), std::string::npos) << text;
  // The registry's quoted "%1" becomes an unquoted %f, while the program path keeps its quotes
  // because of the space.
  EXPECT_NE(text.find("Exec=\"/opt/my halvio/Halvio\" /Play %f\n"), std::string::npos) << text;

  // Starts at -1 so that a shell that could not be started does not pass as success.
  int status = -1;
  std::string report = Shell("desktop-file-validate '" + entry + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << report;
  EXPECT_EQ(Shell("xdg-mime query default audio/mpeg 2>/dev/null"), fa.desktopId());

  EXPECT_EQ(fa.restoreExtension(".mp3"), S_OK);
  EXPECT_EQ(Shell("xdg-mime query default audio/mpeg 2>/dev/null"), "");
  // The entry stays as long as one extension is claimed and lists only that one. Restoring .wav
  // then removes it.
  EXPECT_NE(ReadAll(entry).find("MimeType=audio/x-wav;\n"), std::string::npos);
  EXPECT_EQ(fa.restoreExtension(".wav"), S_OK);
  EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, ".mp3"));
  EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, ".wav"));
  EXPECT_EQ(Store(), storeBefore);
  // The claim created this file, so the last restore deletes it instead of leaving it empty.
  EXPECT_FALSE(std::filesystem::exists(platform::MimeAppsListPath()));
  EXPECT_FALSE(std::filesystem::exists(entry));

  // Nothing claimed: nothing to restore.
  EXPECT_EQ(fa.restoreExtension(".mp3"), E_FAIL);
}

TEST_F(AssociationTest, ClaimingTheOwnExtensionWritesNoPriorPlayer) {
  FileAssociation fa = MakeType();
  RegWriteString(HKEY_CLASSES_ROOT, ".m3u", nullptr, "Halvio.mp3");
  EXPECT_EQ(fa.claimExtension(".m3u"), S_OK);
  strargv names;
  RegEnumValueNames(HKEY_CLASSES_ROOT, ".m3u", names);
  // The one remaining value is the default that names the owner. Recording a prior player would
  // have added a second.
  EXPECT_EQ(names.argc(), 1);
}

TEST(DesktopTest, CommandLinesAndMimeTypes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(platform::SplitCommandLine("\"/a b/c\" /Play \"%1\""), (V{"/a b/c", "/Play", "%1"}));
  // An empty pair of quotes yields an empty argument, and a doubled quote inside quotes stands for
  // one literal quote.
  EXPECT_EQ(platform::SplitCommandLine("x \"\" \"say \"\"hi\"\"\""), (V{"x", "", "say \"hi\""}));
  EXPECT_EQ(platform::MimeTypeForExtension(".MP3"), "audio/mpeg");
  EXPECT_EQ(platform::MimeTypeForExtension("wav"), "audio/x-wav");
  EXPECT_EQ(platform::MimeTypeForExtension(".no-such-extension"), "");
  platform::DesktopEntry e;
  // The line feed must become a space, or "Name" would start a new line in the entry.
  e.name = "Odd\nName";
  e.command = {"/bin/prog", "100%", "$HOME", "back\\slash"};
  e.mimeTypes = {"audio/mpeg"};
  std::string text = platform::FormatDesktopEntry(e);
  EXPECT_NE(text.find("Name=Odd Name\n"), std::string::npos);
  // Two layers of escaping apply. Quoting turns one backslash into two and the entry format
  // doubles them to four; $ gets one backslash, which becomes two. A percent sign is doubled so
  // that it is not read as a field code.
  EXPECT_NE(text.find("Exec=/bin/prog 100%% \"\\\\$HOME\" \"back\\\\\\\\slash\" %f\n"), std::string::npos) << text;
}

}  // namespace

// Every command comes back from its entry as it went in, whatever its arguments hold: the
// autostart entries (always quoted) as well as the application entries.
TEST_F(AssociationTest, ExecLinesKeepTheirArguments) {
  using V = std::vector<std::string>;
  const V commands[] = {
      {"/opt/Halvio/HalvioMonitor"},
      {"/home/a b/Halvio", "/Setup"},
      {"/x/back\\slash\\Halvio", "100%", "$HOME", "say \"hi\"", "`id`", ""},
      {"/x/tab\there", "a=b", "semi;colon"},
  };
  for (const V& command : commands) {
    EXPECT_EQ(platform::SplitExecLine(platform::FormatExecLine(command)), command);
    ASSERT_TRUE(platform::SetAutostart("Check", command, true));
    std::string exec;
    std::istringstream entry(ReadAll(platform::AutostartPath("Check")));
    for (std::string line; std::getline(entry, line);)
      if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    // Undoes the layers in reverse order: first the entry's escapes, then the quoting of the
    // arguments.
    const V back = platform::SplitExecLine(platform::UnescapeEntryValue(exec));
    EXPECT_EQ(back, command) << exec;
    // Stops here if no Exec line was found, because front() on an empty string is undefined.
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(exec.front(), '"') << exec;
    EXPECT_TRUE(platform::IsOneShotAutostart("Check"));
  }
  EXPECT_TRUE(platform::RemoveAutostart("Check"));
  EXPECT_FALSE(platform::IsOneShotAutostart("Check"));
}
