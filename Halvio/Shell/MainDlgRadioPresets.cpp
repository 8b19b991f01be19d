// The six preset buttons: the radio's AM/FM presets, the music-file and web presets of the PC,
// their labels and lights, choosing a preset and storing the selection into one.
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "Diag.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Controls/StationGrids.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/PlaylistTreeCtrl.h"
#include "Halvio/Shell/RadioRules.h"
#include "Halvio/Shell/RadioStations.h"
#include "StrUtil.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Resources.h"
#include "HalvioIds.h"

using namespace shell;

namespace {

// The format must take an integer and then a string. Text beyond 511 characters is cut off, not
// overrun.
std::string Format(const char* format, int n, const std::string& text) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, n, text.c_str());
  return buffer;
}
std::string Format1(const char* format, const std::string& text) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, text.c_str());
  return buffer;
}
// The entry name used in the preset sections of the profile: 3 gives "Preset3".
std::string Key(int n) { return "Preset" + std::to_string(n); }
// A web preset's kind and station id (8 names a web station), whatever its fields are called.
template <class P>
int WebKind(const P& p) {
  // Binds the two fields by position, so the preset type must keep exactly two, the kind first; a
  // third would stop this from compiling.
  const auto& [kind, station] = p;
  (void)station;
  return static_cast<int>(kind);
}
template <class P>
RecordId WebStation(const P& p) {
  const auto& [kind, station] = p;
  (void)kind;
  return static_cast<RecordId>(station);
}
template <class P>
void SetWebPreset(P& p, int kind, RecordId stationId) {
  // The reference binding makes k and v the fields of p themselves, so the assignments below
  // change the caller's preset. Each value is cast to its field's own type.
  auto& [k, v] = p;
  k = static_cast<std::remove_reference_t<decltype(k)>>(kind);
  v = static_cast<std::remove_reference_t<decltype(v)>>(stationId);
}

// The track lists carry ids in pointer-sized values. They are numbers, not addresses, and must not
// be followed.
RecordId IdOf(void* value) { return static_cast<RecordId>(reinterpret_cast<std::uintptr_t>(value)); }

// Preset type of a finder row kind (0 category, 1 track, 2 artist, 3 composer, 4 album) and
// back; the play-item target types (0 track .. 4 category) map to preset types too.
int PresetTypeOfKind(int kind) {
  // Indexed by row kind: a track row, kind 1, becomes type 7, an album row, kind 4, stays 4. Any
  // other kind gives 0, the type of an empty preset.
  static const int types[] = {3, 7, 5, 6, 4};
  return kind >= 0 && kind <= 4 ? types[kind] : 0;
}
// The reverse of PresetTypeOfKind. Playlists (1) and play items (2) have no finder kind and give
// -1, which GetPresetTarget and AddPresetItemToPlaylist treat as a refusal.
int KindOfPresetType(int type) {
  switch (type) {
    case 3: return 0;
    case 7: return 1;
    case 5: return 2;
    case 6: return 3;
    case 4: return 4;
    default: return -1;
  }
}
// Never gives 1 or 2, so following a play item to its target takes one step and cannot lead to
// another item or a playlist.
int PresetTypeOfTarget(int targetType) {
  switch (targetType) {
    case PLAYITEM_TRACK: return 7;
    case PLAYITEM_ALBUM: return 4;
    case PLAYITEM_ARTIST: return 5;
    case PLAYITEM_COMPOSER: return 6;
    case PLAYITEM_CATEGORY: return 3;
    default: return 0;
  }
}
// The light kind codes of the preset types 1-7.
int KindCodeOfType(int type) {
  // Entry 0 only fills the place of the empty type. Type 7 gives 0x20000000; a type outside 1 to 7
  // gives -1, which is none of these codes.
  static const int codes[] = {0, 0x10000000, 0x70000000, 0x50000000, 0x30000000, 0x40000000, 0x60000000, 0x20000000};
  return type >= 1 && type <= 7 ? codes[type] : -1;
}

// Covers the group types 3 to 6 only. A track is playable when its path is not empty, which
// DescribeFilePreset tests itself.
bool HasPlayableTracks(CVelkMusicTables& lib, int type, CRecord* r) {
  switch (type) {
    case 3: return lib.CategoryHasFiles(static_cast<CCategoryRecord*>(r)) != 0;
    case 4: return lib.AlbumHasFiles(static_cast<CAlbumRecord*>(r)) != 0;
    case 5: return lib.ArtistHasFiles(static_cast<CArtistRecord*>(r)) != 0;
    case 6: return lib.ComposerHasFiles(static_cast<CComposerRecord*>(r)) != 0;
    default: return false;
  }
}

// Finds the record a type and id name together; the same id in another table is another record.
// The result is null when the id is gone or the type unknown, and the type must be kept to cast
// the result back.
CRecord* RecordOfType(CVelkMusicTables& lib, int type, RecordId id) {
  switch (type) {
    case 1: return lib.m_playlistTable.Find(id);
    case 2: return lib.m_playItemTable.Find(id);
    case 3: return lib.m_categoryTable.Find(id);
    case 4: return lib.m_albumTable.Find(id);
    case 5: return lib.m_artistTable.Find(id);
    case 6: return lib.m_composerTable.Find(id);
    case 7: return lib.m_trackTable.Find(id);
    default: return nullptr;
  }
}

// The texts of file preset n; false when what it names is gone (its play mode then follows the
// music-file page's when the play item itself is gone).
bool DescribeFilePreset(CVelkMusicTables& lib, int n, FilePreset& p, std::string& caption, std::string& tooltip) {
  auto& app = theApp();
  bool missing = false;
  const RecordId id = static_cast<RecordId>(p.value);
  switch (p.type) {
    case 0: break;
    case 1:
      if (auto* pl = lib.m_playlistTable.Find(id)) {
        caption = pl->name;
        tooltip = Format("%d: Playlist - %s", n, pl->name);
      } else {
        missing = true;
      }
      break;
    case 2: {
      auto* item = lib.m_playItemTable.Find(id);
      if (!item) {
        missing = true;
        // p is the stored preset itself, so this changes it in memory as well as in the profile.
        p.playMode = app.m_filePlayMode;
        app.WriteProfileInt("FileShuffleMode", Key(n).c_str(), p.playMode);
        break;
      }
      // Turns the item's target type into a preset type, so that the lookups shared with directly
      // assigned presets work: a track target, 0, becomes 7.
      const int targetType = PresetTypeOfTarget(item->type);
      CRecord* target = RecordOfType(lib, targetType, item->target);
      const bool playable = target && (targetType == 7 ? !static_cast<CTrackRecord*>(target)->path.empty()
                                                       : HasPlayableTracks(lib, targetType, target));
      // This is not counted as missing, so ReadFilePresets leaves the assignment in place and the
      // texts come back once files do.
      if (!playable) break;  // a target without playable files: no texts
      switch (item->type) {
        case PLAYITEM_TRACK:
          if (auto* t = lib.m_trackTable.Find(item->target)) {
            caption = t->title;
            tooltip = Format("%d: Track - %s", n, t->title);
          }
          break;
        case PLAYITEM_ALBUM:
          caption = lib.GetAlbumName(item->target);
          tooltip = Format1("Album: %s", caption);
          break;
        case PLAYITEM_ARTIST:
          caption = lib.GetArtistName(item->target);
          tooltip = Format1("Artist: %s", caption);
          break;
        case PLAYITEM_COMPOSER:
          caption = lib.GetComposerName(item->target);
          tooltip = Format1("Composer: %s", caption);
          break;
        case PLAYITEM_CATEGORY:
          caption = lib.GetCategoryName(item->target);
          tooltip = Format1("Type: %s", caption);
          break;
        default: break;
      }
      break;
    }
    case 3:
    case 4:
    case 5:
    case 6: {
      // Emptiness only: the test stops at the first playable track.
      CRecord* r = RecordOfType(lib, p.type, id);
      // Stricter than for a play item: a type, album, artist or composer without a playable file
      // counts as gone, and ReadFilePresets then clears the preset.
      if (!r || !HasPlayableTracks(lib, p.type, r)) {
        missing = true;
        break;
      }
      static const char* formats[] = {"%d: Type - %s", "%d: Album - %s", "%d: Artist - %s", "%d: Composer - %s"};
      caption = p.type == 3 ? static_cast<CCategoryRecord*>(r)->name
                : p.type == 4 ? static_cast<CAlbumRecord*>(r)->name
                              : static_cast<CArtistRecord*>(r)->name;
      // The formats start at type 3, so an album preset, type 4, uses the second one.
      tooltip = Format(formats[p.type - 3], n, caption);
      break;
    }
    case 7: {
      auto* t = lib.m_trackTable.Find(id);
      // A track record without a path cannot be played, so it counts as gone too.
      if (!t || t->path.empty()) {
        missing = true;
        break;
      }
      caption = t->title;
      tooltip = Format("%d: Track - %s", n, t->title);
      break;
    }
    default:
      missing = true;
      break;
  }
  return !missing;
}

}  // namespace

// --- storage, labels and lights ---------------------------------------------------------------

int CControlTestDlg::GetPagePreset() {
  switch (theApp().m_page) {
    case kPageAM: return m_amPreset;
    case kPageFM: return m_fmPreset;
    case kPageFiles: return m_filePreset;
    case kPageWeb: return m_webPreset;
    default: return 0;
  }
}

// The preset buttons take every second control id: preset 1 is IDC_PRESET1 and preset 3 is
// IDC_PRESET1 + 4. Other numbers give null, so callers test the result. PresetOfControl is the
// reverse.
CVlkButton* CControlTestDlg::PresetButton(int n) { return n >= 1 && n <= 6 ? Button(IDC_PRESET1 + 2 * (n - 1)) : nullptr; }

void CControlTestDlg::LightPreset(int n, BOOL lit) {
  SetLit(PresetButton(n), lit);
}

// Bit n - 1 stands for preset n: with presets 1 and 3 lit the mask is 1 + 4 = 5.
int CControlTestDlg::PresetLightMask() {
  int mask = 0;
  for (int n = 1; n <= 6; ++n)
    if (IsLit(PresetButton(n))) mask |= 1 << (n - 1);
  return mask;
}

void CControlTestDlg::PostPresetLights(int mask) {
  theApp().PostRadioMessage(IPCRecord::Build(VM_SetPresetLightType, {{"lights", mask}}));
}

// Null texts count as empty, which is how a cleared preset loses its caption; the leading space
// stays.
void CControlTestDlg::SetPresetButtonText(int preset, const char* caption, const char* tooltip) {
  CVlkButton* b = PresetButton(preset);
  if (!b) return;
  b->SetWindowText(std::string(" ") + (caption ? caption : ""));
  b->m_tooltip = tooltip ? tooltip : "";
  b->Invalidate();
}

namespace {

// A text of the string table with the preset number and one value filled in.
template <class T>
std::string PresetItemText(UINT id, int n, T value) {
  // The value goes through printf's open arguments, so its type must fit the resource text: an int
  // for AM, a double for FM, a C string for names.
  char text[512];
  std::snprintf(text, sizeof text, LoadStringResource(id).c_str(), n, value);
  return text;
}

// The same with a user's name: its "&" shows as typed, while the text's own "&" marks the
// entry's key.
std::string PresetItemText(UINT id, int n, const std::string& name) {
  // Passing a C string picks the template above, not this overload again, so the call does not
  // recurse.
  return PresetItemText(id, n, MenuTextAsTyped(name).c_str());
}

}  // namespace

// Builds the text of preset n for the page shown and changes nothing, unlike DescribeFilePreset,
// which may store a play mode. The result is empty for a number outside 1 to 6, an empty preset,
// or one whose record is gone.
std::string CControlTestDlg::GetPresetText(int n) {
  if (n < 1 || n > 6) return {};
  auto& app = theApp();
  auto& lib = app.m_musicTables;
  const auto callSign = [&](int kHz) -> std::string {
    // The call sign comes from the station list's window; before that exists, or for a frequency
    // it does not hold, the text ends after the frequency.
    CStationRecord* station = m_stationGrid.GetSafeHwnd() ? m_stationGrid.FindStation(kHz) : nullptr;
    return station ? "  " + MenuTextAsTyped(station->callSign) : std::string();
  };
  switch (app.m_page) {
    case kPageAM: {
      const int kHz = m_amPresets[n - 1];
      return PresetItemText(IDS_MENU_PRESET_AM, n, kHz) + callSign(kHz);
    }
    case kPageFM: {
      const int kHz = m_fmPresets[n - 1];
      // Stored in kHz and shown in MHz: 101100 becomes 101.1.
      return PresetItemText(IDS_MENU_PRESET_FM, n, kHz * 0.001) + callSign(kHz);
    }
    case kPageFiles: {
      const FilePreset& p = m_filePresets[n - 1];
      const auto id = static_cast<RecordId>(p.value);
      switch (p.type) {
        case 1:
          if (CPlaylistRecord* r = lib.m_playlistTable.Find(id)) return PresetItemText(IDS_MENU_PRESET_PLAYLIST, n, r->name);
          return {};
        case 2: {
          CPlayItemRecord* item = lib.m_playItemTable.Find(id);
          // An item names its target by the play-item types 0 to 4, not the preset types of the
          // outer switch: 1 here is an album, there a playlist.
          if (!item) return {};
          switch (item->type) {
            case 0:
              if (CTrackRecord* r = lib.m_trackTable.Find(item->target)) return PresetItemText(IDS_MENU_PRESET_TRACK, n, r->title);
              return {};
            case 1:
              // An album, artist, composer or type reached through a play item must have files to
              // get a text; one assigned directly, in the cases below, only has to exist.
              if (CAlbumRecord* r = lib.m_albumTable.Find(item->target); r && lib.AlbumHasFiles(r))
                return PresetItemText(IDS_PRESET_ALBUM, n, r->name);
              return {};
            case 2:
              if (CArtistRecord* r = lib.m_artistTable.Find(item->target); r && lib.ArtistHasFiles(r))
                return PresetItemText(IDS_PRESET_ARTIST, n, r->name);
              return {};
            case 3:
              if (CComposerRecord* r = lib.m_composerTable.Find(item->target); r && lib.ComposerHasFiles(r))
                return PresetItemText(IDS_PRESET_COMPOSER, n, r->name);
              return {};
            case 4:
              if (CCategoryRecord* r = lib.m_categoryTable.Find(item->target); r && lib.CategoryHasFiles(r))
                return PresetItemText(IDS_PRESET_TYPE, n, r->name);
              return {};
            default:
              return {};
          }
        }
        case 3:
          if (CCategoryRecord* r = lib.m_categoryTable.Find(id)) return PresetItemText(IDS_MENU_PRESET_TYPE, n, r->name);
          return {};
        case 4:
          if (CAlbumRecord* r = lib.m_albumTable.Find(id)) return PresetItemText(IDS_MENU_PRESET_ALBUM, n, r->name);
          return {};
        case 5:
          if (CArtistRecord* r = lib.m_artistTable.Find(id)) return PresetItemText(IDS_MENU_PRESET_ARTIST, n, r->name);
          return {};
        case 6:
          if (CComposerRecord* r = lib.m_composerTable.Find(id)) return PresetItemText(IDS_MENU_PRESET_COMPOSER, n, r->name);
          return {};
        case 7:
          if (CTrackRecord* r = lib.m_trackTable.Find(id)) return PresetItemText(IDS_MENU_PRESET_TRACK, n, r->title);
          return {};
        default:
          return {};
      }
    }
    case kPageWeb: {
      const auto& p = m_webPresets[n - 1];
      if (p.kind != kWebPresetStation) return {};
      if (CWebStationRecord* r = lib.m_webTable.Find(static_cast<RecordId>(p.value))) return PresetItemText(IDS_MENU_PRESET_WEB, n, r->name);
      return {};
    }
    default:
      return {};
  }
}

void CControlTestDlg::StoreRadioPreset(int band, int preset, int kHz) {
  // The check comes first because preset - 1 indexes the array below.
  if (radiorules::CheckedPreset(preset, false) < 0) return;
  (band ? m_fmPresets : m_amPresets)[preset - 1] = kHz;
  theApp().WriteProfileInt(band ? "FmPresets" : "AmPresets", Key(preset).c_str(), kHz);
  LabelRadioPreset(band, preset, kHz);
}

// Puts the frequency on the button, and the call sign too when the station is known. The tooltip
// adds the preset number in front and the station's name and category behind, each only if it is
// not empty.
void CControlTestDlg::LabelRadioPreset(int band, int preset, int kHz) {
  const std::string freq = radiorules::PresetFrequencyText(band, kHz);
  std::string caption = freq;
  std::string tooltip = Format("%d: %s", preset, freq);
  if (CStationRecord* s = FindStation(kHz)) {
    const std::string call = radiorules::ShownCallSign(s->callSign);
    caption = freq + " " + call;
    tooltip = Format("%d: %s", preset, freq) + " " + call;
    if (!s->Name().empty()) tooltip += " - " + s->Name();
    if (!s->category.empty()) tooltip += " - " + s->category;
    // Marks the station itself as holding this preset. ReadRadioBand clears the band's old marks
    // before it sets new ones.
    s->preset = preset;
  }
  SetPresetButtonText(preset, caption.c_str(), tooltip.c_str());
}

// Takes one band, 0 for AM and 1 for FM, from the radio: stations are loaded, old marks cleared,
// the six presets stored and labelled, and last the tuned station shown. Stations must be loaded
// before labelling, which looks them up by frequency.
void CControlTestDlg::ReadRadioBand(int band) {
  auto& app = theApp();
  LoadZipStations();
  // Without a station list the marks are cleared in the working table directly.
  if (CStationGrid* grid = StationList(); grid && grid->table) grid->ClearPresets(band);
  else
    for (int i = 0; i < RadioStationTables().Working().GetCount(); ++i) {
      CStationRecord* s = RadioStationTables().Working().Get(i);
      // 70000 kHz divides the bands: 101100 is FM and 1010 is AM. Stations of the other band keep
      // their marks.
      if (band ? s->frequency >= 70000 : s->frequency < 70000) s->preset = 0;
    }
  CommentPrintf(band ? "Asking for FM presets\n" : "Asking for AM presets\n");
  IPCRecord presets(band ? VM_GetFMPresetsType : VM_GetAMPresetsType);
  // When the radio does not answer, the stored presets and button texts stay as they were, and the
  // tuner is not asked.
  if (app.SendRadioMessage(&presets, nullptr) != S_OK) return;
  for (int n = 1; n <= 6; ++n) {
    // The six values are read at byte offsets 12, 16 and so on up to 32 of the reply.
    const int kHz = static_cast<int>(presets.Word(8 + 4 * static_cast<std::size_t>(n)));
    CommentPrintf(band ? "FM presets[%d] = %d\n" : "AM presets[%d] = %d\n", n - 1, kHz);
    StoreRadioPreset(band, n, kHz);
  }
  CommentPrintf(band ? "Asking for FM tuner freq\n" : "Asking for AM tuner freq\n");
  IPCRecord tuner(VM_GetTunerFreqType);
  // Starts at -1 so that a request that succeeds without filling in a frequency is not shown as a
  // station.
  int reply = -1;
  if (app.SendRadioMessage(&tuner, &reply) == S_OK && reply != -1) {
    CommentPrintf(band ? "Got FM tuner freq = %d\n" : "Got AM tuner freq = %d\n", reply);
    ShowStation(band, reply, 0);
  }
}

// Rereads the presets of the page shown. keepLights matters on the music-file page only, where 0
// turns the six lights off first.
void CControlTestDlg::ReadRadioPresets(int keepLights) {
  auto& app = theApp();
  switch (app.m_page) {
    case kPageAM:
      ReadRadioBand(0);
      return;
    case kPageFM:
      ReadRadioBand(1);
      SendPresetLights();
      return;
    case kPageFiles:
      ReadFilePresets(keepLights);
      return;
    case kPageWeb:
      ReadWebPresets();
      return;
    default:
      SendPresetLights();
      return;
  }
}

void CControlTestDlg::ReadFilePresets(int keepLights) {
  auto& app = theApp();
  CVelkMusicTables& lib = app.m_musicTables;
  if (!keepLights)
    for (int n = 1; n <= 6; ++n) LightPreset(n, FALSE);
  for (int n = 1; n <= 6; ++n) {
    FilePreset& p = m_filePresets[n - 1];
    std::string caption, tooltip;
    // A preset whose target is gone is emptied in the profile and in memory, so that it neither
    // plays nor returns at the next start.
    if (!DescribeFilePreset(lib, n, p, caption, tooltip)) {
      CommentPrintf("Setting file preset '%s'=0\n", Key(n).c_str());
      app.WriteProfileInt("FilePresetType", Key(n).c_str(), 0);
      app.WriteProfileInt("FilePresetValue", Key(n).c_str(), 0);
      p.type = p.value = 0;
      caption.clear();
      tooltip.clear();
    }
    static const char* modes[] = {"", "\nShuffle", "\nShuffle Repeat", "\nRepeat", "\nRepeat Track"};
    // Modes 1 to 4 add a second tooltip line, for instance "Shuffle Repeat" for 2; 0 and values
    // out of range add none.
    if (p.playMode >= 1 && p.playMode <= 4) tooltip += modes[p.playMode];
    SetPresetButtonText(n, caption.c_str(), tooltip.c_str());
  }
  SendPresetLights();
}

void CControlTestDlg::ReadWebPresets() {
  auto& app = theApp();
  CVelkMusicTables& lib = app.m_musicTables;
  for (int n = 1; n <= 6; ++n) {
    auto& p = m_webPresets[n - 1];
    std::string caption, tooltip;
    if (WebKind(p) == 8) {
      if (auto* w = lib.m_webTable.Find(WebStation(p))) {
        caption = w->name;
        tooltip = Format("%d: %s", n, w->name);
        if (!w->Category().empty()) {
          caption += " - " + w->Category();
          tooltip += " - " + w->Category();
        }
        // The first preset wins: an unmarked station stored in presets 2 and 5 is marked with 2.
        if (w->preset == 0) w->preset = n;
      } else {
        // A station that was removed empties its preset in the profile and in memory, and the
        // button gets empty texts below.
        app.WriteProfileInt("WebPresetType", Key(n).c_str(), 0);
        app.WriteProfileInt("WebPresetValue", Key(n).c_str(), 0);
        SetWebPreset(p, 0, 0);
      }
    }
    SetPresetButtonText(n, caption.c_str(), tooltip.c_str());
  }
  if (auto* grid = (m_webGrid.GetSafeHwnd() ? &m_webGrid : nullptr); grid && grid->GetSafeHwnd()) {
    // The row is noted before the refresh and chosen again only if the list is still that long.
    const int row = grid->currentRow;
    grid->Refresh(0);
    if (row >= 0 && row < grid->RowCount()) grid->SetCurSel(row);
  }
  SendPresetLights();
}

// Sends the buttons' lights to the radio from the file and web pages. Other PC pages send 0, which
// puts them out, and the AM and FM pages send nothing.
void CControlTestDlg::SendPresetLights() {
  const int page = theApp().m_page;
  if (page == kPageAM || page == kPageFM) return;
  PostPresetLights(page == kPageFiles || page == kPageWeb ? PresetLightMask() : 0);
}

// Lights each preset that holds exactly this type and value, so two buttons with the same album
// both light up, and puts the others out. Type 0 lights none, as empty presets would otherwise
// match each other.
void CControlTestDlg::ClearAndLightPresets(int type, int value) {
  int mask = 0;
  for (int n = 1; n <= 6; ++n) {
    const bool lit = type != 0 && m_filePresets[n - 1].type == type && m_filePresets[n - 1].value == value;
    if (CVlkButton* b = PresetButton(n)) b->SetIPCPressed(0);
    LightPreset(n, lit);
    if (lit) mask |= 1 << (n - 1);
  }
  PostPresetLights(mask);
}

// Only adds lights: a button that does not match keeps its state, while the mask sent to the radio
// holds the matching ones alone.
void CControlTestDlg::LightFilePresets(int kind, int id) {
  int mask = 0;
  for (int n = 1; n <= 6; ++n) {
    const FilePreset& p = m_filePresets[n - 1];
    if (KindCodeOfType(p.type) == kind && p.value == id) {
      LightPreset(n, TRUE);
      mask |= 1 << (n - 1);
    }
  }
  PostPresetLights(mask);
}

void CControlTestDlg::OnPreset(int n) {
  CommentPrintf("Preset %d pressed\n", n);
  const int page = theApp().m_page;
  // On the AM and FM pages a press only leaves a trace line here.
  if (page == kPageFiles || page == kPageWeb) SelectPreset(n, 1, 0);
}

// --- choosing a preset ------------------------------------------------------------------------

void CControlTestDlg::SelectPresetDefault(int n) { SelectPreset(n, 1, 0); }

// Chooses preset n of the page shown, 0 meaning none. The buttons are set first, then the page's
// own method does the rest. With lightOnly only the lights and, on the music-file page, the play
// mode change; no queue is built and nothing is played.
void CControlTestDlg::SelectPreset(int n, int play, int lightOnly) {
  auto& app = theApp();
  if (radiorules::CheckedPreset(n, true) < 0) {
    CommentPrintf("CControlTestDlg::SelectPreset: preset %d refused\n", n);
    return;
  }
  for (int i = 1; i <= 6; ++i) {
    if (CVlkButton* b = PresetButton(i)) b->SetIPCPressed(0);
    LightPreset(i, i == n);
  }
  const int page = app.m_page;
  if (lightOnly) {
    if (page != kPageFiles) return;
    // No preset brings back the general play mode, where a chosen preset brings its own.
    if (n == 0) {
      app.m_filePlayMode = app.GetProfileInt("General", "PlayMode", 0);
      ShowPlayModeText();
    } else {
      m_filePreset = n;
      app.m_filePlayMode = m_filePresets[n - 1].playMode;
      ShowPlayModeText();
      ClearAndLightPresets(m_filePresets[n - 1].type, m_filePresets[n - 1].value);
    }
    return;
  }
  switch (page) {
    case kPageAM:
    case kPageFM: {
      const bool fm = page == kPageFM;
      (fm ? m_fmPreset : m_amPreset) = n;
      app.WriteProfileInt("Settings", fm ? "FMPreset" : "AMPreset", n);
      // Storing needs a connected radio, a chosen preset and a selected station.
      EnableControl(IDC_SET_PRESET, app.m_connected && n != 0 && StationSelectionCount() > 0);
      SendPresetLights();
      return;
    }
    case kPageFiles:
      SelectFilePreset(n, play);
      return;
    case kPageWeb:
      SelectWebPreset(n, play);
      return;
    default:
      SendPresetLights();
      return;
  }
}

// Switches the music-file page to preset n: saves the view and play mode of the one left, takes
// over the new one's mode, replaces the playing queue with its tracks and starts the first
// playable one. Preset 0 only clears the choice and updates the buttons.
void CControlTestDlg::SelectFilePreset(int n, int play) {
  auto& app = theApp();
  CVelkMusicTables& lib = app.m_musicTables;
  // An empty preset gives a beep but is still chosen, so that something can be stored in it.
  if (n != 0 && m_filePresets[n - 1].type == 0) MessageBeep(0);
  // Must run before the play mode is replaced below, or the preset being left would take the new
  // one's mode. Choosing the same preset again saves nothing.
  if (m_filePreset >= 1 && m_filePreset <= 6 && m_filePreset != n) {
    FilePreset& prev = m_filePresets[m_filePreset - 1];
    prev.view = m_finderView;
    prev.playMode = app.m_filePlayMode;
    app.WriteProfileInt("FileShuffleMode", Key(m_filePreset).c_str(), prev.playMode);
    app.WriteProfileInt("FilePresetMode", Key(m_filePreset).c_str(), prev.view);
  }
  if (n == 0) {
    app.m_filePlayMode = app.GetProfileInt("General", "PlayMode", 0);
    ShowPlayModeText();
    PostPresetLights(0);
  }
  m_filePreset = n;
  if (n >= 1) {
    app.m_filePlayMode = m_filePresets[n - 1].playMode;
    ShowPlayModeText();
  }
  app.WriteProfileInt("Settings", "PlayfilePreset", n);
  CMusicFinderGrid* finder = FinderList();
  CTreeCtrl* tree = PlaylistTree();
  const BOOL treeSelected = tree && tree->GetSafeHwnd() && tree->GetSelectedItem() != nullptr;
  const int finderSelected = finder && finder->GetSafeHwnd() ? finder->GetSelectedCount() : 0;
  // Storing needs a chosen preset with a selected tree item in view 5 or exactly one selected row
  // in the finder views; view 6 does not offer it.
  if (m_finderView == 6) EnableControl(IDC_SET_PRESET, FALSE);
  else if (m_finderView == 5) EnableControl(IDC_SET_PRESET, n != 0 && treeSelected);
  else EnableControl(IDC_SET_PRESET, n != 0 && finderSelected == 1);

  if (n >= 1) {
    std::vector<QueueEntry> tracks;
    const FilePreset& p = m_filePresets[n - 1];
    bool fromTree = false;
    // A playlist is read from the tree when it is there, so its tracks follow the lines of the
    // tree.
    if (p.type == 1 && tree && tree->GetSafeHwnd()) {
      for (HTREEITEM item = tree->GetRootItem(); item; item = tree->GetNextSiblingItem(item)) {
        // The low 28 bits of an item's data are the id, the bits above its kind: 0x10000007 is
        // kind 1 with id 7.
        if ((tree->GetItemData(item) & 0x0FFFFFFF) != static_cast<std::uintptr_t>(p.value)) continue;
        fromTree = true;
        CollectTreeTracks(tree, item, &tracks);
        ClearAndLightPresets(p.type, p.value);
        break;
      }
    }
    // Also serves a playlist that the tree does not hold. It lights the buttons itself, as the
    // tree branch did above.
    if (!fromTree) BuildPresetTrackList(&tracks, n - 1, FALSE);
    if (tracks.empty()) {
      // Without play, an empty preset leaves what is playing alone.
      if (play) {
        MessageBeep(0);
        StopPlay(0, 0);
      }
    } else {
      std::vector<int> ids;
      ids.reserve(tracks.size());
      for (const auto& e : tracks) ids.push_back(e.trackId);
      // The order matters: the selection list is filled first, as CopySelectionToPlaying takes the
      // queue from it, and the row and index are set on the new queue.
      app.SetSelectionList(ids);
      app.m_selectionIndex = -1;
      app.CopySelectionToPlaying();
      app.PlayingTableChanged();
      SelectPlayingRow(0);
      if (m_finderView == 6) RefreshPlayingNow();
      app.SetPlayQueueIndex(0, 1);
      StopPlay(0, 0);
      CTrackRecord* track = nullptr;
      // Skips tracks whose file cannot be found in order: if entries 0 and 1 fail and 2 succeeds,
      // the queue index becomes 2.
      for (int i = 0; i < app.GetPlayQueueCount(1); ++i) {
        auto* t = lib.m_trackTable.Find(static_cast<RecordId>(app.m_playingQueue[static_cast<std::size_t>(i)].entry.trackId));
        if (t && t->RefreshFileState()) {
          app.SetPlayQueueIndex(i, 1);
          track = t;
          break;
        }
      }
      if (!track) {
        MessageBeep(0);
        StopPlay(0, 0);
      } else {
        // With m_autoPlay set the track becomes current, with its row and status shown, but is not
        // started.
        const bool start = play && !m_autoPlay;
        if (start) {
          app.m_playState = 3;
          if (CVlkButton* b = Button(IDC_PLAY_PAUSE)) b->SetBitmaps(365, 363, 366, 364, 0, 0);
          EnableControl(IDC_STOP, TRUE);
        }
        SelectTrackRow(static_cast<int>(track->id));
        app.m_selectionIndex = app.FindSelectionByTrackId(static_cast<int>(track->id));
        UpdatePlayStatus();
        if (start) PlayTrackRecord(static_cast<int>(track->id), 0, 0.0, 0, 0, 0, 1);
      }
    }
  }
  // Delete follows the view: by the tree's selected item in 5, by the selected rows in the finder
  // views, and hidden in 6.
  if (m_finderView == 5) {
    ShowControl(IDC_DELETE_ITEM, TRUE);
    EnableControl(IDC_DELETE_ITEM, treeSelected);
  } else if (m_finderView == 6) {
    ShowControl(IDC_DELETE_ITEM, FALSE);
  } else {
    ShowControl(IDC_DELETE_ITEM, TRUE);
    EnableControl(IDC_DELETE_ITEM, finderSelected > 0);
  }
  EnableFileTransport();
  SendPresetLights();
}

// Chooses web preset n, shows its station in the list and plays it. Preset 0 returns before the
// profile is written.
void CControlTestDlg::SelectWebPreset(int n, int play) {
  auto& app = theApp();
  CVelkMusicTables& lib = app.m_musicTables;
  CWebStationRecord* station = nullptr;
  if (n != 0) {
    const auto& p = m_webPresets[n - 1];
    if (WebKind(p) == 8) station = lib.m_webTable.Find(WebStation(p));
    if (!station) MessageBeep(0);
  }
  m_webPreset = n;
  auto* grid = (m_webGrid.GetSafeHwnd() ? &m_webGrid : nullptr);
  const bool hasGrid = grid && grid->GetSafeHwnd();
  if (n == 0) {
    SendPresetLights();
    return;
  }
  app.WriteProfileInt("Settings", "WebPreset", n);
  // Comes before the station test, so that an empty preset stays chosen and a station can be
  // stored in it.
  EnableControl(IDC_SET_PRESET, TRUE);
  if (!station) return;
  if (hasGrid) grid->SelectStation(station);
  SetStationLink(station->HomePage());
  ShowRecordingStatus();
  int mask = 0;
  for (int i = 1; i <= 6; ++i) {
    const auto& p = m_webPresets[i - 1];
    // The same station may sit in several presets; each of them is lit.
    if (WebKind(p) == 8 && WebStation(p) == station->id && lib.m_webTable.Find(station->id)) {
      LightPreset(i, TRUE);
      mask |= 1 << (i - 1);
    }
  }
  PostPresetLights(mask);
  const int selected = hasGrid ? grid->GetSelectedCount() : 0;
  EnableControl(IDC_PLAY_SELECTION, selected > 0);
  EnableControl(IDC_DELETE_STATION, selected > 0);
  EnableControl(IDC_SET_PRESET, m_webPreset > 0 && selected > 0);
  PumpMessages();
  if (play && !m_autoPlay) SelectWebStation(static_cast<int>(station->id));
  // The flag holds back one start only, so the next press plays again.
  m_autoPlay = FALSE;
  SendPresetLights();
}

// Appends the tracks of a preset to out and returns out's whole size, earlier entries included.
// The index counts from 0, so preset 3 is index 2. Unless noLight is set, the matching buttons are
// lit too.
int CControlTestDlg::BuildPresetTrackList(std::vector<QueueEntry>* out, int index, BOOL noLight) {
  if (!out || index < 0 || index > 5) return 0;
  CVelkMusicTables& lib = theApp().m_musicTables;
  const FilePreset& p = m_filePresets[index];
  if (!noLight) ClearAndLightPresets(p.type, p.value);
  const RecordId id = static_cast<RecordId>(p.value);
  dualargv list;
  // Groups fill list with track ids that are copied at the end, while a single track goes straight
  // to out and is left out when it has no path.
  auto byTarget = [&](int type, RecordId target) {
    switch (type) {
      case 1: lib.BuildTracksByPlaylist(list, lib.m_playlistTable.Find(target)); break;
      case 3: lib.BuildTracksByCategory(list, lib.m_categoryTable.Find(target)); break;
      case 4: lib.BuildTracksByAlbum(list, lib.m_albumTable.Find(target)); break;
      case 5: lib.BuildTracksByArtist(list, lib.m_artistTable.Find(target)); break;
      case 6: lib.BuildTracksByComposer(list, lib.m_composerTable.Find(target)); break;
      case 7:
        if (auto* t = lib.m_trackTable.Find(target); t && !t->path.empty()) out->push_back({static_cast<int>(t->id), 0, 0});
        break;
      default: break;
    }
  };
  // A play item is replaced by its target before the list is built; if the item is gone, nothing
  // is added.
  if (p.type == 2) {
    if (auto* item = lib.m_playItemTable.Find(id)) byTarget(PresetTypeOfTarget(item->type), item->target);
  } else {
    byTarget(p.type, id);
  }
  for (int i = 0; i < list.argc(); ++i) out->push_back({static_cast<int>(IdOf(list.value(i))), 0, 0});
  return static_cast<int>(out->size());
}

// Gives the id of what a preset holds, with its finder kind. Returns 0, leaving finderKind
// untouched, for an empty preset, a record that is gone, or a playlist or play item, which have no
// finder kind.
int CControlTestDlg::GetPresetTarget(int index, int* finderKind) {
  if (index < 0 || index > 5) return 0;
  const FilePreset& p = m_filePresets[index];
  const int kind = KindOfPresetType(p.type);
  if (kind < 0 || !RecordOfType(theApp().m_musicTables, p.type, static_cast<RecordId>(p.value))) return 0;
  if (finderKind) *finderKind = kind;
  return p.value;
}

// The same lookup for a play item. Both output pointers may be null and are written only on
// success, so a result of 0 must be tested before they are used.
int CControlTestDlg::GetPlayItemTarget(int playItemId, int* finderKind, int* presetType) {
  CVelkMusicTables& lib = theApp().m_musicTables;
  auto* item = lib.m_playItemTable.Find(static_cast<RecordId>(playItemId));
  if (!item) return 0;
  const int type = PresetTypeOfTarget(item->type);
  if (!RecordOfType(lib, type, item->target)) return 0;
  if (finderKind) *finderKind = KindOfPresetType(type);
  if (presetType) *presetType = type;
  return static_cast<int>(item->target);
}

// --- storing into a preset ----------------------------------------------------------------------

void CControlTestDlg::OnSetPreset() { OnSetPreset2(0, 0); }

// Returns the playlist that belongs to preset n, without items. It is found by name alone, "Preset
// 3 Playlist" for 3, and created when no playlist has that name.
CPlaylistRecord* CControlTestDlg::EmptyPresetPlaylist(int n) {
  CVelkMusicTables& lib = theApp().m_musicTables;
  char name[64];
  std::snprintf(name, sizeof name, "Preset %d Playlist", n);
  CPlaylistRecord* playlist = lib.FindPlaylistByName(name);
  if (!playlist) return lib.CreatePlaylist(name, 0);
  // The ids are gathered first because removing records inside the loop would change the table it
  // walks by index.
  std::vector<RecordId> items;
  for (int i = 0; i < lib.m_playItemTable.GetCount(); ++i)
    if (CPlayItemRecord* item = lib.m_playItemTable.Get(i); item->playlist == playlist->id) items.push_back(item->id);
  for (RecordId id : items) lib.m_playItemTable.RemoveRecord(id);
  // The first item was among those removed, so the playlist must no longer point to it.
  playlist->firstItem = 0;
  return playlist;
}

// Adds what a preset holds to a playlist, a play item through its target. A playlist has no finder
// kind, so it is refused with FALSE and cannot be put inside another.
BOOL CControlTestDlg::AddPresetItemToPlaylist(CPlaylistRecord* playlist, int type, int value) {
  CVelkMusicTables& lib = theApp().m_musicTables;
  if (type == 2) {
    auto* item = lib.m_playItemTable.Find(static_cast<RecordId>(value));
    if (!item) return FALSE;
    type = PresetTypeOfTarget(item->type);
    value = static_cast<int>(item->target);
  }
  const int kind = KindOfPresetType(type);
  CRecord* record = RecordOfType(lib, type, static_cast<RecordId>(value));
  if (kind < 0 || !record) return FALSE;
  return lib.AddToPlaylist(playlist, kind, record) > 0;
}

void CControlTestDlg::AfterPresetPlaylistChange() {
  auto& app = theApp();
  // The totals are worked out before the refresh, so that the lists show the new ones.
  app.m_musicTables.UpdatePlaylistTotals();
  RefreshPlaylists(0, 1);
}

// Stores the selection of the page shown into preset n, 0 meaning the one already chosen. When the
// radio or file page has nothing to store into or from, it returns before the presets are read
// again.
void CControlTestDlg::OnSetPreset2(int n, int fromDrop) {
  auto& app = theApp();
  CommentPrintf("CControlTestDlg::OnSetPreset2(preset=%d)\n", n);
  if (radiorules::CheckedPreset(n, true) < 0) return;
  // A negative value means the key is down.
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  switch (app.m_page) {
    case kPageAM:
    case kPageFM:
      if (!SetRadioPresetToStation(n)) return;
      break;
    case kPageFiles:
      if (!SetFilePresetToSelection(n, fromDrop, shift)) return;
      break;
    case kPageWeb:
      SetWebPresetToStation(n);
      break;
    default:
      return;
  }
  // Passes 1 to keep the lights, which choosing the preset has just set.
  ReadRadioPresets(1);
}

// The station chosen in the list becomes the radio's preset n (false: none is chosen).
bool CControlTestDlg::SetRadioPresetToStation(int n) {
  auto& app = theApp();
  CStationGrid* grid = StationList();
  CStationRecord* s = nullptr;
  if (grid && grid->GetSafeHwnd() && grid->currentRow >= 0)
    s = static_cast<CStationRecord*>(grid->RowRecord(grid->currentRow));
  if (!s) return false;
  const bool fm = app.m_page == kPageFM;
  // The radio is tuned to the station first and then told to keep it as a preset, with waiting
  // messages handled after each post.
  app.PostRadioMessage(IPCRecord::Build(VM_SetTunerFreqType, {{"frequency", s->frequency}}));
  PumpMessages();
  // With 0 the band's current preset number stays and receives the station.
  if (n > 0) (fm ? m_fmPreset : m_amPreset) = n;
  const int preset = fm ? m_fmPreset : m_amPreset;
  app.PostRadioMessage(
      IPCRecord::Build(fm ? VM_SetFMPresetType : VM_SetAMPresetType, {{"preset", preset}, {"frequency", s->frequency}}));
  PumpMessages();
  return true;
}

// The playlist tree's item or the finder's rows become file preset n (false: there is no preset
// to set). With Shift held, items are added to the preset.
bool CControlTestDlg::SetFilePresetToSelection(int n, int fromDrop, bool shift) {
  auto& app = theApp();
  if (n == 0) n = m_filePreset;
  if (n < 1) return false;
  FilePreset& p = m_filePresets[n - 1];
  // p refers to the stored preset, so the profile lines below write what the assignment made of
  // it, or the old values when nothing was assigned.
  const bool assigned = m_finderView == 5 ? AssignTreeItemToFilePreset(n, fromDrop, shift) : AssignFinderRowsToFilePreset(n, shift);
  CommentPrintf("Setting file preset '%s'=%d\n", Key(n).c_str(), p.value);
  app.WriteProfileInt("FileShuffleMode", Key(n).c_str(), p.playMode);
  app.WriteProfileInt("FilePresetMode", Key(n).c_str(), p.view);
  app.WriteProfileInt("FilePresetType", Key(n).c_str(), p.type);
  app.WriteProfileInt("FilePresetValue", Key(n).c_str(), p.value);
  // Adding with Shift does not choose the preset, so what is playing goes on. Without Shift it is
  // chosen and played even when several rows went into its playlist.
  if (!shift || assigned) {
    // With the number already set, SelectFilePreset sees no change of preset and does not save the
    // view and mode into another one.
    m_filePreset = n;
    SelectPreset(n, 1, 0);
  }
  UpdateFinderDeleteButton();
  EnableFileTransport();
  return true;
}

void CControlTestDlg::AssignFilePreset(FilePreset& p, int type, int value, bool withViewAndMode) {
  p.type = type;
  p.value = value;
  // Otherwise the preset keeps the view and play mode it had.
  if (withViewAndMode) {
    p.view = m_finderView;
    p.playMode = theApp().m_filePlayMode;
  }
}

// Several items: the preset's own playlist, emptied unless items are being added.
CPlaylistRecord* CControlTestDlg::PresetOwnPlaylist(int n, bool addPrevious) {
  FilePreset& p = m_filePresets[n - 1];
  CPlaylistRecord* playlist = EmptyPresetPlaylist(n);
  // Must come before p is overwritten below, or the preset's previous content could no longer be
  // added.
  if (addPrevious && p.type != 0) AddPresetItemToPlaylist(playlist, p.type, p.value);
  p.type = 1;
  p.value = static_cast<int>(playlist->id);
  return playlist;
}

// Whether the preset was set to the tree's item (not only added to).
bool CControlTestDlg::AssignTreeItemToFilePreset(int n, int fromDrop, bool shift) {
  auto& app = theApp();
  CVelkMusicTables& lib = app.m_musicTables;
  FilePreset& p = m_filePresets[n - 1];
  CTreeCtrl* tree = PlaylistTree();
  HTREEITEM item = nullptr;
  // A drop uses the item noted by OnDropOnPreset, the Set button the item selected now.
  if (tree && tree->GetSafeHwnd()) item = fromDrop ? m_draggedTreeItem : tree->GetSelectedItem();
  if (!item) return false;
  app.ClearPlaying();
  const std::uintptr_t data = tree->GetItemData(item);
  // The kind sits above the 28 id bits: 0x2000002A is kind 2 with id 42.
  const int kind = static_cast<int>(data >> 28);
  const int id = static_cast<int>(data & 0x0FFFFFFF);
  // A whole playlist replaces the preset's content even with Shift held.
  if (kind == 1) {
    AssignFilePreset(p, 1, id, true);
    return true;
  }
  int type = 0, value = 0;
  if (kind == 2) {
    type = 7;
    value = id;
  } else {
    // The preset gets the item's target, such as the album, and not the item's own id.
    value = GetPlayItemTarget(id, nullptr, &type);
  }
  if (!value) return false;
  if (!shift || p.type == 0) {
    // A track line put into a filled preset keeps that preset's view and play mode; any other
    // item, or an empty preset, takes the current ones.
    AssignFilePreset(p, type, value, kind != 2 || p.type == 0);
    return true;
  }
  // Adding to a filled preset: a playlist still there simply grows. Otherwise the preset gets its
  // own playlist with its old content first, so preset 2 with an album and a track added becomes
  // "Preset 2 Playlist" holding the album, then the track.
  if (p.type == 1 && lib.m_playlistTable.Find(static_cast<RecordId>(p.value))) {
    AddPresetItemToPlaylist(lib.m_playlistTable.Find(static_cast<RecordId>(p.value)), type, value);
    AfterPresetPlaylistChange();
  } else {
    CPlaylistRecord* playlist = PresetOwnPlaylist(n, true);
    AddPresetItemToPlaylist(playlist, type, value);
    AfterPresetPlaylistChange();
  }
  return false;
}

// Whether the preset was set to the finder's one row (several rows go to its playlist).
bool CControlTestDlg::AssignFinderRowsToFilePreset(int n, bool shift) {
  auto& app = theApp();
  CVelkMusicTables& lib = app.m_musicTables;
  FilePreset& p = m_filePresets[n - 1];
  CMusicFinderGrid* finder = FinderList();
  // The selected rows in list order, which is also the order they get in the playlist.
  std::vector<CRecord*> rows;
  if (finder && finder->GetSafeHwnd() && finder->table)
    for (int r = 0; r < finder->RowCount(); ++r)
      if (ObjRow* row = finder->Row(r); row && row->selected)
        if (CRecord* rec = finder->RowRecord(r)) rows.push_back(rec);
  const int rowType = finder ? PresetTypeOfKind(finder->m_viewKind) : 0;
  p.view = m_finderView;
  // The mode goes back to the general setting, and to the current one only when none is stored.
  app.m_filePlayMode = app.GetProfileInt("General", "PlayMode", app.m_filePlayMode);
  p.playMode = app.m_filePlayMode;
  ShowPlayModeText();
  // One row goes into the preset directly when it replaces the content or, with Shift, when the
  // preset is empty. Several rows, or a row added to a filled preset, need a playlist.
  if ((!shift && rows.size() <= 1) || (shift && rows.size() == 1 && p.type == 0)) {
    // With no row, or a view whose rows have no preset type, the preset keeps its type and value.
    if (rows.empty() || !rowType) return false;
    AssignFilePreset(p, rowType, static_cast<int>(rows.front()->id), false);
    return true;
  }
  if (!rowType) return false;
  CPlaylistRecord* playlist = p.type == 1 ? lib.m_playlistTable.Find(static_cast<RecordId>(p.value)) : nullptr;
  // With Shift and a living playlist the rows are added to it as it stands, whether or not it is
  // the preset's own.
  if (!(shift && playlist)) {
    // Only the preset's own playlist is ever emptied; a vanished one is made anew.
    playlist = p.type == 1 ? EmptyPresetPlaylist(n) : PresetOwnPlaylist(n, shift);
    p.type = 1;
    p.value = static_cast<int>(playlist->id);
  }
  if (!shift) {
    p.view = m_finderView;
    p.playMode = app.m_filePlayMode;
  }
  for (CRecord* r : rows) lib.AddToPlaylist(playlist, finder->m_viewKind, r);
  AfterPresetPlaylistChange();
  return false;
}

// The station chosen in the web list becomes web preset n.
void CControlTestDlg::SetWebPresetToStation(int n) {
  auto& app = theApp();
  if (n > 0) m_webPreset = n;
  // There is no chosen preset to store into.
  if (m_webPreset <= 0) return;
  auto* grid = (m_webGrid.GetSafeHwnd() ? &m_webGrid : nullptr);
  const bool hasGrid = grid && grid->GetSafeHwnd();
  if (hasGrid && grid->currentRow >= 0)
    if (auto* station = static_cast<CWebStationRecord*>(grid->RowRecord(grid->currentRow))) {
      // The preset is set in memory and in the profile before SelectPreset, which reads it from
      // memory to find and play the station.
      SetWebPreset(m_webPresets[m_webPreset - 1], 8, station->id);
      app.WriteProfileInt("WebPresetType", Key(m_webPreset).c_str(), 8);
      app.WriteProfileInt("WebPresetValue", Key(m_webPreset).c_str(), static_cast<int>(station->id));
      SelectPreset(m_webPreset, 1, 0);
    }
  const int selected = hasGrid ? grid->GetSelectedCount() : 0;
  EnableControl(IDC_PLAY_SELECTION, selected > 0);
  EnableControl(IDC_DELETE_STATION, selected > 0);
  EnableControl(IDC_SET_PRESET, m_webPreset > 0 && selected > 0);
}

// The playlist's play entries as Play Selection takes them: track lines, and the track of each
// single-track item (it has no lines below it).
void CControlTestDlg::CollectTreeTracks(CTreeCtrl* tree, HTREEITEM parent, std::vector<QueueEntry>* out) {
  // The walk starts at the parent's first child, so the parent line itself gives no track. Each
  // entry carries its track id, the other two fields being 0.
  std::vector<playlists::TreeEntry> entries;
  const playlists::TreeWalk walk = WalkOf(*tree);
  playlists::CollectTreeEntries(theApp().m_musicTables, walk, walk.firstChild(reinterpret_cast<std::uintptr_t>(parent)),
                                &entries, false);
  for (const playlists::TreeEntry& e : entries) out->push_back({static_cast<int>(e.trackId), 0, 0});
}

// Null until the window exists, so callers test the pointer before using the list.
CMusicFinderGrid* CControlTestDlg::FinderList() { return m_finderGrid.GetSafeHwnd() ? &m_finderGrid : nullptr; }
CTreeCtrl* CControlTestDlg::PlaylistTree() { return m_playlistTree.GetSafeHwnd() ? &m_playlistTree : nullptr; }

// --- rows dropped on a preset button ------------------------------------------------------------
// The button passes its own id in wParam; lParam is the window the rows come from, compared
// with the window's own lists and never followed.

int CControlTestDlg::PresetOfControl(WPARAM controlId) {
  // The reverse of PresetButton: an offset of 4 from IDC_PRESET1 is preset 3, while odd offsets
  // belong to other controls. 0 means no preset button.
  const int id = static_cast<int>(controlId);
  return id >= IDC_PRESET1 && id <= IDC_PRESET6 && (id - IDC_PRESET1) % 2 == 0 ? (id - IDC_PRESET1) / 2 + 1 : 0;
}

BOOL CControlTestDlg::IsPresetDropSource(LPARAM source) {
  // A null source is refused before it is compared with the windows.
  if (!source) return FALSE;
  for (int id : {IDC_FINDER_LIST, IDC_WEB_LIST, IDC_TRACK_LIST, IDC_STATION_LIST, IDC_PLAYLIST_TREE})
    if (CWnd* w = GetDlgItem(id); w && reinterpret_cast<LPARAM>(w) == source) return TRUE;
  return FALSE;
}

// Entering tests only the button; OnDragOverPreset also tests where the rows come from.
DROPEFFECT CControlTestDlg::OnDragEnterPreset() { return PresetOfControl(GetCurrentMessage()->wParam) ? 1 : 0; }

DROPEFFECT CControlTestDlg::OnDragOverPreset() {
  const MSG* msg = GetCurrentMessage();
  return PresetOfControl(msg->wParam) && IsPresetDropSource(msg->lParam) ? 1 : 0;
}

BOOL CControlTestDlg::OnDropOnPreset() {
  // Both message fields are used before OnSetPreset2, which may handle other messages on its way.
  const MSG* msg = GetCurrentMessage();
  const int n = PresetOfControl(msg->wParam);
  if (!n || !IsPresetDropSource(msg->lParam)) return 0;
  // The tree is cast to CWnd* before the comparison, the same form in which IsPresetDropSource
  // compares the source.
  if (reinterpret_cast<LPARAM>(static_cast<CWnd*>(PlaylistTree())) == msg->lParam)
    if (CTreeCtrl* tree = PlaylistTree()) m_draggedTreeItem = tree->GetSelectedItem();
  OnSetPreset2(n, 1);
  // Cleared after the drop, so that no handle of a tree item that may since be gone is kept.
  m_draggedTreeItem = nullptr;
  PumpMessages();
  if (theApp().m_page == kPageFiles) {
    CMusicFinderGrid* finder = FinderList();
    EnableControl(IDC_PLAY_SELECTION, finder && finder->GetSafeHwnd() && finder->GetSelectedCount() > 0);
  }
  return 0;
}
