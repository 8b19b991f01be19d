/*
 * Runs the registry calls, which keep their data in a text store on disk, through the Win32-style
 * functions and through the platform helpers that read or write one string. Each test makes a
 * TempDir before touching a key and then expects exact results, such as a newly created key or a
 * complete key list, so entries left by another test would break it. Handles are opened, used and
 * closed within a test, and one is deliberately kept open over the deletion of its key.
 */
#include "platform/os/Registry.h"

#include "TempDir.h"
#include "tests/support/Files.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Asks for index 0, 1, 2 and so on until a call does not succeed, so the end of the list and a
// real error both simply end the result.
std::vector<std::string> SubKeys(HKEY key) {
  std::vector<std::string> out;
  char name[256];
  for (DWORD i = 0;; ++i) {
    // The call takes the buffer's capacity here and gives back the name's length, so it must be
    // set again on each pass or a longer name would not fit after a short one.
    DWORD size = sizeof name;
    if (RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.push_back(name);
  }
  return out;
}

TEST(Registry, ValuesOfEachTypeRoundTripAndNamesIgnoreCase) {
  TempDir dir;
  HKEY key;
  DWORD disp = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Velk\\Halvio", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  const char path[] = "/opt/halvio";
  DWORD number = 0xDEADBEEF;
  // The zero, newline and quote bytes would end a C string, a line or a quoted text if the store
  // wrote them as they are.
  const BYTE blob[] = {0, 1, 0xFF, '\n', '"'};
  // The size counts the terminating NUL: 11 characters and 1 make the 12 bytes that the queries
  // below expect.
  ASSERT_EQ(RegSetValueEx(key, "InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path), 0);
  ASSERT_EQ(RegSetValueEx(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), 0);
  ASSERT_EQ(RegSetValueEx(key, "Blob \"odd\\name\"", 0, REG_BINARY, blob, sizeof blob), 0);
  RegCloseKey(key);

  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\velk\\HALVIO", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  ASSERT_EQ(RegQueryValueEx(key, "installdir", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, sizeof path);
  char small[4];
  size = sizeof small;
  // Four bytes cannot hold the 12 stored, so the call fails but still reports the size needed.
  EXPECT_EQ(RegQueryValueEx(key, "InstallDir", nullptr, &type, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof path);
  DWORD got = 0;
  size = 4;
  ASSERT_EQ(RegQueryValueEx(key, "count", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
  EXPECT_EQ(got, number);
  BYTE back[16];
  size = sizeof back;
  ASSERT_EQ(RegQueryValueEx(key, "Blob \"odd\\name\"", nullptr, &type, back, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  ASSERT_EQ(size, sizeof blob);
  EXPECT_EQ(std::memcmp(back, blob, sizeof blob), 0);

  char name[64];
  DWORD nameSize = sizeof name;
  size = 0;
  // Index 1 is "Count" both in the order of writing and in sorted order. With three values, index
  // 3 is the first past the end.
  ASSERT_EQ(RegEnumValue(key, 1, name, &nameSize, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Count");
  nameSize = sizeof name;
  EXPECT_EQ(RegEnumValue(key, 3, name, &nameSize, nullptr, &type, nullptr, &size), ERROR_NO_MORE_ITEMS);

  EXPECT_EQ(RegDeleteValue(key, "COUNT"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(key, "Count", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValue(key, "Count"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);

  std::string value;
  EXPECT_TRUE(platform::RegGetString(HKEY_LOCAL_MACHINE, "Software\\Velk\\Halvio", "InstallDir", value));
  EXPECT_EQ(value, path);
}

TEST(Registry, KeysEnumerateSortedAndTreesDelete) {
  TempDir dir;
  ASSERT_TRUE(platform::RegSetString(HKEY_CLASSES_ROOT, ".mp3", "", "Halvio.mp3"));
  ASSERT_TRUE(platform::RegSetString(HKEY_CLASSES_ROOT, "Halvio.mp3\\shell\\open\\command", "", "Halvio \"%1\""));
  ASSERT_TRUE(platform::RegSetString(HKEY_CLASSES_ROOT, ".Wav", "", "Halvio.wav"));
  // The order ignores case: by plain byte values ".Wav" would come before ".mp3", since 'W' is
  // less than 'm'. Names keep the case they were created with.
  EXPECT_EQ(SubKeys(HKEY_CLASSES_ROOT), (std::vector<std::string>{".mp3", ".Wav", "Halvio.mp3"}));

  HKEY key;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "Halvio.mp3", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(key), (std::vector<std::string>{"shell"}));
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "Halvio.mp3"), ERROR_ACCESS_DENIED);  // has subkeys
  EXPECT_EQ(SHDeleteKey(HKEY_CLASSES_ROOT, "Halvio.mp3"), ERROR_SUCCESS);
  // The open handle now names a deleted key.
  DWORD type, size = 0;
  EXPECT_EQ(RegQueryValueEx(key, "", nullptr, &type, nullptr, &size), ERROR_KEY_DELETED);
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "Halvio.mp3\\shell", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SHDeleteKey(HKEY_CLASSES_ROOT, "Halvio.mp3"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, ".Wav"), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(HKEY_CLASSES_ROOT), (std::vector<std::string>{".mp3"}));
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x1234)), ERROR_INVALID_HANDLE);
}

TEST(Registry, DamagedStoreLineIsSkippedNotFatal) {
  TempDir dir;
  ASSERT_TRUE(platform::RegSetString(HKEY_CURRENT_USER, "A", "x", "1"));
  ASSERT_TRUE(platform::RegSetString(HKEY_CURRENT_USER, "B", "y", "2"));
  std::string store = platform::RegistryStorePath();
  std::string text = testsupport::ReadFileBytes(store);
  // The unclosed quote lands just before the line of key B, so one value read below lies before
  // the damage and one after it.
  text.insert(text.find("k \"HKEY_CURRENT_USER\\\\B\""), "v 1 \"broken\n");
  // The temporary stream closes at the end of this statement, so the whole text is on disk before
  // the next read.
  std::ofstream(store) << text;
  std::string value;
  EXPECT_TRUE(platform::RegGetString(HKEY_CURRENT_USER, "B", "y", value));
  EXPECT_EQ(value, "2");
  EXPECT_TRUE(platform::RegGetString(HKEY_CURRENT_USER, "A", "x", value));
  EXPECT_EQ(value, "1");
}

}  // namespace
