// The calibration's band filters: the reference figures, scipy on the same file, damaged
// coefficients from the profile.
#include <cmath>
#include <cstdio>
#include <map>

#include <gtest/gtest.h>

#include "Halvio/Setup/CalibrationFilters.h"
#include "tests/Setup/ScipyPeer.h"
#include "tests/Setup/SetupBench.h"

namespace {

// The tolerance is a share of the wanted value, so 0.29 and 7071 are held to the same number of
// digits. A wanted zero leaves no such share and has to be met exactly.
void ExpectRel(double got, double want, double rel) {
  if (want == 0) {
    EXPECT_EQ(got, 0);
  } else {
    EXPECT_NEAR(got, want, std::fabs(want) * rel) << "want " << want;
  }
}

struct Figures {
  const char* name;
  std::vector<std::int16_t> samples;
  // Wanted RMS of the whole signal, of the band-pass output and of the band-stop output, in that
  // order.
  double et, ebp, ebs;
};

}  // namespace

TEST(CalibrationFilters, ReferenceFigures) {
  TempFolder tmp;
  // A sine of amplitude 10000 has an RMS of 10000 / sqrt(2), about 7071. At 440 Hz nearly all of
  // it passes the band-pass, at 1000 Hz nearly all of it is left by the band-stop. 44100 samples
  // leave all three meters at zero.
  const std::vector<Figures> cases = {
      {"440 Hz", Sine(440, 10000, 88200), 7071.07253, 7068.49586, 0.290909972},
      {"1000 Hz", Sine(1000, 10000, 88200), 7071.07099, 0.0348520819, 6983.1875},
      {"constant", std::vector<std::int16_t>(88200, 1000), 1000, 3.13301165e-05, 0.00100004748},
      {"one second", Sine(440, 10000, 44100), 0, 0, 0},
  };
  // Sharing the object exposes leftovers: the one-second case wants exact zeros straight after the
  // constant signal's 1000.
  CCalibrationFilters filters;  // one object analyses every file in turn
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tmp.path() + "/in.raw";
    WriteRaw(path, c.samples);
    EXPECT_EQ(filters.AnalyzeFile(path), 0);
    ExpectRel(filters.m_total.GetRms(), c.et, 1e-9);
    ExpectRel(filters.m_bandPassEnergy.GetRms(), c.ebp, 1e-9);
    // Looser than the other two because this can be a small remainder, 0.29 out of 7071 at 440 Hz,
    // in which rounding weighs more.
    ExpectRel(filters.m_bandStopEnergy.GetRms(), c.ebs, 1e-6);
  }
  // A file that cannot be read leaves every meter empty.
  EXPECT_EQ(filters.AnalyzeFile(tmp.path() + "/missing.raw"), 0);
  EXPECT_EQ(filters.m_total.GetRms(), 0);
  EXPECT_EQ(filters.m_bandStopEnergy.GetRms(), 0);
}

TEST(CalibrationFilters, AgreesWithScipy) {
  TempFolder tmp;
  const std::string path = tmp.path() + "/tone.raw";
  std::vector<std::int16_t> s = Sine(440, 9000, 88200);
  const auto noise = Sine(3100, 700, 88200, 120);
  // The sum peaks below 9000 + 700 + 120 = 9820, so the cast back to 16 bits cannot overflow.
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(s[i] + noise[i]);
  WriteRaw(path, s);
  double peer[3] = {};
  ASSERT_TRUE(scipy_peer::Run(tmp.path(), path, peer)) << "python3 with scipy is needed (scripts/setup)";
  CCalibrationFilters filters;
  filters.AnalyzeFile(path);
  ExpectRel(filters.m_total.GetRms(), peer[0], 1e-9);
  ExpectRel(filters.m_bandPassEnergy.GetRms(), peer[1], 1e-9);
  ExpectRel(filters.m_bandStopEnergy.GetRms(), peer[2], 1e-6);
}

TEST(CalibrationFilters, DamagedCoefficients) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> profile;
    int sections;
    double b0, b1, b2, a1, a2;  // of section 1
  };
  // Fields split at commas, and a missing or unreadable one counts as 0. So "0,5;1" gives b0 = 0
  // and b1 = 5, the number ending at the semicolon.
  const std::vector<Case> cases = {
      {"few fields", {{"Section1", "0.5,0.25,0.125"}}, 9, 0.5, 0.25, 0.125, 0, 0},
      {"letters", {{"Section1", "abc,1e-008,x2,\"-0.5\", 0.25"}}, 9, 0, 1e-8, 0, -0.5, 0.25},
      {"comma decimals", {{"Section1", "0,5;1"}}, 9, 0, 5, 0, 0, 0},
      {"no sections", {{"NumSections", "0"}}, 0, 0, 0, 0, 0, 0},
      {"negative count", {{"NumSections", "-3"}}, 0, 0, 0, 0, 0, 0},
      {"fifty", {{"NumSections", "50"}}, 50, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the Bandpass section is damaged; the band-stop gets its defaults and must keep its 8
    // sections.
    FilterProfileReader read = [&c](const std::string& section, const std::string& key, const std::string& def) {
      if (section != "Bandpass") return def;
      auto it = c.profile.find(key);
      return it == c.profile.end() ? def : it->second;
    };
    CCalibrationFilters f(read);
    ASSERT_EQ(f.m_bandPass.SectionCount(), c.sections);
    EXPECT_EQ(f.m_bandStop.SectionCount(), 8);
    if (c.sections == 0) {
      EXPECT_EQ(f.m_bandPass.Filter(1234.5), 1234.5);  // an empty cascade passes through
      continue;
    }
    if (c.sections == 50) {
      // Beyond the built-in sections the cascade adds pass-throughs, not silence.
      CCalibrationFilters plain;
      // Both cascades carry state from sample to sample, so they are fed in step. 0.0627 radians
      // per sample is about 440 Hz at 44100, inside the pass band.
      for (int n = 0; n < 200; ++n) {
        const double x = std::sin(n * 0.0627) * 1000;
        EXPECT_EQ(f.m_bandPass.Filter(x), plain.m_bandPass.Filter(x));
      }
      continue;
    }
    // Profile keys count from 1, the cascade from 0: "Section1" is Section(0).
    const auto& s = f.m_bandPass.Section(0);
    EXPECT_EQ(s.m_b0, c.b0);
    EXPECT_EQ(s.m_b1, c.b1);
    EXPECT_EQ(s.m_b2, c.b2);
    EXPECT_EQ(s.m_a1, c.a1);
    EXPECT_EQ(s.m_a2, c.a2);
  }
  // Numbers with the exponent written as three digits, and the sign, read without a locale.
  EXPECT_EQ(ParseCoefficient("9.8497184096649203e-008"), 9.8497184096649203e-008);
  EXPECT_EQ(ParseCoefficient(" +1.5"), 1.5);
  // A value that is not finite becomes 0, since one in a recursive filter would spoil the outputs
  // after it.
  EXPECT_EQ(ParseCoefficient("nan"), 0);
  EXPECT_EQ(ParseCoefficient("1e999"), 0);
}

TEST(CalibrationFilters, PassThroughSections) {
  FilterProfileReader read = [](const std::string&, const std::string& key, const std::string& def) {
    // "NumSections" does not start with "Section", so both counts keep their defaults. With b0 = 1
    // and the rest 0, a section returns its input whatever came before.
    return key.rfind("Section", 0) == 0 ? std::string("1,0,0,0,0") : def;
  };
  CCalibrationFilters f(read);
  for (double x : {0.0, 1.0, -32768.0, 12345.678}) {
    EXPECT_EQ(f.m_bandPass.Filter(x), x);
    EXPECT_EQ(f.m_bandStop.Filter(x), x);
  }
}
