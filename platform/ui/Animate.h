// An animation control: plays a strip of square frames (one bitmap resource, frames side by
// side, each as wide as the strip is high) on a timer, drawing the current frame centred.
#pragma once

#include "platform/ui/Controls.h"

class CAnimateCtrl : public CStatic {
  DECLARE_MESSAGE_MAP()
 public:
  // Loads the strip; false when the bitmap resource is missing.
  BOOL Open(UINT bitmapId);
  // Steps the frames every `intervalMs` until Stop.
  BOOL Play(UINT intervalMs = 100);
  BOOL Stop();
  void Close();

  int FrameCount() const { return m_frames; }
  int CurrentFrame() const { return m_frame; }
  bool IsPlaying() const { return m_playing; }

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;

  CBitmap m_strip;
  int m_frames = 0;
  int m_frame = 0;
  bool m_playing = false;
};
