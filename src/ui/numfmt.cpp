#include "ui/numfmt.h"

#include <cmath>
#include <cstring>

#include "platform/console.h"

namespace {

const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// Decimal digits of an integral, non-negative double, most significant
// first; returns their count.  Up to 2^64 this is one integer conversion;
// above, the mantissa is doubled in base 10^9 (exact, and only reached by
// numbers that overflow every field anyway).
int integerDigits(double ip, char* out) {
  char rev[320];
  int n = 0;
  if (ip < 18446744073709551616.0) {
    uint64_t u = static_cast<uint64_t>(ip);
    do {
      rev[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
  } else {
    int e = 0;
    const double m = std::frexp(ip, &e);  // ip = m * 2^e, 0.5 <= m < 1
    uint64_t mant = static_cast<uint64_t>(std::ldexp(m, 53));
    e -= 53;
    uint32_t limb[40];  // base 10^9, least significant first
    int nl = 0;
    while (mant != 0) {
      limb[nl++] = static_cast<uint32_t>(mant % 1000000000u);
      mant /= 1000000000u;
    }
    for (; e > 0; --e) {
      uint32_t carry = 0;
      for (int i = 0; i < nl; ++i) {
        const uint64_t t = static_cast<uint64_t>(limb[i]) * 2 + carry;
        limb[i] = static_cast<uint32_t>(t % 1000000000u);
        carry = static_cast<uint32_t>(t / 1000000000u);
      }
      if (carry != 0) limb[nl++] = carry;
    }
    for (int i = 0; i < nl; ++i) {
      uint32_t l = limb[i];
      for (int k = 0; k < 9; ++k) {
        if (i == nl - 1 && l == 0) break;
        rev[n++] = static_cast<char>('0' + l % 10);
        l /= 10;
      }
    }
  }
  for (int i = 0; i < n; ++i) out[i] = rev[n - 1 - i];
  return n;
}

// Pads body (len bytes) to width, right- or left-justified, into out.
int pad(char* out, const char* body, int len, int width, bool left) {
  const int fill = width > len ? width - len : 0;
  char* p = out;
  if (!left)
    for (int i = 0; i < fill; ++i) *p++ = ' ';
  std::memcpy(p, body, static_cast<size_t>(len));
  p += len;
  if (left)
    for (int i = 0; i < fill; ++i) *p++ = ' ';
  *p = '\0';
  return static_cast<int>(p - out);
}

}  // namespace

int fmtFixed(char* out, double v, int width, int prec, bool left) {
  if (prec < 0) prec = 0;
  if (prec > 9) prec = 9;
  if (width > NUMFMT_MAX - 330) width = NUMFMT_MAX - 330;
  char body[NUMFMT_MAX];
  int n = 0;
  if (std::signbit(v)) body[n++] = '-';
  if (std::isnan(v) || std::isinf(v)) {
    std::memcpy(body + n, std::isnan(v) ? "nan" : "inf", 3);
    return pad(out, body, n + 3, width, left);
  }
  const double a = std::fabs(v);
  double ip = std::trunc(a);
  const double f = a - ip;  // exact: ip and a share their high bits
  const double s = kPow10[prec];
  // The fraction scaled, and the product's rounding error exactly (fma):
  // together the exact value of f * 10^prec, rounded here to the nearest
  // integer, ties to even on the whole number's last digit.
  const double prod = f * s;
  const double err = std::fma(f, s, -prod);
  double r = std::floor(prod);
  const double d = prod - r;  // in [0, 1), exact
  if (d > 0.5 || (d == 0.5 && err > 0)) {
    r += 1;
  } else if (d == 0.5 && err == 0) {
    // A true tie: the even neighbour of the whole number.
    const bool odd = prec == 0 ? std::fmod(ip + r, 2.0) != 0 : std::fmod(r, 2.0) != 0;
    if (odd) r += 1;
  }
  if (r >= s) {  // the fraction rounded up into the integer part
    r -= s;
    ip += 1;  // f > 0 here, so ip < 2^53 and the sum is exact
  }
  n += integerDigits(ip, body + n);
  if (prec > 0) {
    body[n++] = '.';
    uint32_t q = static_cast<uint32_t>(r);
    for (int i = prec - 1; i >= 0; --i) {
      body[n + i] = static_cast<char>('0' + q % 10);
      q /= 10;
    }
    n += prec;
  }
  return pad(out, body, n, width, left);
}

int fmtInt(char* out, long v, int width, bool left) {
  if (width > 20) width = 20;
  char rev[24];
  int n = 0;
  unsigned long u = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  do {
    rev[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  char body[24];
  int m = 0;
  if (v < 0) body[m++] = '-';
  while (n > 0) body[m++] = rev[--n];
  return pad(out, body, m, width, left);
}

bool fieldUnchanged(const FieldCache& c, uint64_t key, int col, int row, int attr) {
  if (!c.valid || c.key != key || c.col != col || c.row != row || c.attr != attr) return false;
  // A field that reaches the last column is always drawn: the cursor's
  // place after it depends on how it was written.
  const int end = col + c.len;
  if (c.len <= 0 || end > screenWidth()) return false;
  unsigned char cells[2 * sizeof c.text];
  if (!gettext(col, row, col + c.len - 1, row, cells)) return false;
  for (int i = 0; i < c.len; ++i)
    if (cells[2 * i] != static_cast<unsigned char>(c.text[i]) || cells[2 * i + 1] != attr)
      return false;
  gotoxy(end, row);
  return true;
}

void fieldDrawn(FieldCache& c, uint64_t key, int col, int row, int attr, const char* text,
                int len) {
  c.valid = len > 0 && len <= static_cast<int>(sizeof c.text);
  if (!c.valid) return;
  c.key = key;
  c.col = col;
  c.row = row;
  c.attr = attr;
  c.len = len;
  std::memcpy(c.text, text, static_cast<size_t>(len));
}
