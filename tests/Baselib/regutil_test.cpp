/*
 * Checks the registry functions against a store kept in a temporary folder, and the mapping of
 * version numbers to system classes. The fixture points HALVIO_CONFIG_DIR at a fresh TempDir for
 * each test, so no test sees values left by another. The tests write values, read them back raw
 * and typed, and look at what a failed read leaves in the output. The version test uses no store
 * and therefore no fixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "RegUtil.h"
#include "TempDir.h"

namespace {

class RegUtilTest : public ::testing::Test {
 protected:
  // setenv copies the text, so the variable does not depend on the lifetime of the string.
  // TearDown runs before the fixture is destroyed, so the variable is gone before the folder is.
  void SetUp() override { setenv("HALVIO_CONFIG_DIR", dir.path.c_str(), 1); }
  void TearDown() override { unsetenv("HALVIO_CONFIG_DIR"); }
  TempDir dir;
};

TEST_F(RegUtilTest, StringsNumbersAndMissingValues) {
  const char* key = "Software\\Velk\\Halvio\\Deep";
  EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Velk"));
  // Writing a value creates the whole key path, so the parent that was missing above exists
  // afterwards.
  EXPECT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, key, "InstallDir", "/opt/halvio"), S_OK);
  EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Velk"));
  std::vector<BYTE> raw;
  ASSERT_EQ(RegReadValue(HKEY_LOCAL_MACHINE, key, "InstallDir", raw), S_OK);
  EXPECT_EQ(raw.size(), 12u);  // with its NUL
  EXPECT_EQ(RegGetValueType(HKEY_LOCAL_MACHINE, key, "InstallDir"), REG_SZ);
  std::string s = "stale";
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key, "InstallDir", s), S_OK);
  EXPECT_EQ(s, "/opt/halvio");
  // A failed read clears the string or byte vector, so no old value remains. RegReadDWORD below
  // differs: it leaves the number alone, so n keeps its 7.
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key, "Missing", s), E_FAIL);
  EXPECT_EQ(s, "");
  EXPECT_EQ(RegReadValue(HKEY_LOCAL_MACHINE, key, "Missing", raw), E_FAIL);
  EXPECT_TRUE(raw.empty());
  EXPECT_EQ(RegGetValueType(HKEY_LOCAL_MACHINE, key, "Missing"), 0u);
  EXPECT_EQ(RegGetValueType(HKEY_LOCAL_MACHINE, "No\\Such", "x"), 0u);

  // A null name stands for the default value of the key.
  EXPECT_EQ(RegWriteString(HKEY_CURRENT_USER, key, nullptr, "default"), S_OK);
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, key, nullptr, s), S_OK);
  EXPECT_EQ(s, "default");

  DWORD n = 7;
  EXPECT_EQ(RegReadDWORD(HKEY_LOCAL_MACHINE, key, "Count", &n), E_FAIL);
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(RegWriteDWORD(HKEY_LOCAL_MACHINE, key, "Count", 0x12345678), S_OK);
  EXPECT_EQ(RegReadDWORD(HKEY_LOCAL_MACHINE, key, "Count", &n), S_OK);
  EXPECT_EQ(n, 0x12345678u);
  EXPECT_EQ(RegGetValueType(HKEY_LOCAL_MACHINE, key, "Count"), REG_DWORD);
  EXPECT_EQ(RegDeleteValue(HKEY_LOCAL_MACHINE, key, "Count"), S_OK);
  EXPECT_EQ(RegDeleteValue(HKEY_LOCAL_MACHINE, key, "Count"), E_FAIL);
  EXPECT_EQ(RegDeleteValue(HKEY_LOCAL_MACHINE, "No\\Such", "Count"), E_FAIL);
}

TEST_F(RegUtilTest, MultiStringsAndEnumeration) {
  const char* key = "Software\\Velk\\Lists";
  strargv in;
  in.add("a");
  in.add("b");
  ASSERT_EQ(RegWriteMultiString(HKEY_CURRENT_USER, key, "Folders", in), S_OK);
  std::vector<BYTE> raw;
  RegReadValue(HKEY_CURRENT_USER, key, "Folders", raw);
  // Each text ends with a NUL and one more closes the list. The length 5 is needed because the
  // literal would otherwise end at its first NUL.
  EXPECT_EQ(std::string(raw.begin(), raw.end()), std::string("a\0b\0\0", 5));
  strargv out;
  out.add("stale");
  EXPECT_EQ(RegReadMultiString(HKEY_CURRENT_USER, key, "Folders", out), S_OK);
  ASSERT_EQ(out.argc(), 2);
  EXPECT_STREQ(out.argv(1), "b");
  // Reading stops at the empty text after "x", so "y" is not returned although its bytes are
  // stored.
  const char stopsEarly[] = "x\0\0y\0";
  RegWriteValue(HKEY_CURRENT_USER, key, "Odd", stopsEarly, sizeof stopsEarly, REG_MULTI_SZ);
  RegReadMultiString(HKEY_CURRENT_USER, key, "Odd", out);
  EXPECT_EQ(out.argc(), 1);

  strargv names;
  EXPECT_EQ(RegEnumValueNames(HKEY_CURRENT_USER, key, names), S_OK);
  EXPECT_EQ(names.argc(), 2);
  EXPECT_TRUE(names.find("Folders") && names.find("Odd"));
  EXPECT_EQ(RegEnumSubkeys(HKEY_CURRENT_USER, key, names), S_OK);
  EXPECT_EQ(names.argc(), 0);
  // Creates both levels, but the enumeration below lists direct children only: "One" appears and
  // "Two" does not.
  RegCreateKeyPath(HKEY_CURRENT_USER, "Software\\Velk\\Lists\\One\\Two");
  // A key name may be written in quotes with inner quotes doubled; it is stored as Quoted "Name".
  RegCreateKeyPath(HKEY_CURRENT_USER, "Software\\Velk\\Lists\\\"Quoted \"\"Name\"\"\"");
  EXPECT_EQ(RegEnumSubkeys(HKEY_CURRENT_USER, key, names), S_OK);
  EXPECT_EQ(names.argc(), 2);
  EXPECT_TRUE(names.find("One"));
  EXPECT_TRUE(names.find("Quoted \"Name\""));
  EXPECT_EQ(RegEnumSubkeys(HKEY_CURRENT_USER, "No\\Such", names), E_FAIL);

  // Removes the key with its values and subkeys and leaves the parent in place.
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software\\Velk\\Lists"), S_OK);
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, key));
  EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, "Software\\Velk"));
}

TEST(OsVersion, Classes) {
  struct Case {
    DWORD platform, major, minor;
    const char* service;
    int cls;
  } cases[] = {
      {VER_PLATFORM_WIN32s, 3, 10, "", 1},        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, "", 2},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, "", 3}, {VER_PLATFORM_WIN32_WINDOWS, 4, 10, " A ", 4},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, "A", 3}, {VER_PLATFORM_WIN32_WINDOWS, 4, 90, "", 5},
      {VER_PLATFORM_WIN32_NT, 3, 51, "", 6},      {VER_PLATFORM_WIN32_NT, 4, 0, "", 7},
      {VER_PLATFORM_WIN32_NT, 5, 0, "", 8},       {VER_PLATFORM_WIN32_NT, 5, 1, "", 9},
      {VER_PLATFORM_WIN32_NT, 6, 0, "", 0},
  };
  // The service text must match with its spaces: for 4.10, " A " gives 4 and "A" gives 3. A
  // version that fits no class, such as NT 6.0, gives 0.
  for (const auto& c : cases) EXPECT_EQ(ClassifyOSVersion(c.platform, c.major, c.minor, c.service), c.cls);
  // The reported system is fixed at class 9, the one for NT 5.1.
  EXPECT_EQ(GetOSVersionClass(), 9);
  EXPECT_FALSE(IsConsumerOSClass(GetOSVersionClass()));
}

}  // namespace
