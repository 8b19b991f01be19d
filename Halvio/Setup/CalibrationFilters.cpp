/*
 * Turns coefficient text into two cascades of second-order filter sections and measures how much
 * of a recording each one lets through. The text comes from the profile reader or from the
 * built-in lists at the end, and ParseCoefficient makes the numbers. AnalyzeFile sends each sample
 * through both cascades and adds the raw and the filtered values to three meters, so their RMS
 * values can be compared afterwards.
 */
#include "Halvio/Setup/CalibrationFilters.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>

#include "Argv.h"

namespace {

// Above this a profile's section count is a typing error, not a filter.
constexpr int kMaxSections = 64;
// The sections start from zero and need time to reach a steady output; metering that start would
// distort the RMS values.
constexpr long kSettleSamples = 44100;

std::string ReadProfile(const FilterProfileReader& profile, const std::string& section, const std::string& key,
                        const std::string& def) {
  // An empty std::function tests false, so a null reader yields the default text.
  return profile ? profile(section, key, def) : def;
}

}  // namespace

double ParseCoefficient(const std::string& text) {
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  // from_chars accepts a minus sign but no plus sign, so the plus has to be stepped over first.
  if (p < end && *p == '+') ++p;
  double v = 0;
  // Parsing stops at the first character that does not fit, so "1.5x" reads 1.5.
  auto r = std::from_chars(p, end, v, std::chars_format::general);
  // A value out of range comes back as an error, while "inf" and "nan" parse without one; hence
  // the two tests.
  if (r.ec != std::errc() || !std::isfinite(v)) return 0;
  return v;
}

// The arguments follow the order of the profile text, b before a; the initialisers follow the
// order in which the members are declared.
CBiquadSection::CBiquadSection(double b0, double b1, double b2, double a1, double a2)
    : m_a1(a1), m_a2(a2), m_b0(b0), m_b1(b1), m_b2(b2) {}

CBiquadSection::CBiquadSection(const FilterProfileReader& profile, const std::string& section, const std::string& key,
                               const std::string& defaultText) {
  const std::string text = ReadProfile(profile, section, key, defaultText);
  double v[5] = {0, 0, 0, 0, 0};
  const char* cursor = text.c_str();
  for (double& x : v) {
    if (!*cursor) break;  // missing numbers read 0
    x = ParseCoefficient(parseCSVField(cursor, '"', ',', TRUE));
    while (*cursor && *cursor != ',') ++cursor;  // past a quoted field's tail
    if (*cursor == ',') ++cursor;
  }
  // Process subtracts the a terms, so a1 and a2 are stored with the signs of the denominator 1 +
  // a1 z^-1 + a2 z^-2. The leading 1 is implied and is not part of the text.
  m_b0 = v[0], m_b1 = v[1], m_b2 = v[2], m_a1 = v[3], m_a2 = v[4];
}

CFilterCascade::CFilterCascade(const FilterProfileReader& profile, const std::string& section,
                               const std::vector<std::string>& defaults) {
  const int defaultCount = static_cast<int>(defaults.size());
  // The count is parsed like a coefficient: "3.7" gives 3, and text that is no number gives 0 and
  // so an empty cascade.
  int count = static_cast<int>(ParseCoefficient(ReadProfile(profile, section, "NumSections", std::to_string(defaultCount))));
  // Zero or fewer sections: an empty cascade passes its input through.
  if (count < 0) count = 0;
  if (count > kMaxSections) count = kMaxSections;
  m_sections.reserve(static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i) {
    // Keys count from 1 and the defaults from 0, so Section1 falls back on defaults[0]. With nine
    // defaults and NumSections 11, Section10 and Section11 have no default to fall back on.
    const std::string key = "Section" + std::to_string(i);
    if (i <= defaultCount) {
      m_sections.emplace_back(profile, section, key, defaults[static_cast<size_t>(i - 1)]);
    } else if (ReadProfile(profile, section, key, "").empty()) {
      // A section beyond the built-in ones that the profile does not give passes through.
      m_sections.emplace_back(1.0, 0.0, 0.0, 0.0, 0.0);
    } else {
      m_sections.emplace_back(profile, section, key, std::string());
    }
  }
}

// Clears the delay values and keeps the coefficients, so that the tail of one file does not run
// into the next.
void CFilterCascade::Reset() {
  for (auto& s : m_sections) s.Reset();
}

// An empty meter reads 0 instead of dividing by zero. The values 3 and 4 give sqrt(25 / 2), about
// 3.54.
double CRmsMeter::GetRms() const { return m_count == 0 ? 0.0 : std::sqrt(m_sumSquares / static_cast<double>(m_count)); }

CCalibrationFilters::CCalibrationFilters(const FilterProfileReader& profile)
    : m_bandPass(profile, "Bandpass", BandPassDefaults()), m_bandStop(profile, "BandStop", BandStopDefaults()) {}

int CCalibrationFilters::AnalyzeFile(const std::string& path) {
  // Filters and meters are cleared before the file is opened, so a failed open cannot leave the
  // readings of an earlier file.
  m_bandPass.Reset();
  m_bandStop.Reset();
  m_total.Clear();
  m_bandPassEnergy.Clear();
  m_bandStopEnergy.Clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  unsigned char block[2048];
  long counted = 0;
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0) {
    // Samples are stored low byte first: 0x34 0x12 reads 4660, and 0xFF 0xFF reads -1 through the
    // signed cast. The bound i + 1 < got leaves out a single byte at the end of a block.
    for (size_t i = 0; i + 1 < got; i += 2) {
      const double x = static_cast<std::int16_t>(static_cast<std::uint16_t>(block[i] | (block[i + 1] << 8)));
      const double bp = m_bandPass.Filter(x);
      const double bs = m_bandStop.Filter(x);
      // The filters have already run on this sample; only the meters wait. Sample 44101 is the
      // first one counted.
      if (++counted > kSettleSamples) {
        m_total.Add(x);
        m_bandPassEnergy.Add(bp);
        m_bandStopEnergy.Add(bs);
      }
    }
  }
  std::fclose(f);
  return 0;
}

// Nine sections, each as b0,b1,b2,a1,a2. The small gain of about 9.8e-8 sits in the first section
// alone, so a profile that overrides Section1 also sets the level of the whole cascade.
const std::vector<std::string>& BandPassDefaults() {
  static const std::vector<std::string> v = {
      "9.8497184096649203e-008,3.6086767742798108e-022,-9.8497184096649110e-008,-1.9918310142478233e+000,9.9576926674555410e-001",
      "1.0000000000000000e+000,-1.9893073434348429e+000,1.0000000000000027e+000,-1.9917291697548047e+000,9.9600779234567627e-001",
      "1.0000000000000000e+000,-1.9985448836113364e+000,1.0000000000000007e+000,-1.9926976920448571e+000,9.9632406784321492e-001",
      "1.0000000000000000e+000,-1.9930883254713414e+000,1.0000000000000024e+000,-1.9923537490614700e+000,9.9693141996208201e-001",
      "1.0000000000000000e+000,-1.9977471885610618e+000,1.0000000000000009e+000,-1.9939648363770635e+000,9.9735758126781171e-001",
      "1.0000000000000000e+000,-1.9939291615812458e+000,1.0000000000000007e+000,-1.9933646636154774e+000,9.9815176750391177e-001",
      "1.0000000000000000e+000,-1.9974348252641407e+000,1.0000000000000011e+000,-1.9952291009924985e+000,9.9847716865211711e-001",
      "1.0000000000000000e+000,-1.9941916778013105e+000,1.0000000000000062e+000,-1.9944997298336018e+000,9.9939233471492961e-001",
      "1.0000000000000000e+000,-1.9973187897785603e+000,9.9999999999999933e-001,-1.9963282382231506e+000,9.9950985553308591e-001",
  };
  return v;
}

// Eight sections in the same layout; the list size is also the default for NumSections.
const std::vector<std::string>& BandStopDefaults() {
  static const std::vector<std::string> v = {
      "9.332452529810941e-001,-1.866489823573654e+000,9.332452529807220e-001,-1.954756188874855e+000,9.554877113227103e-001",
      "1.000000000000000e+000,-1.996053267776104e+000,9.999999999998290e-001,-1.967766143945389e+000,9.716569449447599e-001",
      "1.000000000000000e+000,-1.999994605513759e+000,1.000000000000147e+000,-1.987260868039070e+000,9.875467067082181e-001",
      "1.000000000000000e+000,-1.995977158607766e+000,1.000000000000123e+000,-1.983006851009181e+000,9.880950726095427e-001",
      "1.000000000000000e+000,-1.996127938411413e+000,1.000000000000117e+000,-1.987777279046813e+000,9.908061883969379e-001",
      "1.000000000000000e+000,-1.999990049748312e+000,9.999999999999242e-001,-1.997012408358378e+000,9.971923876989682e-001",
      "1.000000000000000e+000,-1.995929694502119e+000,9.999999999999661e-001,-1.992681581603745e+000,9.976125467420187e-001",
      "1.000000000000000e+000,-1.996173092995178e+000,9.999999999999663e-001,-1.994938519842784e+000,9.980905345326478e-001",
  };
  return v;
}
