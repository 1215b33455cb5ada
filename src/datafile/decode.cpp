// The decoder of the instrument's coded readings: a 'T', a bit-coded status
// byte and one or two signed decimal fields (FLO20: two three-character
// fields, no status byte), turned into channel values with the range's scale.
#include "datafile/decode.h"

#include "core/families.h"
#include "core/state.h"

namespace {

// A value field: leading blanks, an optional sign, digits and an optional
// fraction, ending at the first other character or at the field's end.
double fieldValue(const char* p, int len) {
  int i = 0;
  while (i < len && (p[i] == ' ' || p[i] == '\t')) ++i;
  bool negative = false;
  if (i < len && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
  double v = 0.0;
  while (i < len && p[i] >= '0' && p[i] <= '9') v = v * 10.0 + (p[i++] - '0');
  if (i < len && p[i] == '.') {
    ++i;
    double place = 0.1;
    while (i < len && p[i] >= '0' && p[i] <= '9') {
      v += (p[i++] - '0') * place;
      place /= 10.0;
    }
  }
  return negative ? -v : v;
}

// The field of len characters at byte from, within the n characters present.
double field(const char* rr, int n, int from, int len) {
  if (from >= n) return 0.0;
  if (from + len > n) len = n - from;
  return fieldValue(rr + from, len);
}

void fill(ChannelValues* v, int slot, float value) {
  v->slot[slot] = value;
  v->filled[slot] = 1;
}

}  // namespace

void decodeReading(const char* rr, ChannelValues* v) {
  float t = 0.0f, b = 0.0f;
  char d = v->dip, m = v->mkr;
  int g = v->gain, cc = v->compcurr;
  for (int i = 0; i < 6; ++i) {
    v->slot[i] = 0.0f;
    v->filled[i] = 0;
  }

  // Exactly the family's characters: the status byte may be any byte, 0
  // included, so a NUL is no end here.
  const int n = dlugstring();
  if (rr == nullptr || mk2 < FAM_KV20 || mk2 > FAM_FLO20) {
    // Nothing to decode: the values stay 0, the slots empty.
  } else if (mk2 == FAM_FLO20) {
    t = static_cast<float>(field(rr, n, 1, 3) / 100.0);
    b = static_cast<float>(field(rr, n, 5, 3));
    fill(v, 0, t);
    fill(v, 2, b);
    d = 'V';
    g = 100;
    m = 'N';
  } else {
    int c = static_cast<unsigned char>(rr[1]);
    if (c >= 0x80) c -= 0x80;
    if (c >= 0x40) {
      m = 'M';
      c -= 0x40;
    } else {
      m = 'N';
    }
    // In Manual mode bit 6 is the trigger, not the marker button.
    if (instrumentModeSav == 2) m = 'N';

    double s = 1.0;
    int slot = 0;
    if (mk2 == FAM_KV40) {
      if (c >= 0x20) {
        d = 'H';
        c -= 0x20;
        slot = 3;
      } else {
        d = 'V';
      }
      // Bits 4 and 3: the coil separation.
      if (c >= 0x18) {
        b = 40.0f;
        slot += 2;
        c -= 0x18;
      } else if (c >= 0x10) {
        b = 10.0f;
        c -= 0x10;
      } else {
        if (c >= 8) c -= 8;
        b = 20.0f;
        slot += 1;
      }
    } else {
      if (c >= 0x20) {
        d = 'V';
        c -= 0x20;
      } else {
        d = 'H';
      }
      if (c >= 0x10) {
        s = 8.0;
        c -= 0x10;
      }
      if (c >= 8) c -= 8;
    }
    // c is the range code 0..7 now (with bit 2 still in it).
    const double x1 = field(rr, n, 2, 5);
    const double x2 = field(rr, n, 7, 5);
    const bool vertical = d == 'V';

    switch (mk2) {
      case FAM_KV20: {
        const RangeScale& r = kv20Range[c];
        const double sh = type20 != 0 ? 3.35 : 1.0;  // the SH coils give 3.35 times the inphase
        g = r.gain;
        if (component == 0) {
          t = static_cast<float>(x1 * r.factor);
          b = static_cast<float>(x2 * -0.0025 / sh);
          fill(v, vertical ? 0 : 1, t);
          fill(v, vertical ? 2 : 3, b);
        } else {
          t = static_cast<float>(x1);
          b = static_cast<float>(x1 * r.factor * 0.25 / sh);
          fill(v, vertical ? 2 : 3, b);
        }
        break;
      }
      case FAM_KV50B: {
        if (c >= 4) c -= 4;  // bit 2 means nothing to this instrument
        g = kv50bGain[c];
        t = static_cast<float>(x2 * kv50bCond[c] / s);
        b = static_cast<float>(x1 * kv50bInph[c] / s);  // the first field is the inphase
        fill(v, vertical ? 0 : 1, t);
        fill(v, vertical ? 2 : 3, b);
        break;
      }
      case FAM_KV50D: {
        double x = x1 / s, y = x2 / s;
        if (c >= 4) {
          cc = 2;
          c -= 4;
          const double f = c == 3 ? -1.0 : -0.1;
          g = c == 3 ? 1000 : 100;
          t = static_cast<float>(x * f);
          b = static_cast<float>(y * f);
          fill(v, 0, t);
          fill(v, 1, b);
        } else {
          cc = 1;
          const double f = c == 3 ? -0.0288 : -0.00288;
          g = c == 3 ? 1000 : 100;
          t = static_cast<float>(x * f);
          b = static_cast<float>(y * f);
          fill(v, 2, t);
          fill(v, 3, b);
        }
        break;
      }
      case FAM_KV50: {
        const bool conductivity = c >= 4;
        if (conductivity) c -= 4;
        cc = conductivity ? 2 : 1;
        double f = c == 3 ? (conductivity ? -1.0 : -0.0288) : (conductivity ? -0.1 : -0.00288);
        g = c == 3 ? 1000 : 100;
        f /= s;
        if (jd == 1) {
          f *= 10.0;
          g *= 10;
        }
        if (conductivity) {
          t = static_cast<float>(x1 * f);
          fill(v, vertical ? 0 : 1, t);
        } else {
          b = static_cast<float>(x1 * f);
          fill(v, vertical ? 2 : 3, b);
        }
        break;
      }
      case FAM_KV40: {
        const RangeScale& r = kv40Range[c];
        g = r.gain;
        t = static_cast<float>(x1 * r.factor);
        fill(v, slot, t);
        break;
      }
      case FAM_KV70: {
        const RangeScale& r = kv70Range[c];
        g = r.gain;
        t = static_cast<float>(x1 * r.factor);  // quadrature
        b = static_cast<float>(x2 * -0.25);     // inphase
        // Both values always go to slots 0 and 2, whatever the dipole.
        fill(v, 0, t);
        fill(v, 2, b);
        break;
      }
    }
  }

  v->cht = t;
  v->chb = b;
  v->dip = d;
  v->gain = g;
  v->mkr = m;
  v->compcurr = cc;
}

void conv20old(const char* rr, float* cht, float* chb, char* dip, int* gain, char* mkr,
               int* compcurr) {
  ChannelValues v;
  v.dip = dip ? *dip : 'V';
  v.mkr = mkr ? *mkr : 'N';
  v.gain = gain ? *gain : 0;
  v.compcurr = compcurr ? *compcurr : 0;
  decodeReading(rr, &v);
  for (int i = 0; i < 6; ++i) {
    civh[i] = v.slot[i];
    ncivh[i] = v.filled[i];
  }
  if (cht) *cht = v.cht;
  if (chb) *chb = v.chb;
  if (dip) *dip = v.dip;
  if (gain) *gain = v.gain;
  if (mkr) *mkr = v.mkr;
  if (compcurr) *compcurr = v.compcurr;
}

ChannelValues slotsInState(float cht, float chb, int gain, char mkr, char dip, int compcurr) {
  ChannelValues v;
  v.cht = cht;
  v.chb = chb;
  v.gain = gain;
  v.mkr = mkr;
  v.dip = dip;
  v.compcurr = compcurr;
  for (int i = 0; i < 6; ++i) {
    v.slot[i] = civh[i];
    v.filled[i] = ncivh[i];
  }
  return v;
}
