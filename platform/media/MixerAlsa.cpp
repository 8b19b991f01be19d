/*
 * Gives volume, mute and recording control over ALSA sound cards, and turns to software mixers
 * when there is no card or the environment asks for them. Opening a card picks its elements by
 * name, takes a first snapshot of their values and starts a thread that waits on the card's
 * descriptors. Callers and that thread share the mixer handle, the line table and the snapshots
 * under one lock. After each wake the thread compares fresh values with the last snapshot and
 * hands the differences to the callback, which has a lock of its own. Listing and opening walk the
 * cards in the same order, so a place in the list is the index to open.
 */
#include <alsa/asoundlib.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/media/Mixer.h"

namespace platform {

namespace {

// Software mixer devices asked for by HALVIO_MIXER=software[:N]; 0 when not asked for.
int SoftwareForced() {
  const char* e = std::getenv("HALVIO_MIXER");
  if (!e || std::strncmp(e, "software", 8) != 0) return 0;
  // The text after "software" decides: nothing gives 1, ":2" gives 2 if kMaxSoftwareMixers allows
  // it, and "software2", ":0" or ":2x" give 0, which means real cards are used.
  if (e[8] == '\0') return 1;
  if (e[8] != ':') return 0;
  char* end = nullptr;
  const long n = std::strtol(e + 9, &end, 10);
  return *end == '\0' && n >= 1 && n <= kMaxSoftwareMixers ? static_cast<int>(n) : 0;
}

std::vector<int> AlsaCards() {
  std::vector<int> cards;
  // Starting from -1 asks ALSA for the first card, and ALSA sets -1 again after the last one,
  // which ends the loop. Card numbers can have gaps, so the list holds the numbers and its
  // positions serve as indexes.
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) cards.push_back(card);
  return cards;
}

// One open card. lock_ guards the mixer handle, the lines and the snapshots; cbLock_ guards the
// callback. Watch takes them one after the other and not together, so a callback may read or set
// volumes without a deadlock.
class AlsaMixer : public Mixer {
 public:
  static std::unique_ptr<AlsaMixer> Open(int card) {
    // On an early return the destructor closes just what was made so far: the thread is not
    // joinable yet and wakeFd_ is still -1.
    auto m = std::unique_ptr<AlsaMixer>(new AlsaMixer);
    char* name = nullptr;
    if (snd_card_get_name(card, &name) == 0 && name) {
      m->name_ = name;
      // ALSA allocates the name with malloc, so it goes back through free.
      std::free(name);
    }
    std::string hw = "hw:" + std::to_string(card);
    if (snd_mixer_open(&m->mixer_, 0) < 0) return nullptr;
    if (snd_mixer_attach(m->mixer_, hw.c_str()) < 0 || snd_mixer_selem_register(m->mixer_, nullptr, nullptr) < 0 ||
        snd_mixer_load(m->mixer_) < 0)
      return nullptr;
    // The element list exists only after snd_mixer_load, so the search cannot come earlier.
    m->FindElements();
    m->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The thread starts last because Watch uses the elements, the snapshots and wakeFd_ from its
    // first round. The raw pointer stays good: moving the unique_ptr leaves the object where it
    // is, and the destructor joins the thread.
    m->thread_ = std::thread([p = m.get()] { p->Watch(); });
    return m;
  }

  // The thread must end before the descriptor and the mixer it uses are closed. Writing to wakeFd_
  // makes poll return, Watch sees slot 0 readable and leaves its loop, and join waits for that.
  ~AlsaMixer() override {
    if (thread_.joinable()) {
      // An eventfd takes its count as an 8-byte integer, hence the fixed-width type.
      std::uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
      thread_.join();
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (mixer_) snd_mixer_close(mixer_);
  }

  const std::string& Name() const override { return name_; }

  // False when the card has no element for the line, the element has no playback volume, or the
  // left channel cannot be read; left and right are then untouched. The value of line is the index
  // into lines_, so it must lie within 0 to 3.
  bool GetVolume(MixerLine line, int& left, int& right) override {
    std::lock_guard<std::mutex> l(lock_);
    Line& ln = lines_[static_cast<int>(line)];
    if (!ln.elem || !snd_mixer_selem_has_playback_volume(ln.elem)) return false;
    long min = 0, max = 0, raw[2] = {0, 0};
    snd_mixer_selem_get_playback_volume_range(ln.elem, &min, &max);
    if (snd_mixer_selem_get_playback_volume(ln.elem, SND_MIXER_SCHN_FRONT_LEFT, &raw[0]) < 0) return false;
    // A mono element, or one whose right channel cannot be read, shows the left value on both
    // sides.
    if (snd_mixer_selem_is_playback_mono(ln.elem) ||
        snd_mixer_selem_get_playback_volume(ln.elem, SND_MIXER_SCHN_FRONT_RIGHT, &raw[1]) < 0)
      raw[1] = raw[0];
    // Take a raw range of 0 to 3 and a top step of 30: setting step 12 stores raw 1, which
    // converts back to step 10. The remembered step returns 12 for as long as the raw value is
    // still 1.
    int steps[2];
    for (int c = 0; c < 2; ++c) {
      // Small ranges cannot tell every step apart: the step we set stands while the card
      // still holds its value.
      steps[c] = (ln.setStep[c] >= 0 && ln.setRaw[c] == raw[c]) ? ln.setStep[c] : MixerRawToStep(raw[c], min, max);
    }
    left = steps[0];
    right = steps[1];
    return true;
  }

  bool SetVolume(MixerLine line, int left, int right) override {
    // Steps outside the range are refused, not clamped.
    if (left < 0 || right < 0 || left > kMixerMaxStep || right > kMixerMaxStep) return false;
    std::lock_guard<std::mutex> l(lock_);
    Line& ln = lines_[static_cast<int>(line)];
    if (!ln.elem || !snd_mixer_selem_has_playback_volume(ln.elem)) return false;
    long min = 0, max = 0;
    snd_mixer_selem_get_playback_volume_range(ln.elem, &min, &max);
    int steps[2] = {left, right};
    bool mono = snd_mixer_selem_is_playback_mono(ln.elem);
    // A mono element has one channel, which takes the left step; the right one is ignored.
    for (int c = 0; c < (mono ? 1 : 2); ++c) {
      long raw = MixerStepToRaw(steps[c], min, max);
      auto ch = c == 0 ? SND_MIXER_SCHN_FRONT_LEFT : SND_MIXER_SCHN_FRONT_RIGHT;
      if (snd_mixer_selem_set_playback_volume(ln.elem, ch, raw) < 0) return false;
      // Step and raw value are kept as a pair: once another program moves the control, the raw
      // values differ and GetVolume converts the card's value instead.
      ln.setStep[c] = steps[c];
      ln.setRaw[c] = raw;
    }
    // GetVolume copies the left raw value to the right for mono, so the remembered pair must match
    // on both sides: setting 10 and 20 reads back as 10 and 10.
    if (mono) {
      ln.setStep[1] = ln.setStep[0];
      ln.setRaw[1] = ln.setRaw[0];
    } else if (snd_mixer_selem_has_playback_channel(ln.elem, SND_MIXER_SCHN_REAR_LEFT)) {
      // Channels beyond the first two follow the left one.
      for (int ch = SND_MIXER_SCHN_REAR_LEFT; ch <= SND_MIXER_SCHN_LAST; ++ch)
        if (snd_mixer_selem_has_playback_channel(ln.elem, static_cast<snd_mixer_selem_channel_id_t>(ch)))
          snd_mixer_selem_set_playback_volume(ln.elem, static_cast<snd_mixer_selem_channel_id_t>(ch), ln.setRaw[0]);
    }
    return true;
  }

  bool GetMute(MixerLine line, int& mute) override {
    std::lock_guard<std::mutex> l(lock_);
    Line& ln = lines_[static_cast<int>(line)];
    if (!ln.elem || !snd_mixer_selem_has_playback_switch(ln.elem)) return false;
    int on = 1;
    if (snd_mixer_selem_get_playback_switch(ln.elem, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0) return false;
    // The ALSA switch is on while the line sounds, the reverse of mute. The left channel's switch
    // stands for the whole line.
    mute = on ? 0 : 1;
    return true;
  }

  bool SetMute(MixerLine line, int mute) override {
    if (mute != 0 && mute != 1) return false;
    std::lock_guard<std::mutex> l(lock_);
    Line& ln = lines_[static_cast<int>(line)];
    if (!ln.elem || !snd_mixer_selem_has_playback_switch(ln.elem)) return false;
    return snd_mixer_selem_set_playback_switch_all(ln.elem, mute ? 0 : 1) >= 0;
  }

  // Acts on the first element with a capture volume whose name begins with prefix, ignoring case;
  // an empty prefix takes the first such element. Returns false when none matches.
  bool SetRecordVolume(const std::string& prefix, int left, int right, int& prevLeft, int& prevRight) override {
    if (left < 0 || right < 0 || left > kMixerMaxStep || right > kMixerMaxStep) return false;
    std::lock_guard<std::mutex> l(lock_);
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e; e = snd_mixer_elem_next(e)) {
      if (!snd_mixer_selem_has_capture_volume(e)) continue;
      const char* n = snd_mixer_selem_get_name(e);
      if (strncasecmp(n, prefix.c_str(), prefix.size()) != 0) continue;
      long min = 0, max = 0, raw[2] = {0, 0};
      snd_mixer_selem_get_capture_volume_range(e, &min, &max);
      if (snd_mixer_selem_get_capture_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &raw[0]) < 0) return false;
      if (snd_mixer_selem_is_capture_mono(e) || snd_mixer_selem_get_capture_volume(e, SND_MIXER_SCHN_FRONT_RIGHT, &raw[1]) < 0)
        raw[1] = raw[0];
      // The old steps must be taken before the write below replaces them in the card. They come
      // from the raw values alone, so on a small range they can differ from the steps set earlier.
      prevLeft = MixerRawToStep(raw[0], min, max);
      prevRight = MixerRawToStep(raw[1], min, max);
      if (snd_mixer_selem_set_capture_volume(e, SND_MIXER_SCHN_FRONT_LEFT, MixerStepToRaw(left, min, max)) < 0) return false;
      if (!snd_mixer_selem_is_capture_mono(e))
        snd_mixer_selem_set_capture_volume(e, SND_MIXER_SCHN_FRONT_RIGHT, MixerStepToRaw(right, min, max));
      return true;
    }
    return false;
  }

  // The position of a name in the result is the index SelectRecordingInput expects. An item whose
  // name cannot be read ends the list, because skipping it would shift all later positions.
  std::vector<std::string> RecordingInputs() override {
    std::lock_guard<std::mutex> l(lock_);
    std::vector<std::string> items;
    snd_mixer_elem_t* e = CaptureSelector();
    if (!e) return items;
    int n = snd_mixer_selem_get_enum_items(e);
    for (int i = 0; i < n; ++i) {
      // The buffer starts zeroed and ALSA is told it is one byte shorter, so the name ends in a
      // zero even when it is cut.
      char buf[128] = {};
      if (snd_mixer_selem_get_enum_item_name(e, static_cast<unsigned>(i), sizeof buf - 1, buf) < 0) break;
      items.push_back(buf);
    }
    return items;
  }

  bool SelectRecordingInput(int index) override {
    std::lock_guard<std::mutex> l(lock_);
    snd_mixer_elem_t* e = CaptureSelector();
    // A negative error count from ALSA fails this test too, since index is at least 0 by then.
    if (!e || index < 0 || index >= snd_mixer_selem_get_enum_items(e)) return false;
    return snd_mixer_selem_set_enum_item(e, SND_MIXER_SCHN_FRONT_LEFT, static_cast<unsigned>(index)) >= 0;
  }

  void SetChangeCallback(ChangeCallback cb) override {
    // Watch holds this lock while it calls back, so the old callback is no longer running when
    // this returns. For the same reason a callback must not call SetChangeCallback itself.
    std::lock_guard<std::mutex> l(cbLock_);
    cb_ = std::move(cb);
  }

 private:
  // elem is null when the card has no fitting element. A setStep of -1 means nothing was set
  // through this object yet, so the card's own value counts.
  struct Line {
    snd_mixer_elem_t* elem = nullptr;
    int setStep[2] = {-1, -1};
    long setRaw[2] = {0, 0};
  };

  // The name must match exactly, case included, and the element must be active and have index 0;
  // further elements of the same name are passed over.
  snd_mixer_elem_t* Find(const char* name) {
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e; e = snd_mixer_elem_next(e))
      if (snd_mixer_selem_is_active(e) && std::strcmp(snd_mixer_selem_get_name(e), name) == 0 &&
          snd_mixer_selem_get_index(e) == 0)
        return e;
    return nullptr;
  }

  // The order of the names is the order of preference.
  snd_mixer_elem_t* FindFirst(std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (snd_mixer_elem_t* e = Find(n)) return e;
    return nullptr;
  }

  void FindElements() {
    // Two lines can share one element: on a card with "PCM" but neither "Master" nor "Speaker",
    // entries 0 and 1 are both "PCM", so setting one moves the other and a change is reported for
    // both.
    lines_[0].elem = FindFirst({"Master", "Speaker", "PCM", "Headphone"});
    lines_[1].elem = FindFirst({"PCM", "Master"});
    lines_[2].elem = Find("Line");
    lines_[3].elem = Find("CD");
    // Taking the values now keeps the first event from reporting lines that have not changed.
    for (int i = 0; i < 4; ++i) snap_[i] = Snap(lines_[i]);
  }

  snd_mixer_elem_t* CaptureSelector() {
    // An enumerated capture element wins whatever its name; the two names are tried when no
    // element presents itself that way.
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e; e = snd_mixer_elem_next(e))
      if (snd_mixer_selem_is_enumerated(e) && snd_mixer_selem_is_enum_capture(e)) return e;
    return FindFirst({"Capture Source", "Input Source"});
  }

  // Current raw values of a line: left, right, switch.
  struct Snapshot {
    long left = 0, right = 0;
    int on = 1;
    bool operator==(const Snapshot&) const = default;
  };
  // A value the element lacks keeps its default, so it compares equal each time and is not
  // reported as a change.
  Snapshot Snap(const Line& ln) {
    Snapshot s;
    if (!ln.elem) return s;
    if (snd_mixer_selem_has_playback_volume(ln.elem)) {
      snd_mixer_selem_get_playback_volume(ln.elem, SND_MIXER_SCHN_FRONT_LEFT, &s.left);
      if (!snd_mixer_selem_is_playback_mono(ln.elem))
        snd_mixer_selem_get_playback_volume(ln.elem, SND_MIXER_SCHN_FRONT_RIGHT, &s.right);
    }
    if (snd_mixer_selem_has_playback_switch(ln.elem))
      snd_mixer_selem_get_playback_switch(ln.elem, SND_MIXER_SCHN_FRONT_LEFT, &s.on);
    return s;
  }

  void Watch() {
    for (;;) {
      std::vector<pollfd> fds;
      {
        // The descriptors are fetched anew each round under the lock, but the wait itself runs
        // without it; otherwise callers would be blocked until the next card event.
        std::lock_guard<std::mutex> l(lock_);
        int n = snd_mixer_poll_descriptors_count(mixer_);
        fds.resize(static_cast<size_t>(n > 0 ? n : 0) + 1);
        if (n > 0) snd_mixer_poll_descriptors(mixer_, fds.data() + 1, static_cast<unsigned>(n));
      }
      fds[0] = {wakeFd_, POLLIN, 0};
      // A failed wait, for instance one interrupted by a signal, starts the round again with fresh
      // descriptors.
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents & POLLIN) return;
      // One element carries both a line's volume and its switch: report what changed.
      static const MixerControl volumeOf[] = {MixerControl::MasterVolume, MixerControl::WaveOutVolume,
                                              MixerControl::LineInVolume, MixerControl::CDVolume};
      // Both tables are indexed like lines_, so their order must change together with
      // FindElements.
      static const MixerControl muteOf[] = {MixerControl::MasterMute, MixerControl::WaveOutMute,
                                            MixerControl::LineInMute, MixerControl::CDMute};
      std::vector<MixerControl> changed;
      {
        std::lock_guard<std::mutex> l(lock_);
        // Takes in the pending events and refreshes the values Snap reads. Without it the
        // descriptors would stay readable and poll would return at once, over and over.
        snd_mixer_handle_events(mixer_);
        for (int i = 0; i < 4; ++i) {
          Snapshot now = Snap(lines_[i]);
          if (now.left != snap_[i].left || now.right != snap_[i].right) changed.push_back(volumeOf[i]);
          if (now.on != snap_[i].on) changed.push_back(muteOf[i]);
          snap_[i] = now;
        }
      }
      std::lock_guard<std::mutex> l(cbLock_);
      for (MixerControl c : changed)
        if (cb_) cb_(c);
    }
  }

  std::string name_ = "Sound card";
  snd_mixer_t* mixer_ = nullptr;
  Line lines_[4];
  Snapshot snap_[4];
  std::mutex lock_;
  std::mutex cbLock_;
  ChangeCallback cb_;
  int wakeFd_ = -1;
  std::thread thread_;
};

}  // namespace

// For real cards the id is the card number, while OpenMixer wants the position: with cards 0 and
// 2, the second entry has id 2 but opens with index 1.
std::vector<MixerDeviceInfo> EnumerateMixers() {
  std::vector<MixerDeviceInfo> list;
  if (!SoftwareForced()) {
    for (int card : AlsaCards()) {
      char* name = nullptr;
      MixerDeviceInfo info;
      info.id = static_cast<unsigned>(card);
      if (snd_card_get_name(card, &name) == 0 && name) {
        info.name = name;
        std::free(name);
      }
      list.push_back(info);
    }
  }
  // Also reached without the environment variable when no card exists; SoftwareForced is then 0
  // and max gives one device.
  if (list.empty()) {
    const int n = std::max(1, SoftwareForced());
    for (int i = 0; i < n; ++i) {
      auto m = OpenSoftwareMixer(i);
      list.push_back({m->Name(), static_cast<unsigned>(i)});
    }
  }
  return list;
}

std::unique_ptr<Mixer> OpenMixer(int index) {
  if (index < 0) return nullptr;
  if (!SoftwareForced()) {
    auto cards = AlsaCards();
    if (!cards.empty()) {
      // Once real cards exist, an index past the last one fails and does not fall through to a
      // software mixer.
      if (index >= static_cast<int>(cards.size())) return nullptr;
      return AlsaMixer::Open(cards[static_cast<size_t>(index)]);
    }
  }
  return index < std::max(1, SoftwareForced()) ? OpenSoftwareMixer(index) : nullptr;
}

}  // namespace platform
