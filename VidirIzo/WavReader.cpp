/*
 * Keeps a count of the bytes consumed beside the open view, so that reading stops where the "data"
 * chunk ends and not at the end of the file, where other chunks may follow.
 */
#include "VidirIzo/WavReader.h"

#include <algorithm>

HRESULT CWavReader::Open(const char* fileName) {
  Close();
  return OpenWavFile(fileName, m_view);
}

void CWavReader::Close() {
  CloseWavFile(m_view);
  m_read = 0;
}

HRESULT CWavReader::GetFormat(WAVEFORMATEX* format) const {
  if (!m_view.file || !format) return E_FAIL;
  *format = m_view.format;
  return S_OK;
}

long CWavReader::Read(void* buffer, long length) {
  if (!m_view.file) return -1;
  // With 100 bytes left, a request for 4096 reads 100; a negative length counts as 0.
  const long n = static_cast<long>(std::min<unsigned long>(length < 0 ? 0 : length, m_view.dataSize - m_read));
  if (n == 0) return 0;
  const long got = mmioRead(m_view.file, buffer, n);
  if (got > 0) m_read += static_cast<DWORD>(got);
  return got;
}
