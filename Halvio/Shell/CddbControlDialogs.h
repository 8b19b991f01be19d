// The lookup control's own dialogs, in the toolkit: the disc entry of an unknown disc, the
// choice among several matches, the user's registration and the music browser.
#pragma once

#include <vector>

#include "platform/net/CddbControl.h"

class CddbControlDialogs : public platform::net::CddbDialogs {
 public:
  bool Register(HWND owner, platform::net::CddbUserInfo& user) override;
  int ChooseMatch(HWND owner, const std::vector<platform::net::CddbDisc>& matches) override;
  bool EditDisc(HWND owner, platform::net::CddbDisc& disc) override;
  void MusicBrowser(HWND owner, const platform::net::CddbDisc* disc) override;
};

// Makes them the dialogs of every lookup control made from now on.
void InstallCddbControlDialogs();
