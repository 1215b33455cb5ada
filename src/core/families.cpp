// The family and target tables.  One row per instrument model: the KV20
// family has two sub-models (type20) and the KV50 family two variants (jd),
// so seven families make nine rows.
#include "core/families.h"

#include "core/state.h"

#include <cstdio>

namespace {

// The getters hand out these pointers directly. They point to string literals, so a caller may
// keep them but must not write through them.
struct Model {
  const char* banner[2];  // line 1: Pro4000 build, Allegro build
  const char* settingsFile;
  const char* code;  // survey setup files SUR<code><n>.INI
  const char* extension;
  const char* pattern;
  const char* ident[2];  // GPS disabled, GPS enabled
  // Must fit the family's coded line: a KV40 reading such as T4-0123 has 7 characters, and a KV20
  // one with two four-digit fields has 12.
  int dlugstring;
  const char* portConflict;
  const char* modeLabel;
  const char* labels[4];
  // Counts the labels in use from the front; entries after it are null. A label of blanks still
  // counts, so the KV20 has 4 although its third shows nothing.
  int nlabels;
};

// The row order is fixed by kFamilyRow, which holds each family's first index. A sub-model's row
// must come straight after its family's first row, because model() reaches it by adding one. A row
// inserted anywhere else shifts the indexes after it.
const Model kModels[] = {
    // KV20 MK2
    {{" KV20pro  V1.25 ", " KV20alg  V1.25 "},
     "KV20.INI",
     "20",
     ".R20",
     "*.R20",
     {"KV20MK2 V125GRD", "KV20MK2 V125GPS"},
     12,
     "   to KV20 and GPS  ",
     "KV20 Mode:",
     {"Cond:", "Inph:", "     ", "Dip.:"},
     4},
    // KV20 SH
    {{" KV20Spro V1.25 ", " KV20Salg V1.25 "},
     "KV20S.INI",
     "20S",
     ".R20",
     "*.R20",
     {"KV20SH  V125GRD", "KV20SH  V125GPS"},
     12,
     "   to KV20 and GPS  ",
     "KV20 Mode:",
     {"Cond:", "Inph:", "     ", "Dip.:"},
     4},
    // KV50B
    {{" KV50Bpro V1.25 ", " KV50Balg V1.25 "},
     "KV50B.INI",
     "50B",
     ".P50",
     "*.P50",
     {"KV50B   V125GRD", "KV50B   V125GPS"},
     12,
     "  to KV50B and GPS  ",
     "KV50 Mode:",
     {"Cond:", "Inph:", "     ", "Dip.:"},
     4},
    // KV50D
    {{" KV50Dpro V1.25 ", " KV50Dalg V1.25 "},
     "KV50D.INI",
     "50D",
     ".Q50",
     "*.Q50",
     {"KV50D   V125GRD", "KV50D   V125GPS"},
     12,
     "  to KV50D and GPS  ",
     "KV50 Mode:",
     {"Gain:", nullptr, nullptr, nullptr},
     1},
    // KV50 standard
    {{" KV50pro  V1.25 ", " KV50alg  V1.25 "},
     "KV50.INI",
     "50",
     ".R50",
     "*.R50",
     {"KV50S   V125GRD", "KV50S   V125GPS"},
     7,
     "   to KV50 and GPS  ",
     "KV50 Mode:",
     {"Cond:", "Inph:", "     ", "Dip.:"},
     4},
    // KV50 JD: its own banner and identifier, the standard files
    {{" KV50JDp  V1.25 ", " KV50JDa  V1.25 "},
     "KV50.INI",
     "50",
     ".R50",
     "*.R50",
     {"KV50S  JV125GRD", "KV50S  JV125GPS"},
     7,
     "   to KV50 and GPS  ",
     "KV50 Mode:",
     {"Cond:", "Inph:", "     ", "Dip.:"},
     4},
    // KV40
    {{" KV40pro  V1.25 ", " KV40alg  V1.25 "},
     "KV40.INI",
     "40",
     ".R40",
     "*.R40",
     {"KV40    V125GRD", "KV40    V125GPS"},
     7,
     "   to KV40 and GPS  ",
     "KV40 Mode:",
     {"Gain:", "Dip.:", nullptr, nullptr},
     2},
    // KV70
    {{" KV70pro  V1.25 ", " KV70alg  V1.25 "},
     "KV70.INI",
     "70",
     ".R70",
     "*.R70",
     {"KV70    V125GRD", "KV70    V125GPS"},
     12,
     "   to KV70 and GPS  ",
     "KV70 Mode:",
     {"Quad:", "Inph:", "     ", "     "},
     4},
    // FLO20: the KV20's data-file extension, told apart by its identifier
    {{" FLO20pro V1.25 ", " FLO20alg V1.25 "},
     "FLO20.INI",
     "FLO",
     ".R20",
     "*.R20",
     {"FLO20   V125GRD", "FLO20   V125GPS"},
     8,
     "   to KV20 and GPS  ",
     "KV20 Mode:",
     {"Th  :", "Inph:", "     ", "     "},
     4},
};

// A build with a family the tables do not know shows no banner and gets
// harmless texts of the usual widths, so no screen or record overruns.
const Model kUnknown = {{nullptr, nullptr},
                        "",
                        "",
                        "",
                        "",
                        {"        V125GRD", "        V125GPS"},
                        12,
                        "                    ",
                        "          ",
                        {"     ", "     ", "     ", "     "},
                        4};

// First row of each family in kModels.
const int kFamilyRow[] = {0, 2, 3, 4, 6, 7, 8};

// Reads the build globals on each call, so a changed mk2, type20 or jd shows at the next lookup.
// The range test must come before kFamilyRow is indexed. For example, mk2 3 gives row 4, and jd 1
// moves it to row 5, the JD row; mk2 6 gives row 8.
const Model& model() {
  if (mk2 < FAM_KV20 || mk2 > FAM_FLO20) return kUnknown;
  int row = kFamilyRow[mk2];
  // type20 counts for the KV20 only and jd for the KV50 only, so a leftover value in either cannot
  // push another family onto its neighbour's row.
  if (mk2 == FAM_KV20 && type20 == 1) ++row;
  if (mk2 == FAM_KV50 && jd == 1) ++row;
  return kModels[row];
}

// Reduces allegro to 0 or 1, so that any nonzero value still indexes inside the two-entry banner
// array.
int target() {
  return allegro ? 1 : 0;
}

}  // namespace

// Null for an unknown family, so the caller has to test it before printing.
const char* bannerLine1() {
  return model().banner[target()];
}
const char* bannerLine2() {
  return allegro ? "for Allegro Field PC" : "for Pro4000 Field PC";
}
const char* bannerLine3() {
  return "Terrana Limited";
}

// Both KV50 variants share one settings file, while the two KV20 sub-models keep separate ones. An
// unknown family gets an empty name.
const char* settingsFileName() {
  return model().settingsFile;
}
const char* familyCode() {
  return model().code;
}
// Not unique to a family: both KV20 sub-models and the FLO20 use .R20, so the extension alone
// cannot tell whose file it is.
const char* dataExtension() {
  return model().extension;
}
const char* dataPattern() {
  return model().pattern;
}
const char* fileIdentifier(int gpsEnabled) {
  return model().ident[gpsEnabled ? 1 : 0];
}
// An unknown family gets 12, the longest length in the table.
int dlugstring() {
  return model().dlugstring;
}
const char* portConflictLine() {
  return model().portConflict;
}
const char* modeLabel() {
  return model().modeLabel;
}

// The array has four entries, but those from *n on may be null, as with the KV50D, where *n is 1.
// n itself may be null if the count is not wanted.
const char* const* valueLabels(int* n) {
  const Model& m = model();
  if (n != nullptr) *n = m.nlabels;
  return m.labels;
}

namespace {

// The text screen's channel lines by family: for rows 7 and 8 the line
// when the rule says conductivity, and otherwise.
enum { LINES_FIXED, LINES_BY_SETTING, LINES_BY_READING };
// Entry 0 of each row is the conductivity case and entry 1 the other. A family with a fixed rule
// repeats the same line in both, so either index gives the right text.
struct ChannelLines {
  int rule;
  ChannelLine row7[2];
  ChannelLine row8[2];
};
// The blanks are as wide as the line they wipe out: label 5, value 9 and " mS/m" 5 make 19, while
// " ppt" makes 18. Shorter ones would leave the tail of the old value on screen.
const char kBlank19[] = "                   ";
const char kBlank18[] = "                  ";
// Indexed by mk2 itself, so sub-models share a row. Two entries have the same id only where they
// are the same line; a new line needs an unused id, or the screen's field cache cannot tell it
// from another.
const ChannelLines kChannelLines[] = {
    // KV20: conductivity only when the component setting is Both
    {LINES_BY_SETTING,
     {{"Cond:", 9, 2, " mS/m", 1}, {nullptr, 0, 0, kBlank19, 2}},
     {{"Inph:", 9, 2, " ppt", 3}, {"Inph:", 9, 2, " ppt", 3}}},
    // KV50B
    {LINES_FIXED,
     {{"Cond:", 9, 2, " mS/m", 4}, {"Cond:", 9, 2, " mS/m", 4}},
     {{"Inph:", 9, 2, " ppt", 5}, {"Inph:", 9, 2, " ppt", 5}}},
    // KV50D: the two dipoles of the component read
    {LINES_BY_READING,
     {{"C/V :", 9, 2, " mS/m", 6}, {"I/V :", 9, 2, " ppt ", 7}},
     {{"C/H :", 9, 2, " mS/m", 8}, {"I/H :", 9, 2, " ppt ", 9}}},
    // KV50: conductivity or inphase, the other line blank
    {LINES_BY_READING,
     {{"Cond:", 9, 2, " mS/m", 10}, {nullptr, 0, 0, kBlank19, 11}},
     {{nullptr, 0, 0, kBlank18, 12}, {"Inph:", 9, 2, " ppt", 13}}},
    // KV40
    {LINES_FIXED,
     {{"Cond:", 9, 2, " mS/m", 14}, {"Cond:", 9, 2, " mS/m", 14}},
     {{"Separation: ", 2, 0, " m", 15}, {"Separation: ", 2, 0, " m", 15}}},
    // KV70
    {LINES_FIXED,
     {{"Quad:", 9, 1, " mV  ", 16}, {"Quad:", 9, 1, " mV  ", 16}},
     {{"Inph:", 9, 1, " mV ", 17}, {"Inph:", 9, 1, " mV ", 17}}},
    // FLO20
    {LINES_FIXED,
     {{"Th  :", 9, 2, " m", 18}, {"Th  :", 9, 2, " m", 18}},
     {{"Inph:", 9, 2, " ppt", 19}, {"Inph:", 9, 2, " ppt", 19}}},
};

}  // namespace

// Any line other than 7 is taken as row 8. With a KV50 and compcurr 1, which becomes 1: row 7 is
// blanks and row 8 the inphase line. The KV20 ignores compcurr and looks at the component setting
// alone.
const ChannelLine* channelLine(int line, int compcurr) {
  if (mk2 < FAM_KV20 || mk2 > FAM_FLO20) return nullptr;
  const ChannelLines& c = kChannelLines[mk2];
  int which = 0;
  if (c.rule == LINES_BY_SETTING) which = component == 0 ? 0 : 1;
  if (c.rule == LINES_BY_READING) which = compcurr == 2 ? 0 : 1;
  return &(line == 7 ? c.row7 : c.row8)[which];
}

namespace {

// Channel selection of a run: which slots the graph plots, and how many
// readings make a station.  A rule's -1 is "any".
struct SlotRule {
  // These must equal the setting exactly, since outside Manual one component and one dipole are
  // read.
  int compIs, dipIs;                  // Auto and Wheel: component, dipole required
  // The two Not fields exclude a value instead of requiring one, so a setting that reads both
  // still passes: dipole 2 satisfies "not 1" for the vertical slot and "not 0" for the horizontal
  // one.
  int mCompIs, mCompNot, mDipNot;     // Manual
};
// KV20, KV50B, KV50D, KV50: slots 0..3.
const SlotRule kSlotRules[4][4] = {
    {{0, 0, 0, -1, 1}, {0, 1, 0, -1, 0}, {-1, 0, -1, -1, 1}, {-1, 1, -1, -1, 0}},
    {{-1, 0, -1, -1, 1}, {-1, 1, -1, -1, 0}, {-1, 0, -1, -1, 1}, {-1, 1, -1, -1, 0}},
    {{2, -1, -1, 1, -1}, {2, -1, -1, 1, -1}, {1, -1, -1, 2, -1}, {1, -1, -1, 2, -1}},
    {{2, 0, -1, 1, 1}, {2, 1, -1, 1, 0}, {1, 0, -1, 2, 1}, {1, 1, -1, 2, 0}},
};

// With a KV50 in Manual, component 0 and dipole 2 pass the rules of all four slots, matching the
// four readings a station that selectChannels sets. In Auto, slot 0 needs exactly component 2 and
// dipole 0.
bool ruleHolds(const SlotRule& r, bool manualMode) {
  if (manualMode)
    return (r.mCompIs < 0 || component == r.mCompIs) &&
           (r.mCompNot < 0 || component != r.mCompNot) && (r.mDipNot < 0 || dipole != r.mDipNot);
  return (r.compIs < 0 || component == r.compIs) && (r.dipIs < 0 || dipole == r.dipIs);
}

}  // namespace

// Call it again after the mode, component, dipole, sample count or a channel flag changes, as
// nothing here follows them. Every curve entry is cleared first, so slots the family does not use
// cannot stay on from an earlier setup.
void selectChannels() {
  // In slot order; only the value 1 counts as on.
  const int flags[6] = {chte, chbl, chthree, chfour, chfive, chsix};
  const bool manualMode = instrumentModeSav == 2;
  // Stays 1 outside Manual, and for the KV70 and FLO20 in Manual too.
  numofread = 1;
  for (int& c : curve) c = 0;
  switch (mk2) {
    case FAM_KV20:
    case FAM_KV50B:
    case FAM_KV50D:
    case FAM_KV50:
      for (int s = 0; s < 4; ++s)
        curve[s] = flags[s] == 1 && ruleHolds(kSlotRules[mk2][s], manualMode) ? 1 : 0;
      if (manualMode) {
        // The KV50D reads both dipoles at once, so only component 0 (both) doubles its count. On
        // the KV50 each open choice doubles it: component 0 with dipole 2 gives 1 << 2 = 4, one of
        // them alone 2. The KV20 and KV50B double for the dipole only.
        if (mk2 == FAM_KV50D)
          numofread = component == 0 ? 2 : 1;
        else if (mk2 == FAM_KV50)
          numofread = 1 << ((component == 0 ? 1 : 0) + (dipole == 2 ? 1 : 0));
        else
          numofread = dipole == 2 ? 2 : 1;
      }
      break;
    case FAM_KV40:
      // Here dipole is a slot number, 0 to 5, covering separation and orientation together.
      // Outside Manual only that slot can be plotted.
      for (int s = 0; s < 6; ++s) curve[s] = flags[s] == 1 && (manualMode || dipole == s) ? 1 : 0;
      // Manual reads the slots up to the chosen one: dipole 2 means three readings a station,
      // dipole 5 all six.
      if (manualMode) numofread = dipole + 1;
      break;
    // An unknown family lands here as well. Slots 0 and 2 are the ones kSlotChannels names for
    // these two families.
    default:  // KV70, FLO20
      curve[0] = chte == 1 ? 1 : 0;
      curve[2] = chthree == 1 ? 1 : 0;
      break;
  }
  // Six record kinds (T, 2..6) name the readings of a station.
  if (numofread < 1) numofread = 1;
  if (numofread > 6) numofread = 6;
  // Sampling applies in Manual only, and one sample per reading counts as off.
  sampactive = manualMode && sampperread > 1 ? 1 : 0;
}

// The factor is minus the gain divided by 4000: gain 10 gives -0.0025, so a field of -400 becomes
// 1.00. All eight codes have an entry, so a three-bit code needs no further check.
const RangeScale kv20Range[8] = {{1000, -0.25}, {10, -0.0025}, {10, -0.0025}, {10, -0.0025},
                            {100, -0.025}, {10, -0.0025}, {1000, -0.25}, {10, -0.0025}};
const RangeScale kv40Range[8] = {{3, -0.00075}, {1000, -0.25}, {10, -0.0025}, {30, -0.0075},
                            {100, -0.025}, {300, -0.075}, {1000, -0.25}, {1000, -0.25}};
// Here the divisor is 40, not 4000: gain 100 gives -2.5.
const RangeScale kv70Range[8] = {{1000, -25.0}, {10, -0.25}, {10, -0.25},   {10, -0.25},
                            {100, -2.5},   {10, -0.25}, {1000, -25.0}, {10, -0.25}};
// The three KV50B tables share one index. Index 2 has only the inphase bit set: gain 100,
// conductivity factor -0.1, inphase factor -0.0288. The gain follows the conductivity bit alone.
const int kv50bGain[4] = {100, 1000, 100, 1000};
const double kv50bCond[4] = {-0.1, -1.0, -0.1, -1.0};
const double kv50bInph[4] = {-0.00288, -0.00288, -0.0288, -0.0288};

// The first index is mk2 with no fallback row, so the caller must have a known family. Empty
// braces leave name and unit null.
const SlotChannel kSlotChannels[7][6] = {
    {{"Cond/V", "mS/m"}, {"Cond/H", "mS/m"}, {"Inph/V", "ppt"}, {"Inph/H", "ppt"}, {}, {}},
    {{"Cond/V", "mS/m"}, {"Cond/H", "mS/m"}, {"Inph/V", "ppt"}, {"Inph/H", "ppt"}, {}, {}},
    {{"Cond/V", "mS/m"}, {"Cond/H", "mS/m"}, {"Inph/V", "ppt"}, {"Inph/H", "ppt"}, {}, {}},
    {{"Cond/V", "mS/m"}, {"Cond/H", "mS/m"}, {"Inph/V", "ppt"}, {"Inph/H", "ppt"}, {}, {}},
    {{"Cond/V 10 m", "mS/m"},
     {"Cond/V 20 m", "mS/m"},
     {"Cond/V 40 m", "mS/m"},
     {"Cond/H 10 m", "mS/m"},
     {"Cond/H 20 m", "mS/m"},
     {"Cond/H 40 m", "mS/m"}},
    {{"Quad", "mV"}, {}, {"Inph", "mV"}, {}, {}, {}},
    {{"Th", "m"}, {}, {"Inph", "ppt"}, {}, {}, {}},
};
// Keep in step with kSlotChannels: a slot is null here exactly where its name is null there.
const char* const kSlotPlain[7][6] = {
    {"cond_v", "cond_h", "inph_v", "inph_h", nullptr, nullptr},
    {"cond_v", "cond_h", "inph_v", "inph_h", nullptr, nullptr},
    {"cond_v", "cond_h", "inph_v", "inph_h", nullptr, nullptr},
    {"cond_v", "cond_h", "inph_v", "inph_h", nullptr, nullptr},
    {"cond_v10", "cond_v20", "cond_v40", "cond_h10", "cond_h20", "cond_h40"},
    {"quad", nullptr, "inph", nullptr, nullptr, nullptr},
    {"th", nullptr, "inph", nullptr, nullptr, nullptr},
};

namespace {

// One table per screen: KV40, KV70, FLO20, then every other family.
struct ReadingTable {
  const ReadingLine* lines;
  int n;
};
// Takes the count from the array's size, so an added line is picked up by itself. It works on a
// real array only; a pointer would give a wrong count.
#define READING_TABLE(a) {a, static_cast<int>(sizeof a / sizeof a[0])}

// The format goes straight to snprintf, so it must suit the value: %s for VALUE_DIPOLE, a
// floating-point format for the rest. These lines do not depend on a filled slot.
const ReadingLine kTextKv40[] = {{0, VALUE_CHT, " Cond:", "%8.2f mS/m"},
                                 {1, VALUE_DIPOLE, " Dip.: ", "%s"},
                                 {2, VALUE_CHB, " Sep.: ", "%2.0f m"}};
const ReadingLine kTextKv70[] = {{0, VALUE_SLOT0, "Quad:", "%10.2f mV  "},
                                 {2, VALUE_SLOT0 + 2, "Inph:", "%10.2f mV  "}};
const ReadingLine kTextFlo20[] = {{0, VALUE_SLOT0, "Th  :", "%10.2f m   "},
                                  {2, VALUE_SLOT0 + 2, "Inph:", "%10.2f ppt "}};
// Row equals slot, so an empty slot leaves its own row free and the others keep their places. The
// blank after ppt makes both units equally wide, so one text fully covers another.
const ReadingLine kTextSlots[] = {{0, VALUE_SLOT0, "Cond/V:", "%8.2f mS/m"},
                                  {1, VALUE_SLOT0 + 1, "Cond/H:", "%8.2f mS/m"},
                                  {2, VALUE_SLOT0 + 2, "Inph/V:", "%8.2f ppt "},
                                  {3, VALUE_SLOT0 + 3, "Inph/H:", "%8.2f ppt "}};

const ReadingLine kGraphKv40[] = {{0, VALUE_CHT, " Con:", "%8.2f mS/m"},
                                  {1, VALUE_DIPOLE, " Dip.: ", "%s"},
                                  {2, VALUE_CHB, " Sep.: ", "%2.0f m"}};
const ReadingLine kGraphKv70[] = {{0, VALUE_SLOT0, " Q:", "%10.2f mV  "},
                                  {2, VALUE_SLOT0 + 2, " I:", "%10.2f mV "}};
const ReadingLine kGraphFlo20[] = {{0, VALUE_SLOT0, " Q:", "%10.2f mV  "},
                                   {2, VALUE_SLOT0 + 2, " I:", "%10.2f ppt"}};
const ReadingLine kGraphSlots[] = {{0, VALUE_SLOT0, " C/V:", "%8.2f mS/m"},
                                   {1, VALUE_SLOT0 + 1, " C/H:", "%8.2f mS/m"},
                                   {2, VALUE_SLOT0 + 2, " I/V:", "%8.2f ppt"},
                                   {3, VALUE_SLOT0 + 3, " I/H:", "%8.2f ppt"}};

const ReadingLine kViewerKv40[] = {{0, VALUE_CHT, "Cond:  ", "%8.2f mS/m"},
                                   {1, VALUE_DIPOLE, "Dip.:  ", "%s"},
                                   {2, VALUE_CHB, "Sep.:  ", "%2.0f m"}};

// The first index follows the order of ReadingScreen, the second the family order worked out in
// readingLines. Change either only together with its counterpart.
const ReadingTable kReadingTables[3][4] = {
    {READING_TABLE(kTextKv40), READING_TABLE(kTextKv70), READING_TABLE(kTextFlo20),
     READING_TABLE(kTextSlots)},
    {READING_TABLE(kGraphKv40), READING_TABLE(kGraphKv70), READING_TABLE(kGraphFlo20),
     READING_TABLE(kGraphSlots)},
    // The viewer writes the Delete Reading box's texts but for the KV40's.
    {READING_TABLE(kViewerKv40), READING_TABLE(kTextKv70), READING_TABLE(kTextFlo20),
     READING_TABLE(kTextSlots)},
};
#undef READING_TABLE

}  // namespace

const ReadingLine* readingLines(ReadingScreen screen, int* n) {
  // Any other family, an unknown one included, gets the four-slot table.
  const int f = mk2 == FAM_KV40 ? 0 : mk2 == FAM_KV70 ? 1 : mk2 == FAM_FLO20 ? 2 : 3;
  const ReadingTable& t = kReadingTables[screen][f];
  *n = t.n;
  return t.lines;
}

// On false, out is left untouched, so the caller must not print it. Text longer than size is cut
// and still terminated, provided size is not 0.
bool readingValueText(const ReadingLine& line, const float slot[6], const int filled[6], float cht,
                      float chb, char dip, char* out, size_t size) {
  switch (line.value) {
    case VALUE_CHT:
      std::snprintf(out, size, line.format, cht);
      return true;
    case VALUE_CHB:
      std::snprintf(out, size, line.format, chb);
      return true;
    case VALUE_DIPOLE:
      // Any dip other than V reads as horizontal. Both words fill ten columns, so the shorter one
      // erases the longer.
      std::snprintf(out, size, line.format, dip == 'V' ? "Vertical  " : "Horizontal");
      return true;
    default:
      // Keeps the index within the six entries of slot and filled; VALUE_SLOT0 + 2, for example,
      // reads entry 2 of both.
      if (line.value < VALUE_SLOT0 || line.value >= VALUE_SLOT0 + 6) return false;
      if (!filled[line.value - VALUE_SLOT0]) return false;
      std::snprintf(out, size, line.format, slot[line.value - VALUE_SLOT0]);
      return true;
  }
}
