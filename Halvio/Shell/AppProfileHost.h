// The profile, the setup mutex and the selected drive as the application object answers them,
// for every host that gives them: the dialogs' and the setup windows' hosts share one hold count
// of the mutex and one profile. Instantiated for those two hosts in AppHosts.cpp.
#pragma once

#include <string>

class CControlTestApp;

template <class Base>
class AppProfileHost : public Base {
 public:
  explicit AppProfileHost(CControlTestApp& app) : m_app(app) {}

  int GetProfileInt(const std::string& section, const std::string& key, int def) override;
  std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def) override;
  void WriteProfileInt(const std::string& section, const std::string& key, int value) override;
  void WriteProfileString(const std::string& section, const std::string& key, const std::string& value) override;
  void DeleteProfileSection(const std::string& section) override;
  bool AcquireSetupMutex() override;
  void ReleaseSetupMutex() override;
  int GetSelectedCDDrive() override;

 protected:
  CControlTestApp& m_app;
};
