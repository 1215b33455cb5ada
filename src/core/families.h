// Everything that depends on the instrument family (mk2, type20, jd) and the
// target field computer (allegro): banners, file names, identifiers, lengths
// and the family texts of the screens.  Looked up from the build globals.
#pragma once

#include <cstddef>

enum {
  FAM_KV20 = 0,
  FAM_KV50B = 1,
  FAM_KV50D = 2,
  FAM_KV50 = 3,
  FAM_KV40 = 4,
  FAM_KV70 = 5,
  FAM_FLO20 = 6
};
// The field computer (allegro).
enum { PRO4000 = 0, ALLEGRO = 1 };

// Banner lines of the main menu; line 1 is nullptr for a family above 6.
const char* bannerLine1();
const char* bannerLine2();  // "for Pro4000 Field PC" / "for Allegro Field PC"
const char* bannerLine3();  // "Terrana Limited"

const char* settingsFileName();  // "KV40.INI" ...
const char* familyCode();        // "40" ... of the survey setup files SUR<code><n>.INI
const char* dataExtension();     // ".R40" ...
const char* dataPattern();       // "*.R40" ...
// 15-character identifier of the data file's first record.
const char* fileIdentifier(int gpsEnabled);
int dlugstring();                // instrument characters kept per reading
const char* portConflictLine();  // "   to KV40 and GPS  " ...
const char* modeLabel();         // "KV40 Mode:" ...
// Value labels of the text screen of a run; count in *n.
const char* const* valueLabels(int* n);

// The two channel lines of a run's text screen (frame rows 7 and 8): a
// label, the value as "%<width>.<prec>f" and a unit, or (label nullptr)
// blanks, the text in unit.  Which of two a family writes follows its rule:
// the component setting (KV20: conductivity only when both are read) or the
// component of the reading (KV50D, KV50: compcurr 2 conductivity, else
// inphase).  id tells the lines apart (the screen's field cache).  nullptr
// for a family the tables do not know.
struct ChannelLine {
  const char* label;
  int width, prec;
  const char* unit;
  unsigned id;
};
const ChannelLine* channelLine(int line, int compcurr);

// The run's channel selection: curve[] (the slots the graph plots),
// numofread (readings a station) and sampactive from the survey setup's
// mode, component and dipole and the graph channel flags, by family.
void selectChannels();

// The range code (0..7) of a KV20, KV40 or KV70 reading: the gain and the
// scale factor that turns the reading's field into its value.
struct RangeScale {
  int gain;
  double factor;
};
extern const RangeScale kv20Range[8];
extern const RangeScale kv40Range[8];
extern const RangeScale kv70Range[8];
// KV50B: bit 0 the conductivity range, bit 1 the inphase range.
extern const int kv50bGain[4];
extern const double kv50bCond[4];
extern const double kv50bInph[4];

// A channel's name and unit, as the exporter writes it (name nullptr for a
// slot the family does not use).
struct SlotChannel {
  const char* name;  // "Cond/V"
  const char* unit;  // "mS/m"
};
// Channel names and units by family (mk2) and slot, as the decoder fills
// the slots.
extern const SlotChannel kSlotChannels[7][6];
// Plain column names of a family's slots: letters, digits and underscores,
// so that no GIS expression needs them quoted.
extern const char* const kSlotPlain[7][6];

// A reading's values as the Delete Reading boxes (text and graphic screen)
// and the file viewer show them: per screen and family, lines of a label
// and the value formatted.  row counts from the screen's first value row.
enum ReadingScreen { READING_TEXT_DELETE, READING_GRAPH_DELETE, READING_VIEWER };
enum ReadingValue {
  VALUE_SLOT0 = 0,  // VALUE_SLOT0 + s: slot s, the line shown only when filled
  VALUE_CHT = 6,    // the reading's first value
  VALUE_CHB = 7,    // its second value
  VALUE_DIPOLE = 8  // "Vertical  " or "Horizontal"
};
struct ReadingLine {
  int row;
  int value;  // ReadingValue
  const char* label;
  const char* format;
};
// The lines of the build's family on screen; count in *n.
const ReadingLine* readingLines(ReadingScreen screen, int* n);
// The value of line formatted into out (size bytes), or false when the
// reading left the line's slot empty.
bool readingValueText(const ReadingLine& line, const float slot[6], const int filled[6], float cht,
                      float chb, char dip, char* out, size_t size);
