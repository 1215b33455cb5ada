// Shared state: initial values, build variants and their family tables, and
// the built-in survey setups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/families.h"
#include "core/setups.h"
#include "core/state.h"
#include "shell/program.h"
#include "support/logger_machine.h"

namespace {

// Puts a value different from every initial value into every variable.
void scrambleState() {
  // mk2, type20, jd and allegro are left out on purpose of the tests below: the build picked
  // before a scramble is still in force after it.
  rowmove = 3;
  colmove = 5;
  lastxpixel = 1;
  lastrow = 2;
  displayType = audioType = unitType = portType = pauseKey = 1;
  // These six start at 1, unlike most of the flags, so 0 is the value that shows a missed reset.
  chte = chbl = chthree = chfour = chfive = chsix = 0;
  rmin = -5.0f;
  rmax = 7.0f;
  stategps = portTypeGps = 1;
  baudgps = 0;
  databitgps = 0;
  paritygps = 2;
  stopbitgps = 1;
  instrumentModeSav = instrumentMode = 1;
  component = 1;
  dipole = 5;
  timeInc = wheelInc = 3.0f;
  sampperread = 9;
  std::strcpy(surLine, "LINE77");
  surveyLine = 77.0f;
  lineInc = -2.0f;
  sequence = 1;
  lineDir = 0;
  startStation = 12.0f;
  stationInc = -3.0f;
  currStation = 40.0f;
  std::strcpy(datafile, "A.R40");
  dlug = 5;
  std::strcpy(directcurrent, "/x");
  numofread = ireading = manual = sampactive = startStationTag = recordgps = 4;
  for (int& c : curve) c = 1;
  susptime = 9;
  for (float& v : civh) v = 1.5f;
  for (int& v : ncivh) v = 1;
  scale = 2.0f;
  for (int& v : iyp) v = 3;
  globalVisible = 1;
  // The pointers borrow the address of scale just to be non-null. It is not heap memory, so they
  // must not be freed after a scramble.
  obraz = obraz1 = &scale;
  imem = imem1 = 1;
}

TEST(State, ResetGivesTheInitialValuesAndKeepsTheBuild) {
  // This build has mk2 3, jd 1 and allegro 1, all non-zero, so a reset that cleared the build
  // along with the survey state would fail the three checks after resetState.
  LoggerMachine m("KV50JDa");
  scrambleState();
  resetState();
  EXPECT_EQ(mk2, 3);
  EXPECT_EQ(jd, 1);
  EXPECT_EQ(allegro, 1);

  EXPECT_EQ(rowmove, 0);
  EXPECT_EQ(colmove, 0);
  // Pixel 191 and row 16 belong to the 24 by 16 screen: 24 columns of 8 pixels are 192 pixels,
  // numbered 0 to 191.
  EXPECT_EQ(lastxpixel, 191);
  EXPECT_EQ(lastrow, 16);
  // The scramble put 1 into each of the five, so one that was missed while the others are 0 makes
  // the sum 1.
  EXPECT_EQ(displayType + audioType + unitType + portType + pauseKey, 0);
  for (int ch : {chte, chbl, chthree, chfour, chfive, chsix}) EXPECT_EQ(ch, 1);
  EXPECT_EQ(rmin, 0.0f);
  EXPECT_EQ(rmax, 100.0f);
  EXPECT_EQ(stategps, 0);
  EXPECT_EQ(portTypeGps, 0);
  EXPECT_EQ(baudgps, 3);
  EXPECT_EQ(databitgps, 1);
  EXPECT_EQ(paritygps, 0);
  EXPECT_EQ(stopbitgps, 0);
  EXPECT_EQ(instrumentModeSav, 0);
  EXPECT_EQ(instrumentMode, 0);
  EXPECT_EQ(component, 2);
  EXPECT_EQ(dipole, 0);
  // The float nearest to 0.2, which is not 0.2 as a double.
  EXPECT_EQ(timeInc, 0.2f);
  EXPECT_NE(static_cast<double>(timeInc), 0.2);
  EXPECT_EQ(wheelInc, 0.2f);
  EXPECT_EQ(sampperread, 1);
  // The line name is padded with blanks to eight characters, "0" and seven blanks, so the
  // terminator sits at index 8 and the buffer needs nine bytes.
  EXPECT_EQ(std::string(surLine), "0       ");
  EXPECT_EQ(surLine[8], '\0');
  EXPECT_EQ(surveyLine, 0.0f);
  EXPECT_EQ(lineInc, 1.0f);
  EXPECT_EQ(sequence, 0);
  EXPECT_EQ(lineDir, 3);
  EXPECT_EQ(startStation, 0.0f);
  EXPECT_EQ(stationInc, 1.0f);
  EXPECT_EQ(currStation, 0.0f);
  EXPECT_EQ(std::string(datafile), "NONE");
  EXPECT_EQ(fileptr, nullptr);
  EXPECT_EQ(dlug, 22);
  EXPECT_EQ(directcurrent[0], '\0');
  EXPECT_EQ(numofread, 1);
  // The scramble left 4 in each of these, so a single forgotten one shows as a sum of 4.
  EXPECT_EQ(ireading + manual + sampactive + startStationTag + recordgps, 0);
  for (int c : curve) EXPECT_EQ(c, 0);
  EXPECT_EQ(susptime, 0u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(civh[i], 0.0f);
    EXPECT_EQ(ncivh[i], 0);
  }
  EXPECT_EQ(scale, 0.0f);
  for (int v : iyp) EXPECT_EQ(v, 0);
  EXPECT_EQ(globalVisible, 0);
  EXPECT_EQ(obraz, nullptr);
  EXPECT_EQ(obraz1, nullptr);
  EXPECT_EQ(imem + imem1, 0);
}

// What one build must report after applyVariant. The texts are written out in full instead of
// being assembled, so a mistake in the family tables cannot repeat itself here.
struct VariantRow {
  const char* name;
  // mk2 is the family number, 0 to 6. type20 splits KV20S from KV20, and jd splits the KV50JD
  // builds from KV50, within the same mk2.
  int mk2, type20, jd, allegro;
  const char* banner1;
  const char* settings;
  const char* code;
  const char* ext;
  // Expected from fileIdentifier(0), with identGps from fileIdentifier(1). Each is 15 characters:
  // the name padded to 8, then 7 more. With jd set, the last padding blank becomes J, as in "KV50S
  // JV125GRD".
  const char* identGrd;
  const char* identGps;
  // Depends on mk2 alone in this table: 7 for families 3 and 4, 8 for family 6 and 12 for the
  // others.
  int dlugstring;
  const char* conflict;
  const char* mode;
};

// Rows come in pairs that differ in name, first banner line and allegro, so both builds of a pair
// share settings file, extension and identifiers. Some texts are shared across families too: FLO20
// has its own settings file but uses the .R20 extension and the "KV20 Mode:" label.
const VariantRow variants[] = {
    {"KV40pro", 4, 0, 0, 0, " KV40pro  V1.25 ", "KV40.INI", "40", ".R40", "KV40    V125GRD",
     "KV40    V125GPS", 7, "   to KV40 and GPS  ", "KV40 Mode:"},
    {"KV40alg", 4, 0, 0, 1, " KV40alg  V1.25 ", "KV40.INI", "40", ".R40", "KV40    V125GRD",
     "KV40    V125GPS", 7, "   to KV40 and GPS  ", "KV40 Mode:"},
    {"KV20pro", 0, 0, 0, 0, " KV20pro  V1.25 ", "KV20.INI", "20", ".R20", "KV20MK2 V125GRD",
     "KV20MK2 V125GPS", 12, "   to KV20 and GPS  ", "KV20 Mode:"},
    {"KV20alg", 0, 0, 0, 1, " KV20alg  V1.25 ", "KV20.INI", "20", ".R20", "KV20MK2 V125GRD",
     "KV20MK2 V125GPS", 12, "   to KV20 and GPS  ", "KV20 Mode:"},
    {"KV20Spro", 0, 1, 0, 0, " KV20Spro V1.25 ", "KV20S.INI", "20S", ".R20", "KV20SH  V125GRD",
     "KV20SH  V125GPS", 12, "   to KV20 and GPS  ", "KV20 Mode:"},
    {"KV20Salg", 0, 1, 0, 1, " KV20Salg V1.25 ", "KV20S.INI", "20S", ".R20", "KV20SH  V125GRD",
     "KV20SH  V125GPS", 12, "   to KV20 and GPS  ", "KV20 Mode:"},
    {"KV50Bpro", 1, 0, 0, 0, " KV50Bpro V1.25 ", "KV50B.INI", "50B", ".P50", "KV50B   V125GRD",
     "KV50B   V125GPS", 12, "  to KV50B and GPS  ", "KV50 Mode:"},
    {"KV50Balg", 1, 0, 0, 1, " KV50Balg V1.25 ", "KV50B.INI", "50B", ".P50", "KV50B   V125GRD",
     "KV50B   V125GPS", 12, "  to KV50B and GPS  ", "KV50 Mode:"},
    {"KV50Dpro", 2, 0, 0, 0, " KV50Dpro V1.25 ", "KV50D.INI", "50D", ".Q50", "KV50D   V125GRD",
     "KV50D   V125GPS", 12, "  to KV50D and GPS  ", "KV50 Mode:"},
    {"KV50Dalg", 2, 0, 0, 1, " KV50Dalg V1.25 ", "KV50D.INI", "50D", ".Q50", "KV50D   V125GRD",
     "KV50D   V125GPS", 12, "  to KV50D and GPS  ", "KV50 Mode:"},
    {"KV50pro", 3, 0, 0, 0, " KV50pro  V1.25 ", "KV50.INI", "50", ".R50", "KV50S   V125GRD",
     "KV50S   V125GPS", 7, "   to KV50 and GPS  ", "KV50 Mode:"},
    {"KV50alg", 3, 0, 0, 1, " KV50alg  V1.25 ", "KV50.INI", "50", ".R50", "KV50S   V125GRD",
     "KV50S   V125GPS", 7, "   to KV50 and GPS  ", "KV50 Mode:"},
    {"KV50JDp", 3, 0, 1, 0, " KV50JDp  V1.25 ", "KV50.INI", "50", ".R50", "KV50S  JV125GRD",
     "KV50S  JV125GPS", 7, "   to KV50 and GPS  ", "KV50 Mode:"},
    {"KV50JDa", 3, 0, 1, 1, " KV50JDa  V1.25 ", "KV50.INI", "50", ".R50", "KV50S  JV125GRD",
     "KV50S  JV125GPS", 7, "   to KV50 and GPS  ", "KV50 Mode:"},
    {"KV70pro", 5, 0, 0, 0, " KV70pro  V1.25 ", "KV70.INI", "70", ".R70", "KV70    V125GRD",
     "KV70    V125GPS", 12, "   to KV70 and GPS  ", "KV70 Mode:"},
    {"KV70alg", 5, 0, 0, 1, " KV70alg  V1.25 ", "KV70.INI", "70", ".R70", "KV70    V125GRD",
     "KV70    V125GPS", 12, "   to KV70 and GPS  ", "KV70 Mode:"},
    {"FLO20pro", 6, 0, 0, 0, " FLO20pro V1.25 ", "FLO20.INI", "FLO", ".R20", "FLO20   V125GRD",
     "FLO20   V125GPS", 8, "   to KV20 and GPS  ", "KV20 Mode:"},
    {"FLO20alg", 6, 0, 0, 1, " FLO20alg V1.25 ", "FLO20.INI", "FLO", ".R20", "FLO20   V125GRD",
     "FLO20   V125GPS", 8, "   to KV20 and GPS  ", "KV20 Mode:"},
};

TEST(Variants, EveryBuildHasItsBannerFilesAndIdentifier) {
  // Ties the table to the program's own list: a build added to kVariants stops the test here until
  // it gets a row above and the count is raised.
  ASSERT_EQ(kVariantCount, 18);
  for (const VariantRow& r : variants) {
    SCOPED_TRACE(r.name);
    const Variant* v = findVariant(r.name);
    // An ASSERT, because v is dereferenced next and a null would crash the whole test program
    // instead of failing this test.
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->name, r.name);
    // Has to come before the text checks: those functions take no variant and answer from the
    // globals that this call sets.
    applyVariant(*v);
    EXPECT_EQ(mk2, r.mk2);
    EXPECT_EQ(type20, r.type20);
    EXPECT_EQ(jd, r.jd);
    EXPECT_EQ(allegro, r.allegro);

    ASSERT_NE(bannerLine1(), nullptr);
    EXPECT_STREQ(bannerLine1(), r.banner1);
    // The main menu puts this line into its top border between three frame characters on either
    // side, and 3 + 16 + 3 fills the 22 columns inside the frame.
    EXPECT_EQ(std::strlen(bannerLine1()), 16u);
    EXPECT_STREQ(bannerLine2(), r.allegro ? "for Allegro Field PC" : "for Pro4000 Field PC");
    EXPECT_STREQ(bannerLine3(), "Terrana Limited");
    EXPECT_STREQ(settingsFileName(), r.settings);
    EXPECT_STREQ(familyCode(), r.code);
    EXPECT_STREQ(dataExtension(), r.ext);
    EXPECT_EQ(std::string(dataPattern()), std::string("*") + r.ext);
    EXPECT_STREQ(fileIdentifier(0), r.identGrd);
    EXPECT_STREQ(fileIdentifier(1), r.identGps);
    EXPECT_EQ(dlugstring(), r.dlugstring);
    EXPECT_STREQ(portConflictLine(), r.conflict);
    EXPECT_STREQ(modeLabel(), r.mode);
  }
  // Names must match whole and in the same case: a bare family name, a lower-case spelling and a
  // null pointer all give null.
  EXPECT_EQ(findVariant("KV40"), nullptr);
  EXPECT_EQ(findVariant("kv40pro"), nullptr);
  EXPECT_EQ(findVariant(nullptr), nullptr);
  // The loop ends on FLO20alg, so without this the globals would stay at family 6 with allegro set
  // for whatever runs next.
  applyVariant(*findVariant("KV40pro"));
}

TEST(Variants, ValueLabelsOfTheTextScreen) {
  struct Row {
    int mk2;
    // Blank labels count towards the number returned. Family 5 therefore reports four labels, two
    // of them five blanks, while family 4 reports just two.
    std::vector<std::string> labels;
  };
  const Row rows[] = {
      {0, {"Cond:", "Inph:", "     ", "Dip.:"}},
      {1, {"Cond:", "Inph:", "     ", "Dip.:"}},
      {2, {"Gain:"}},
      {3, {"Cond:", "Inph:", "     ", "Dip.:"}},
      {4, {"Gain:", "Dip.:"}},
      {5, {"Quad:", "Inph:", "     ", "     "}},
      {6, {"Th  :", "Inph:", "     ", "     "}},
  };
  const int saved = mk2;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mk2);
    mk2 = r.mk2;
    // Starting from -1 makes the size check fail if valueLabels does not write the count.
    int n = -1;
    const char* const* l = valueLabels(&n);
    ASSERT_EQ(n, static_cast<int>(r.labels.size()));
    // The right side is a std::string, so this compares text and not pointers.
    for (int i = 0; i < n; ++i) EXPECT_EQ(l[i], r.labels[i]);
  }
  mk2 = saved;
}

TEST(Variants, UnknownFamilyHasNoBannerButSafeTexts) {
  const int saved = mk2;
  // One past the last family, a number far outside, and a negative one that would index before the
  // start of a table.
  for (int family : {7, 99, -1}) {
    SCOPED_TRACE(family);
    mk2 = family;
    // Null is how a caller learns that there is no banner; the main menu then draws a plain frame.
    // The other texts must stay usable, with the same widths as for known families.
    EXPECT_EQ(bannerLine1(), nullptr);
    EXPECT_NE(bannerLine2(), nullptr);
    for (const char* s : {settingsFileName(), familyCode(), dataExtension(), dataPattern(),
                          portConflictLine(), modeLabel()})
      EXPECT_NE(s, nullptr);
    EXPECT_EQ(std::strlen(fileIdentifier(0)), 15u);
    EXPECT_EQ(std::strlen(fileIdentifier(1)), 15u);
    EXPECT_EQ(std::strlen(portConflictLine()), 20u);
    EXPECT_GT(dlugstring(), 0);
    // 12 is the largest length that a known family has.
    EXPECT_LE(dlugstring(), 12);
    int n = -1;
    const char* const* l = valueLabels(&n);
    // An unknown family may have no labels at all, and the loop below then does nothing.
    ASSERT_GE(n, 0);
    for (int i = 0; i < n; ++i) EXPECT_NE(l[i], nullptr);
  }
  mk2 = saved;
}

// The built-in setups: mode, wheel and time increments, sequence by setup.
struct SetupRow {
  int mode;
  float wheel, time;
  int sequence;
};
// Indexed by setup number. Setups 5 to 10 use mode 2, and setup 10 alone has sequence 1. The
// values are float literals because they are compared exactly with float variables.
const SetupRow setupRows[11] = {
    {0, 0.2f, 0.2f, 0},   {0, 0.2f, 0.2f, 0}, {0, 0.65f, 0.2f, 0}, {0, 0.1f, 0.5f, 0},
    {0, 0.32f, 0.5f, 0},  {2, 0.2f, 0.5f, 0}, {2, 0.2f, 0.25f, 0}, {2, 0.2f, 0.2f, 0},
    {2, 0.2f, 0.125f, 0}, {2, 0.2f, 0.2f, 0}, {2, 0.2f, 0.2f, 1},
};

// (component, dipole) per family KV20 KV50B KV50D KV50 KV40 KV70 FLO20, for
// the groups of setups that share them.
struct CompDipGroup {
  std::vector<int> setups;
  // First index is the family number mk2, second is 0 for component and 1 for dipole. For setup 2
  // and family 3, cd[3] is {2, 1}: component 2, dipole 1.
  int cd[7][2];
};
// Each setup from 0 to 10 stands in exactly one group. Families 4, 5 and 6 have the same pair in
// every group; the other four vary with the setup.
const CompDipGroup groups[] = {
    {{0, 1, 3, 8}, {{0, 0}, {0, 0}, {2, 2}, {2, 0}, {2, 0}, {0, 0}, {0, 0}}},
    {{2, 4}, {{0, 1}, {0, 1}, {1, 2}, {2, 1}, {2, 0}, {0, 0}, {0, 0}}},
    {{5}, {{0, 2}, {0, 2}, {0, 2}, {0, 2}, {2, 0}, {0, 0}, {0, 0}}},
    {{6}, {{0, 0}, {0, 0}, {0, 2}, {0, 0}, {2, 0}, {0, 0}, {0, 0}}},
    {{7}, {{0, 1}, {0, 1}, {0, 2}, {0, 1}, {2, 0}, {0, 0}, {0, 0}}},
    {{9}, {{0, 1}, {0, 1}, {2, 2}, {2, 1}, {2, 0}, {0, 0}, {0, 0}}},
    {{10}, {{1, 0}, {0, 0}, {1, 2}, {1, 0}, {2, 0}, {0, 0}, {0, 0}}},
};

TEST(Initvalues, EverySetupOfEveryFamily) {
  LoggerMachine m("KV40pro");
  int covered = 0;
  for (const CompDipGroup& g : groups) {
    for (int n : g.setups) {
      for (int family = 0; family < 7; ++family) {
        SCOPED_TRACE("setup " + std::to_string(n) + " family " + std::to_string(family));
        // Repeated for each of the 77 combinations, so a variable that initvalues fails to write
        // cannot pass on the value left by the previous one.
        scrambleState();
        // Must precede initvalues, which picks component and dipole by family.
        mk2 = family;
        initvalues(n);
        const SetupRow& s = setupRows[n];
        EXPECT_EQ(instrumentMode, s.mode);
        EXPECT_EQ(wheelInc, s.wheel);
        EXPECT_EQ(timeInc, s.time);
        EXPECT_EQ(sequence, s.sequence);
        EXPECT_EQ(component, g.cd[family][0]);
        EXPECT_EQ(dipole, g.cd[family][1]);
        EXPECT_EQ(sampperread, 1);
        EXPECT_EQ(surveyLine, 0.0f);
        EXPECT_EQ(std::string(surLine), "0       ");
        EXPECT_EQ(lineInc, 1.0f);
        EXPECT_EQ(lineDir, 3);
        EXPECT_EQ(startStation, 0.0f);
        EXPECT_EQ(stationInc, 1.0f);
        EXPECT_EQ(currStation, 0.0f);
        // Not part of a survey setup.
        EXPECT_EQ(instrumentModeSav, 1);
        EXPECT_EQ(std::string(datafile), "A.R40");
        EXPECT_EQ(rmax, 7.0f);
      }
      ++covered;
    }
  }
  // Counts setups, not combinations: the group sizes 4 + 2 + 5 add up to 11.
  EXPECT_EQ(covered, 11);
}

TEST(Initvalues, UnknownSetupChangesNothing) {
  LoggerMachine m("KV40pro");
  // 11 is the first number after the last setup, 10.
  for (int n : {11, 12, -1, 1000}) {
    SCOPED_TRACE(n);
    scrambleState();
    initvalues(n);
    // From here on the expected values are those of scrambleState, so a change there has to be
    // repeated here.
    EXPECT_EQ(instrumentMode, 1);
    EXPECT_EQ(component, 1);
    EXPECT_EQ(dipole, 5);
    EXPECT_EQ(timeInc, 3.0f);
    EXPECT_EQ(wheelInc, 3.0f);
    EXPECT_EQ(sampperread, 9);
    EXPECT_EQ(std::string(surLine), "LINE77");
    EXPECT_EQ(surveyLine, 77.0f);
    EXPECT_EQ(lineInc, -2.0f);
    EXPECT_EQ(sequence, 1);
    EXPECT_EQ(lineDir, 0);
    EXPECT_EQ(startStation, 12.0f);
    EXPECT_EQ(stationInc, -3.0f);
    EXPECT_EQ(currStation, 40.0f);
  }
}

}  // namespace
