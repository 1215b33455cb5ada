// The 8x8 character set of the graphics modes, code page 437, bit 7 the
// leftmost pixel of a row.  Generated at build time (tools/fontgen) from the
// Linux console fonts of a system package; see README, "Font".
#pragma once

extern const unsigned char kFont8x8[256][8];
