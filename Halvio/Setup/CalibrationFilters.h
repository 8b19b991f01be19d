// The band filters of the volume calibration: a band-pass and a band-stop around the 440 Hz
// calibration tone, as cascades of second-order sections whose coefficients the profile may
// override, and the energy analysis of a raw 16-bit mono sample file through both.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Reads one profile string (section, key, default); the filters read their coefficients
// through it so that tests and the program can point them at any profile.
using FilterProfileReader = std::function<std::string(const std::string&, const std::string&, const std::string&)>;

class CBiquadSection {
 public:
  // Reads "b0,b1,b2,a1,a2" from the profile key (the default when the key is missing).
  CBiquadSection(const FilterProfileReader& profile, const std::string& section, const std::string& key,
                 const std::string& defaultText);
  // b0, b1, b2, a1, a2 given directly.
  CBiquadSection(double b0, double b1, double b2, double a1, double a2);

  double Process(double x) {
    const double w = x - m_a1 * m_w1 - m_a2 * m_w2;
    const double y = m_b0 * w + m_b1 * m_w1 + m_b2 * m_w2;
    m_w2 = m_w1;
    m_w1 = w;
    return y;
  }
  void Reset() { m_w1 = m_w2 = 0; }

  double m_w1 = 0, m_w2 = 0;
  double m_a1 = 0, m_a2 = 0;
  double m_b0 = 0, m_b1 = 0, m_b2 = 0;
};

class CFilterCascade {
 public:
  // Reads "NumSections" (default `defaults.size()`) and "Section%d" of the profile section.
  CFilterCascade(const FilterProfileReader& profile, const std::string& section, const std::vector<std::string>& defaults);

  double Filter(double x) {
    for (auto& s : m_sections) x = s.Process(x);
    return x;
  }
  void Reset();
  int SectionCount() const { return static_cast<int>(m_sections.size()); }
  const CBiquadSection& Section(int i) const { return m_sections[static_cast<size_t>(i)]; }

 private:
  std::vector<CBiquadSection> m_sections;
};

class CRmsMeter {
 public:
  void Add(double v) {
    m_sumSquares += v * v;
    ++m_count;
  }
  double GetRms() const;
  void Clear() { m_sumSquares = 0, m_count = 0; }

  double m_sumSquares = 0;
  long m_count = 0;
};

class CCalibrationFilters {
 public:
  // Coefficients from the profile sections "Bandpass" and "BandStop"; a null reader takes
  // the built-in defaults.
  explicit CCalibrationFilters(const FilterProfileReader& profile = nullptr);

  // Runs the file through both cascades; the first second (44100 samples) only settles them.
  // Returns 0; an unreadable file leaves every meter empty.
  int AnalyzeFile(const std::string& path);

  CFilterCascade m_bandPass;
  CFilterCascade m_bandStop;
  CRmsMeter m_total;
  CRmsMeter m_bandPassEnergy;
  CRmsMeter m_bandStopEnergy;
};

// The built-in coefficient strings of the two cascades.
const std::vector<std::string>& BandPassDefaults();
const std::vector<std::string>& BandStopDefaults();

// Parses a decimal number without regard to the locale ("9.8e-008", " +1.5"); text that is
// no number reads 0, and so does a value that is not finite.
double ParseCoefficient(const std::string& text);
